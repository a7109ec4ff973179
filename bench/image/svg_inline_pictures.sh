#!/usr/bin/env bash
# The cost of the pictures an SVG holds inline, through two builds of the measuring harness (the
# one before a change, the one after): time and peak memory (/usr/bin/time -v), each as a ratio
# after / before.
#   many: two drawings of 625 small inline PNGs (one picture differs), compared 5 times; the median.
#   large: two drawings of about 95 MiB, each holding one 71 MiB PNG inline (noise; one also holds a
#          small inline square over it), compared once; the peak is also set against the bound of
#          4 x a file + 300 MB, and the line says whether it holds.
#
#   bench/image/svg_inline_pictures.sh BEFORE_BENCH AFTER_BENCH [DATA_DIR]
# Use optimised builds: a sanitizer's memory and time say little about the program's.
set -euo pipefail

for tool in python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing tool: /usr/bin/time" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
data=${3:-$(mktemp -d /tmp/drevalon-svg-inline.XXXXXX)}
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
mkdir -p "$data" && cd "$data"

python3 - <<'PY'
import base64, os, struct, zlib

from pictures import inline, png

# 625 pictures of 8 x 8 in a 25 x 25 grid; the second drawing's last picture is another colour.
def grid(last):
    cells = []
    for i in range(625):
        colour = last if i == 624 else ((i * 7) % 256, (i * 13) % 256, (i * 29) % 256)
        cells.append('<image x="%d" y="%d" width="8" height="8" href="%s"/>' %
                     (i % 25 * 8, i // 25 * 8, inline("image/png", png(8, 8, colour))))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">' + "".join(cells) + "</svg>\n")

open("many-a.svg", "w").write(grid((0, 0, 0)))
open("many-b.svg", "w").write(grid((255, 255, 255)))

# A noise PNG of 4096 x 6064 (about 71 MiB), written once and held by both large drawings.
if not os.path.exists("large-b.svg"):
    width, height = 4096, 6064
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    stride = width * 3
    noise = os.urandom(stride * height)
    rows = b"".join(b"\0" + noise[y * stride:(y + 1) * stride] for y in range(height))
    big = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
    head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"><image width="%d" height="%d" href="'
            % (width, height, width, height)).encode()
    picture = b"data:image/png;base64," + base64.b64encode(big)
    square = ('<image width="400" height="400" href="%s"/>' % inline("image/png", png(8, 8, (255, 0, 0)))).encode()
    open("large-a.svg", "wb").write(head + picture + b'"/></svg>\n')
    open("large-b.svg", "wb").write(head + picture + b'"/>' + square + b"</svg>\n")
PY

# measure BENCH A B: "seconds peak-kB" of one comparison, which must end with an image verdict.
measure() {
  local out
  out=$( { /usr/bin/time -v "$1" "$2" "$3" > run.json; } 2>&1 ) || { echo "the comparison failed: $1 $2 $3" >&2; exit 1; }
  grep -q '"comparator": *"image"' run.json || { echo "no image verdict: $1 $2 $3" >&2; cat run.json >&2; exit 1; }
  python3 - "$out" <<'PY'
import re, sys
text = sys.argv[1]
clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text).group(1)
seconds = 0.0
for part in clock.split(":"):
    seconds = seconds * 60 + float(part)
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
print(seconds, peak)
PY
}

# median BENCH A B RUNS: the median time and peak of RUNS comparisons.
median() {
  for ((i = 0; i < $4; ++i)); do measure "$1" "$2" "$3"; done | python3 -c "
import statistics, sys
runs = [tuple(map(float, line.split())) for line in sys.stdin]
print(statistics.median(r[0] for r in runs), int(statistics.median(r[1] for r in runs)))"
}

report() {  # report NAME BEFORE(s kB) AFTER(s kB)
  python3 - "$@" <<'PY'
import sys
name, (tb, mb), (ta, ma) = sys.argv[1], map(float, sys.argv[2].split()), map(float, sys.argv[3].split())
print("%-6s time %.2f s -> %.2f s (x%.2f)   peak %.0f MB -> %.0f MB (x%.2f)" %
      (name, tb, ta, ta / tb, mb * 1024 / 1e6, ma * 1024 / 1e6, ma / mb))
PY
}

report many "$(median "$before" many-a.svg many-b.svg 5)" "$(median "$after" many-a.svg many-b.svg 5)"
large_before=$(measure "$before" large-a.svg large-b.svg)
large_after=$(measure "$after" large-a.svg large-b.svg)
report large "$large_before" "$large_after"
python3 - "$large_after" "$(stat -c %s large-a.svg)" <<'PY'
import sys
peak = int(sys.argv[1].split()[1]) * 1024
size = int(sys.argv[2])
bound = 4 * size + 300e6
print("large: peak %.0f MB is %.1f x a file of %.0f MB; bound 4 x file + 300 MB = %.0f MB: %s" %
      (peak / 1e6, peak / size, size / 1e6, bound / 1e6, "holds" if peak <= bound else "EXCEEDED"))
sys.exit(0 if peak <= bound else 1)
PY
