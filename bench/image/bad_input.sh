#!/usr/bin/env bash
# Bad input for the image comparison, through the measuring harness: each case must end with a
# verdict or a clear error within 60 seconds, never a crash or a hang.
#
#   bench/image/bad_input.sh [BUILD_DIR] [DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-image-bad}
convert=/usr/bin/convert
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

"$convert" -size 64x48 -seed 1 plasma:fractal good.png
"$convert" good.png -quality 90 good.jpg
"$convert" -size 64x48 -seed 1 plasma:fractal -colorspace CMYK cmyk.jpg
"$convert" good.png -depth 16 -alpha on -channel A -evaluate set 60% deep-alpha.png
"$convert" -delay 10 -size 64x48 xc:red xc:blue xc:green animated.gif
"$convert" -size 8x8 xc:white -duplicate 9999 pages.tif
python3 - <<'PY'
import os, random, struct, zlib
good = open("good.png", "rb").read()
ihdr = bytearray(good[8:33])                        # length, "IHDR", 13 bytes, CRC
ihdr[8:16] = struct.pack(">II", 65535, 65535)
ihdr[21:25] = struct.pack(">I", zlib.crc32(bytes(ihdr[4:21])))
open("huge-header.png", "wb").write(good[:8] + bytes(ihdr) + good[33:])
jpeg = open("good.jpg", "rb").read()
open("truncated.jpg", "wb").write(jpeg[: len(jpeg) // 2])
open("random.png", "wb").write(random.Random(5).randbytes(65536))
open("empty.png", "wb").write(b"")
# Exif whose first IFD points back at itself, both as its Exif IFD and as its next IFD.
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 8) + struct.pack("<I", 8)
app1 = b"Exif\0\0" + tiff
open("exif-loop.jpg", "wb").write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:])
PY

status=0
for bad in huge-header.png truncated.jpg random.png empty.png animated.gif cmyk.jpg deep-alpha.png pages.tif exif-loop.jpg; do
  case "$bad" in *.png) peer=good.png ;; *) peer=good.jpg ;; esac
  set +e
  output=$(timeout 60 "$bench" "$peer" "$bad" 2>&1 >/tmp/drevalon-image-bad.json)
  code=$?
  set -e
  if [ "$code" -eq 0 ]; then
    printf '%-16s verdict: %s\n' "$bad" "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["headline"])' /tmp/drevalon-image-bad.json)"
  elif [ "$code" -eq 1 ] && grep -q '^error: ' <<<"$output"; then
    printf '%-16s %s\n' "$bad" "$(grep '^error: ' <<<"$output")"
  else
    printf '%-16s FAILED (exit %s)\n%s\n' "$bad" "$code" "$output"
    status=1
  fi
done
rm -f /tmp/drevalon-image-bad.json
exit $status
