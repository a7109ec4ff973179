#!/usr/bin/env bash
# What a person sees, through the measuring harness: pictures with transparency, small icons, the
# share of a picture that changed, a small patch on a large photo, animations, an animation on a
# huge canvas and an SVG with text; and re-encodings that must stay re-encodings. Fixtures are made
# here with ImageMagick and a few lines of Python, some from the icons under /usr/share/icons.
# Prints one line per case: the headline (or the error) and the change summaries. Run it with two
# harness builds to see a case before and after a mend.
#
#   bench/image/pictures.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-pictures}
convert=/usr/bin/convert
for tool in "$convert" python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data"
cd "$data"

if [ ! -f done ]; then
  # Black shapes on a transparent background, in every format that keeps transparency.
  "$convert" -size 64x64 xc:none -fill black -draw 'circle 32,32 32,8' circle.png
  "$convert" -size 64x64 xc:none -fill black -draw 'rectangle 8,8 55,55' square.png
  for f in circle square; do
    "$convert" $f.png -define webp:lossless=true $f.webp
    "$convert" $f.png $f.gif
    "$convert" $f.png $f.tif
  done
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><circle cx="32" cy="32" r="24"/></svg>\n' > circle.svg
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect x="8" y="8" width="48" height="48"/></svg>\n' > square.svg
  # An SVG icon redrawn: the same document with one stroke moved.
  for c in '20:a' '26:b'; do
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 16 16"><path d="M2 3h12v10H2z" fill="none" stroke="#2e3436" stroke-width="1.5"/><path d="M5 %s.5h6" transform="scale(1 0.5)" stroke="#2e3436" stroke-width="1"/></svg>\n' "${c%%:*}" > "redrawn-${c##*:}.svg"
  done
  # A logo with soft transparency: its mark recoloured, and the same logo as a lossless WebP.
  "$convert" -size 160x64 xc:none -fill '#1f5fbf' -draw 'circle 32,32 32,6' \
    -fill 'rgba(0,0,0,0.6)' -draw 'roundrectangle 70,18 150,46 8,8' logo.png
  "$convert" -size 160x64 xc:none -fill '#1f5fbf' -draw 'circle 32,32 32,6' \
    -fill 'rgba(200,30,30,0.6)' -draw 'roundrectangle 70,18 150,46 8,8' logo-recoloured.png
  "$convert" logo.png -define webp:lossless=true logo.webp
  # A 4 x 8 icon whose six white pixels turn orange, and the same pair scaled four times.
  "$convert" -size 4x8 'xc:#3060c0' -fill white -draw 'rectangle 1,1 2,3' icon-a.png
  "$convert" -size 4x8 'xc:#3060c0' -fill '#FF9431' -draw 'rectangle 1,1 2,3' icon-b.png
  "$convert" icon-a.png -scale 400% icon-a4.png
  "$convert" icon-b.png -scale 400% icon-b4.png
  # A 16 x 16 favicon with two pixels changed.
  favicon=$(ls /usr/share/icons/Adwaita/16x16/*/*.png 2>/dev/null | grep -v symbolic | head -1)
  "$convert" "$favicon" -background none -extent 16x16 favicon.png
  "$convert" favicon.png -fill '#e02828' -draw 'point 7,7' -draw 'point 8,7' favicon-2px.png
  # A 64 x 64 picture with a 10 x 12 block changed (2.9 % of its pixels).
  "$convert" -size 64x64 -seed 7 plasma:fractal block-a.png
  "$convert" block-a.png -fill magenta -draw 'rectangle 20,30 29,41' block-b.png
  # A 121 x 91 patch on a 6000 x 4000 photo, and the photo re-encoded.
  "$convert" -size 1500x1000 -seed 5 plasma:fractal -resize 6000x4000! -attenuate 0.4 +noise Gaussian -quality 92 photo-92.jpg
  "$convert" photo-92.jpg -fill '#c81e1e' -draw 'rectangle 3000,1200 3120,1290' -quality 92 photo-patched.jpg
  "$convert" photo-92.jpg -quality 70 photo-70.jpg
  "$convert" -size 640x480 -seed 3 plasma:fractal small-photo.png
  "$convert" small-photo.png -quality 92 small-photo-92.jpg
  "$convert" small-photo.png -quality 70 small-photo-70.jpg
  "$convert" small-photo.png -define webp:lossless=true small-photo.webp
  # Two animations with the same first frame, and one with a frame more.
  "$convert" -size 32x32 xc:red f1.png; "$convert" -size 32x32 xc:blue f2.png; "$convert" -size 32x32 xc:yellow f3.png
  "$convert" -delay 10 f1.png f2.png anim-a.gif
  "$convert" -delay 10 f1.png f3.png anim-b.gif
  "$convert" -delay 10 f1.png f2.png f3.png anim-c.gif
  # Animations of 1 x 1 frames on a 16383 x 16383 canvas: a GIF of 64 frames, and a WebP.
  python3 - <<'PY'
import struct
out = b"GIF89a" + struct.pack("<HH", 16383, 16383) + bytes([0xF1, 0, 0]) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
frames = 64
for i in range(frames):
    out += bytes([0x21, 0xF9, 4, 0x04, 10, 0, 0, 0])
    out += b"\x2c" + struct.pack("<HHHH", i, i, 1, 1) + b"\x00"
    colour = i % 3 + 1
    out += bytes([2, 2, 4 | colour << 3 | 1 << 6, 1, 0])  # minimum code size 2; clear, colour, end
out += b"\x3b"
open("canvas-a.gif", "wb").write(out)
open("canvas-b.gif", "wb").write(out.replace(bytes([2, 2, 4 | 1 << 3 | 1 << 6, 1, 0]), bytes([2, 2, 4 | 2 << 3 | 1 << 6, 1, 0]), 1))
PY
  "$convert" -size 1x1 xc:red -define webp:lossless=true dot-red.webp
  "$convert" -size 1x1 xc:blue -define webp:lossless=true dot-blue.webp
  python3 - <<'PY'
import struct
def chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
def vp8l(name):
    b = open(name, "rb").read()
    at = 12
    while at + 8 <= len(b):
        kind, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        if kind == b"VP8L":
            return chunk(kind, b[at + 8:at + 8 + size])
        at += 8 + size + size % 2
    raise SystemExit("no VP8L chunk in " + name)
def u24(v):
    return struct.pack("<I", v)[:3]
for out, frames in (("canvas-a.webp", ["dot-red.webp"] * 32), ("canvas-b.webp", ["dot-red.webp"] * 31 + ["dot-blue.webp"])):
    body = chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + u24(16382) + u24(16382)) + chunk(b"ANIM", bytes([0, 0, 0, 0, 0, 0]))
    for i, f in enumerate(frames):
        body += chunk(b"ANMF", u24(i) + u24(i) + u24(0) + u24(0) + u24(100) + bytes([0x02]) + vp8l(f))
    open(out, "wb").write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body)
PY
  # SVG with text.
  for w in Hello World; do
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="96" height="32"><rect width="96" height="32" fill="white"/><text x="4" y="24" font-size="20">%s</text></svg>\n' "$w" > "text-$w.svg"
  done
  # Real icons: two different icons of one size, and one icon in other formats.
  ls /usr/share/icons/Adwaita/48x48/*/*.png 2>/dev/null | grep -v symbolic | head -2 > real-icons.txt
  first=$(sed -n 1p real-icons.txt)
  "$convert" "$first" real-icon.png
  "$convert" real-icon.png -define webp:lossless=true real-icon.webp
  "$convert" real-icon.png real-icon.tif
  "$convert" real-icon.png -quality 92 real-icon.jpg
  "$convert" real-icon.png -quality 70 real-icon-70.jpg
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
    local code=$?
    echo "$1: exit $code: $("$bench" "$2" "$3" 2>&1 >/dev/null | grep -E '^error|QFont|Must' | head -1)"
  fi
}

