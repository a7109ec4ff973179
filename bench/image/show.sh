#!/usr/bin/env bash
# Two image stories through the measuring harness, on pictures made here with ImageMagick:
#   a photo re-tagged (same image data, new Exif)  -> "Only the photo's metadata changed ..."
#   a 2000x1000 picture against its 1000x500 copy  -> "The image was resized from 2000×1000 to 1000×500."
# Exits non-zero when a headline, a change list or the event order is not the expected one.
#
#   bench/image/show.sh DREVALON_BENCH [DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ $# -ge 2 ]; then
  data=$2
  mkdir -p "$data"
else
  data=$(mktemp -d /tmp/drevalon-image-show-XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "missing ImageMagick's convert" >&2; exit 2; }
cd "$data"

"$convert" -size 400x300 -seed 3 plasma:fractal -quality 90 photo.jpg
python3 "$here/retag.py" photo.jpg before.jpg "Camera One" "2024:05:01 10:00:00"
python3 "$here/retag.py" photo.jpg after.jpg "Camera Two" "2024:06:02 11:30:00"
"$convert" -size 2000x1000 -seed 5 plasma:fractal big.png
"$convert" big.png -resize 1000x500! small.png

check() {
  "$bench" "$1" "$2" 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
kinds = [c["kind"] for c in r["changes"]]
print(sys.argv[1] + ": " + r["headline"])
print("   changes: " + ", ".join(kinds))
print("   events:  " + ", ".join(r["events"]))
assert r["comparator"] == "image", r["comparator"]
assert r["headline"] == sys.argv[2], r["headline"]
assert kinds == sys.argv[3].split(","), kinds
assert r["events"][0] == "progress:image.progress.decoding" and r["events"][-1] == "verdict", r["events"]
' "$3" "$4" "$5"
}

check before.jpg after.jpg re-tagged \
  "Only the photo's metadata changed — the image itself is untouched." \
  "image.exif,image.exif,image.recompressed"
check big.png small.png downscaled \
  "The image was resized from 2000×1000 to 1000×500." \
  "image.dimensions,image.pixels"
