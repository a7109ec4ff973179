#!/usr/bin/env bash
# Seeded corruptions of the pictures an SVG holds inline, through the measuring harness: for each
# seed, a red and a blue picture (PNG, JPEG, GIF, BMP or TIFF, made by ffmpeg) take the same damage
# (bytes flipped, a run zeroed, or the end cut off; never one that leaves the two the same bytes),
# each is held by a drawing, and the two drawings
# are compared. The picture is then drawn (its colour is an edit) or the comparison says it could
# not be drawn in full: it must never read as unchanged or only re-saved. Prints the count of each
# outcome and exits 1 when any pair read as unchanged.
#
#   bench/image/svg_corrupted_pictures.sh DREVALON_BENCH [RUNS=200] [DATA_DIR]
set -uo pipefail
for tool in python3 ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench=$(realpath "$1")
runs=${2:-200}
data=${3:-$(mktemp -d /tmp/drevalon-svg-corrupted.XXXXXX)}
mkdir -p "$data"
for format in png jpg gif bmp tiff; do
  for colour in red blue; do
    [ -s "$data/$colour.$format" ] || ffmpeg -loglevel error -y -f lavfi -i "color=$colour:s=24x16" -frames:v 1 \
      "$data/$colour.$format" || { echo "ffmpeg could not write $format" >&2; exit 2; }
  done
done
exec python3 - "$bench" "$runs" "$data" <<'PY'
import base64, collections, json, os, random, subprocess, sys

bench, runs, data = sys.argv[1], int(sys.argv[2]), sys.argv[3]
types = {"png": "image/png", "jpg": "image/jpeg", "gif": "image/gif", "bmp": "image/bmp", "tiff": "image/tiff"}


def damaged(picture, rng, kind, at, length):
    b = bytearray(picture)
    if kind == "flip":
        for i in range(length):
            b[(at + i * 7) % len(b)] ^= 0xFF
    elif kind == "zero":
        b[at:at + length] = bytes(len(b[at:at + length]))
    else:
        del b[at:]
    return bytes(b)


def drawing(kind, picture):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="96" height="64">'
            '<rect width="96" height="64" fill="#ffffff"/><image width="96" height="64" preserveAspectRatio="none" '
            'xlink:href="data:%s;base64,%s"/></svg>\n' % (kind, base64.b64encode(picture).decode()))


counts = collections.Counter()
unchanged = []
for seed in range(runs):
    rng = random.Random(seed)
    format = sorted(types)[seed % len(types)]
    red, blue = (open(os.path.join(data, "%s.%s" % (c, format)), "rb").read() for c in ("red", "blue"))
    # Damage that leaves the two pictures the same bytes (the end cut off before their colours)
    # leaves nothing to tell apart: it is drawn again.
    while True:
        kind = rng.choice(["flip", "zero", "cut"])
        at = rng.randrange(1, min(len(red), len(blue)))
        length = rng.randrange(1, 16)
        pictures = [damaged(p, rng, kind, at, length) for p in (red, blue)]
        if pictures[0] != pictures[1]:
            break
    for name, picture in zip(("a.svg", "b.svg"), pictures):
        with open(os.path.join(data, name), "w") as f:
            f.write(drawing(types[format], picture))
    done = subprocess.run([bench, os.path.join(data, "a.svg"), os.path.join(data, "b.svg")], capture_output=True)
    try:
        outcome = json.loads(done.stdout)["headlineKey"]
    except (ValueError, KeyError):
        outcome = (done.stderr.decode(errors="replace").strip().splitlines() or ["no output"])[-1]
    if outcome == "image.verdict.pixelStory":
        counts["an edit"] += 1
    elif "could not be drawn in full" in outcome:
        counts["could not be drawn in full"] += 1
    elif "resaved" in outcome or "unchanged" in outcome.lower() or "identical" in outcome.lower():
        counts["unchanged or re-saved"] += 1
        unchanged.append("seed %d: %s %s at %d (%d): %s" % (seed, format, kind, at, length, outcome))
    else:
        counts[outcome] += 1
for outcome, n in sorted(counts.items()):
    print("%-40s %d" % (outcome, n))
print("read as unchanged or re-saved: %d of %d" % (len(unchanged), runs))
for line in unchanged:
    print("  " + line)
sys.exit(1 if unchanged else 0)
PY