echo "-- transparency"
for ext in png webp gif tif svg; do show "circle vs square ($ext)" circle.$ext square.$ext; done
show "SVG icon redrawn"            redrawn-a.svg redrawn-b.svg
show "logo recoloured"             logo.png logo-recoloured.png
echo "-- small pictures and the changed share"
show "4x8 icon white to orange"    icon-a.png icon-b.png
show "the same, scaled 4x"         icon-a4.png icon-b4.png
show "favicon, two pixels"         favicon.png favicon-2px.png
show "64x64, 10x12 block"          block-a.png block-b.png
echo "-- a small patch on a large photo"
show "6000x4000, 121x91 patch"     photo-92.jpg photo-patched.jpg
echo "-- animations"
show "second frame differs"        anim-a.gif anim-b.gif
show "a frame added"               anim-a.gif anim-c.gif
show "GIF on a 16383 canvas"       canvas-a.gif canvas-b.gif
show "WebP on a 16383 canvas"      canvas-a.webp canvas-b.webp
echo "-- SVG with text"
show "Hello vs World"              text-Hello.svg text-World.svg
show "Hello vs Hello"              text-Hello.svg text-Hello.svg
echo "-- re-encodes stay re-encodes"
show "logo PNG vs WebP lossless"   logo.png logo.webp
show "photo JPEG 92 vs 70"         photo-92.jpg photo-70.jpg
show "640x480 JPEG 92 vs 70"       small-photo-92.jpg small-photo-70.jpg
show "640x480 PNG vs WebP lossless" small-photo.png small-photo.webp
show "640x480 PNG vs JPEG 92"      small-photo.png small-photo-92.jpg
show "real icon PNG vs WebP"       real-icon.png real-icon.webp
show "real icon PNG vs TIFF"       real-icon.png real-icon.tif
show "real icon JPEG 92 vs 70"     real-icon.jpg real-icon-70.jpg
echo "-- real icons that differ"
show "two Adwaita icons"           "$(sed -n 1p real-icons.txt)" "$(sed -n 2p real-icons.txt)"
