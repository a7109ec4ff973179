#!/usr/bin/env bash
# Image and movie cases that once gave a false or self-contradicting answer, each on a fixture made
# here (ImageMagick, ffmpeg, a few lines of Python), through the measuring harness. Prints one line
# per case: the headline, or the error, and the change summaries. Run it with two harness builds
# to see a case before and after a mend.
#
#   bench/image/faults.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-faults}
convert=/usr/bin/convert
for tool in "$convert" ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data"
cd "$data"

if [ ! -f done ]; then
  "$convert" -size 640x480 -seed 3 plasma:fractal -quality 95 photo.png
  "$convert" photo.png -fill white -draw 'rectangle 560,400 619,459' square.png
  "$convert" -size 800x600 -seed 4 plasma:fractal big.png
  "$convert" big.png -fill '#f0f0f0' -draw 'rectangle 80,60 279,199' rectangle.png
  # Red and green of the same brightness.
  "$convert" -size 64x64 'xc:rgb(255,0,0)' red.png
  "$convert" -size 64x64 'xc:rgb(0,131,0)' green.png
  # Two animations with the same first frame.
  "$convert" -size 32x32 xc:red f1.png; "$convert" -size 32x32 xc:blue f2.png; "$convert" -size 32x32 xc:yellow f3.png
  "$convert" -delay 10 f1.png f2.png anim-a.gif
  "$convert" -delay 10 f1.png f3.png anim-b.gif
  "$convert" -delay 10 f1.png f2.png f3.png anim-c.gif
  # A JPEG cut at 95 % of its length.
  "$convert" photo.png -quality 90 photo.jpg
  python3 -c 'import sys; b = open("photo.jpg", "rb").read(); open("cut.jpg", "wb").write(b[:len(b) * 95 // 100])'
  # Two SVG icons that differ in one colour.
  for c in '#ffcc00:a' '#cc2200:b'; do
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><rect width="48" height="48" rx="8" fill="#336699"/><circle cx="24" cy="24" r="12" fill="%s"/></svg>\n' "${c%%:*}" > "icon-${c##*:}.svg"
  done
  # The same TIFF saved again with other compression, predictor and strips.
  "$convert" photo.png -compress none plain.tif
  "$convert" photo.png -compress lzw -define tiff:predictor=2 -define tiff:rows-per-strip=16 lzw.tif
  # Orientation flag 1 written into a copy of a JPEG without one (image data untouched).
  python3 - <<'PY'
import struct
jpeg = open("photo.jpg", "rb").read()
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHIHH", 0x0112, 3, 1, 1, 0) + struct.pack("<I", 0)
payload = b"Exif\0\0" + tiff
open("oriented.jpg", "wb").write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:])
PY
  # A PNG with gamma and chromaticity chunks (ImageMagick writes them) and one without.
  "$convert" photo.png -define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME nogamma.png
  "$convert" photo.png -quality 70 photo-70.jpg
  # A TIFF with a private tag, which libtiff warns about.
  python3 - <<'PY'
import struct
entries = [(256, 3, 2), (257, 3, 2), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 0), (277, 3, 1), (278, 3, 2),
           (279, 4, 4), (65000, 3, 7)]
data_at = 8 + 2 + len(entries) * 12 + 4
for name, last in (("tagged-a.tif", 250), ("tagged-b.tif", 251)):
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        value = data_at if tag == 273 else value
        out += struct.pack("<HHIHH", tag, kind, 1, value, 0) if kind == 3 else struct.pack("<HHII", tag, kind, 1, value)
    open(name, "wb").write(out + struct.pack("<I", 0) + bytes([10, 200, 30, last]))
PY
  # Movies: sound removed, a second sound track, a copy cut at 60 %, 1001 streams.
  ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 \
    -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -movflags +faststart movie.mp4
  ffmpeg -v error -nostdin -y -i movie.mp4 -c copy -an silent.mp4
  ffmpeg -v error -nostdin -y -i movie.mp4 -map 0 -map 0:a -c copy two-tones.mp4
  python3 -c 'b = open("movie.mp4", "rb").read(); open("movie-cut.mp4", "wb").write(b[:len(b) * 6 // 10])'
  ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440 -t 0.05 -c:a aac blip.mp4
  python3 - <<'PY'
import struct
b = open("blip.mp4", "rb").read()
at = 0
while at + 8 <= len(b):
    size, kind = struct.unpack(">I4s", b[at:at + 8])
    if kind == b"moov":
        children = b[at + 8:at + size]
        c = 0
        while c + 8 <= len(children):
            n, k = struct.unpack(">I4s", children[c:c + 8])
            if k == b"trak":
                children += children[c:c + n] * 1000
                break
            c += n
        b = b[:at] + struct.pack(">I", len(children) + 8) + b"moov" + children + b[at + size:]
        break
    at += size
open("crowded.mp4", "wb").write(b)
PY
  echo "not a picture" > notes.png
  # Re-encodes of one picture.
  "$convert" photo.png -quality 92 photo-92.jpg
  "$convert" photo.png -quality 80 photo.webp
  touch done
fi

show() {  # show LABEL A B
  local out
  if out=$("$bench" "$2" "$3" 2>/dev/null); then
    printf '%s\n' "$out" | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(sys.argv[1] + ": " + r["headline"] + " | " + "; ".join(c["summary"] for c in r["changes"]))' "$1"
  else
    echo "$1: error: $("$bench" "$2" "$3" 2>&1 >/dev/null | grep '^error' | sed 's/^error: //')"
  fi
}
stderr_lines() {  # lines the harness printed on standard error besides its own log and errors
  "$bench" "$1" "$2" 2>&1 >/dev/null | grep -vcE '^(com\.drevalon|error:)' || true
}

show "1  60x60 square"          photo.png square.png
show "1  200x140 rectangle"     big.png rectangle.png
show "1  red to green"          red.png green.png
show "2  second frame differs"  anim-a.gif anim-b.gif
show "2  a frame added"         anim-a.gif anim-c.gif
show "3  JPEG cut at 95 %"      photo.jpg cut.jpg
show "4  SVG icons"             icon-a.svg icon-b.svg
show "5  TIFF re-saved"         plain.tif lzw.tif
show "6  orientation none vs 1" photo.jpg oriented.jpg
show "6  gamma chunks"          nogamma.png photo.png
show "6  PNG vs JPEG q70"       photo.png photo-70.jpg
echo "7  lines on standard error: TIFF with a private tag: $(stderr_lines tagged-a.tif tagged-b.tif), cut JPEG: $(stderr_lines photo.jpg cut.jpg)"
show "13 sound removed"         movie.mp4 silent.mp4
show "13 second sound track"    movie.mp4 two-tones.mp4
show "14 MP4 cut at 60 %"       movie.mp4 movie-cut.mp4
show "42.8 not an image"        photo.png notes.png
show "42.8 1001 streams"        movie.mp4 crowded.mp4
echo "-- re-encodes"
show "PNG vs JPEG 92"           photo.png photo-92.jpg
show "PNG vs JPEG 70"           photo.png photo-70.jpg
show "JPEG 92 vs JPEG 70"       photo-92.jpg photo-70.jpg
show "PNG vs WebP"              photo.png photo.webp
show "JPEG 70 vs WebP"          photo-70.jpg photo.webp
