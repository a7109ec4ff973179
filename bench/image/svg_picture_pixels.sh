#!/usr/bin/env bash
# Drawings holding many inline pictures, through the measuring harness: their pictures count
# together against the pixel limit of one picture (2^28), since Qt keeps every picture's pixels
# while a drawing lives. One line per pair: the verdict or the error, the wall time and the peak
# memory (/usr/bin/time -v).
#
#   200 x 2000^2: two drawings of about 4.4 MB, each of 200 flat 2000 x 2000 PNGs inline (800
#                 million pixels; the last picture differs): refused, at a small peak
#   10 x 1000^2:  two drawings of 10 flat 1000 x 1000 PNGs (10 million pixels): compared
#
#   bench/image/svg_picture_pixels.sh DREVALON_BENCH [DATA_DIR]
# Exit 1 when a pair reads otherwise or the refusal peaks above 300 MB; a build from before the
# change fails here by design (and peaks at some 3 GB on the first pair). Use an optimised build
# for the numbers.
set -euo pipefail

command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing tool: /usr/bin/time" >&2; exit 2; }
bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-svg-picture-pixels.XXXXXX)}
mkdir -p "$data" && cd "$data"

python3 - <<'PY'
import base64, struct, zlib

def flat_png(side, colour):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = (b"\0" + bytes(colour) * side) * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

def drawing(count, side, last):
    grey = "data:image/png;base64," + base64.b64encode(flat_png(side, (128, 128, 128))).decode()
    other = "data:image/png;base64," + base64.b64encode(flat_png(side, last)).decode()
    cells = "".join('<image x="%d" y="%d" width="10" height="10" href="%s"/>' %
                    (i % 20 * 10, i // 20 * 10, other if i == count - 1 else grey) for i in range(count))
    return '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">' + cells + "</svg>\n"

for name, count, side in (("many", 200, 2000), ("few", 10, 1000)):
    open(name + "-a.svg", "w").write(drawing(count, side, (128, 128, 128)))
    open(name + "-b.svg", "w").write(drawing(count, side, (200, 40, 40)))
PY

failures=0
row() {  # row NAME A B PYTHON-ASSERTION (code, out = the harness's JSON or None, error, seconds, mb)
  local name=$1 a=$2 b=$3 assertion=$4 code
  set +e
  /usr/bin/time -v -o time.txt "$bench" "$a" "$b" > run.json 2> run.err
  code=$?
  set -e
  if python3 - "$name" "$code" "$(stat -c %s "$a")" <<PY
import json, re, sys
name, code, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
timing = open("time.txt").read()
clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", timing).group(1)
seconds = 0.0
for part in clock.split(":"):
    seconds = seconds * 60 + float(part)
mb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", timing).group(1)) * 1024 / 1e6
out = json.load(open("run.json")) if code == 0 else None
error = next((l[7:].strip() for l in open("run.err") if l.startswith("error: ")), "")
said = out["headline"] if out else "error: " + error
ok = $assertion
print("%-4s %-12s file %4.1f MB  time %6.2f s  peak %7.0f MB  %s" % ("ok" if ok else "FAIL", name, size / 1e6, seconds, mb, said))
sys.exit(0 if ok else 1)
PY
  then :; else failures=$((failures + 1)); fi
}

row "200 x 2000^2" many-a.svg many-b.svg \
  "code == 1 and 'inline pictures hold more than 268435456 pixels together' in error and mb < 300"
row "10 x 1000^2" few-a.svg few-b.svg "code == 0 and out['comparator'] == 'image'"

if [ "$failures" -ne 0 ]; then
  echo "$failures pair(s) read otherwise"
  exit 1
fi
echo "all pairs read as they must"
