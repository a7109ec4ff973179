#!/usr/bin/env bash
# Files of several pictures through the measuring harness: a TIFF's later pages, an animated PNG's
# frames and an icon's images are compared beside the first picture, their number too, and a
# picture that cannot be decoded is said to be not compared, never unchanged; a chain of pages that
# breaks off says what was not compared, never a number of pages no file has; grey with alpha and
# one or two further samples, or in signed samples, is never taken for its grey alone, on page 1 as
# on page 2, and RGB with alpha and further samples is read on page 1 as on page 2. Then the
# guards: the same pictures saved again stay re-saved. Prints one line per case, the expected
# headline's story and the headline; exits 1 when a headline is not the expected one. Run it with
# two harness builds to see the cases before and after a mend.
#
#   bench/image/picture_sequences.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-picture-sequences}
source "$(dirname "$0")/headline_rows.sh"

python3 - <<'PY'
from pictures import png, write
from sequences import apng, ico

red, blue, green, yellow = (220, 30, 30), (30, 60, 220), (20, 160, 60), (250, 200, 0)
quarter = lambda base, colour, size: (lambda x, y: colour if x < size // 2 and y < size // 2 else base)
frames = lambda third, level=9: [png(32, 32, red, level), png(32, 32, blue, level), png(32, 32, third, level)]
# An animation of three frames, its third frame changed, saved again at another compression level,
# and with its third frame's data damaged.
write("anim-a.png", apng(frames(green)))
write("anim-b.png", apng(frames(quarter(green, (255, 255, 255), 32))))
write("anim-a-level1.png", apng(frames(green, 1)))
write("anim-broken-a.png", apng(frames(green), broken=(2,)))
write("anim-broken-b.png", apng(frames(green, 1), broken=(2,)))
# An icon of 16, 32, 48 and 128 pixels, its 128-pixel image changed over a quarter, saved again, and
# with its 48-pixel image cut short.
images = lambda last, level=9: [png(16, 16, yellow, level), png(32, 32, yellow, level), png(48, 48, yellow, level),
                                png(128, 128, last, level)]
write("icon-a.ico", ico(images(yellow)))
write("icon-b.ico", ico(images(quarter(yellow, (0, 0, 0), 128))))
write("icon-a-level1.ico", ico(images(yellow, 1)))
cut = lambda pictures: pictures[:2] + [pictures[2][:40]] + pictures[3:]
write("icon-broken-a.ico", ico(cut(images(yellow))))
write("icon-broken-b.ico", ico(cut(images(yellow, 1))))
PY

# Two pages, the second turned white; the first page alone; the pages saved again with another
# compression; the second page's strip moved past the file's end (an 8 x 8 page is one strip).
"$convert" -size 64x48 xc:'#3060c0' -size 64x48 plasma:fractal -seed 3 -compress lzw pages-a.tif
"$convert" -size 64x48 xc:'#3060c0' -size 64x48 xc:white -compress lzw pages-b.tif
"$convert" -size 64x48 xc:'#3060c0' -compress lzw page-1.tif
"$convert" pages-a.tif -compress zip pages-a-zip.tif
"$convert" -size 8x8 xc:'#3060c0' -size 8x8 xc:'#c03060' -compress none pages-small.tif
"$convert" pages-small.tif -compress lzw pages-small-lzw.tif
# The same icon as ImageMagick writes it (its images below 256 pixels stored as bitmaps).
"$convert" -size 16x16 xc:'#fac800' -size 32x32 xc:'#fac800' -size 48x48 xc:'#fac800' -size 128x128 xc:'#fac800' icon-bmp-a.ico
"$convert" -size 16x16 xc:'#fac800' -size 32x32 xc:'#fac800' -size 48x48 xc:'#fac800' \
  \( -size 128x128 xc:'#fac800' -fill black -draw 'rectangle 0,0 63,63' \) icon-bmp-b.ico
# Grey with alpha as ImageMagick writes it (8 bits, the alpha unassociated): a square moved from
# grey 100 to grey 250 at 20 % opacity, on page 1 and on page 2.
for g in 100 250; do
  "$convert" -size 64x48 'xc:graya(30,0.2)' -fill "graya($g,0.2)" -draw 'rectangle 16,12 47,35' \
    -type GrayscaleAlpha -depth 8 -compress lzw "grey-alpha-$g.tif"
  "$convert" -size 64x48 'xc:graya(30,0.2)' \( -size 64x48 'xc:graya(30,0.2)' -fill "graya($g,0.2)" \
    -draw 'rectangle 16,12 47,35' \) -type GrayscaleAlpha -depth 8 -compress lzw "grey-alpha-page2-$g.tif"
done
python3 -c '
from sequences import tiff_without_page
for name in ("pages-small", "pages-small-lzw"):
    open(name + "-broken.tif", "wb").write(tiff_without_page(open(name + ".tif", "rb").read(), 1))
'
# Grey with alpha at 16 bits a sample (the alpha unassociated): its left half made fully transparent,
# on page 1 and on page 2; and saved again with another compression.
"$convert" -size 32x32 'xc:graya(40%,1)' -type GrayscaleAlpha -depth 16 -compress lzw grey16-alpha.tif
"$convert" grey16-alpha.tif -region 16x32+0+0 -alpha transparent +region -type GrayscaleAlpha -depth 16 -compress lzw \
  grey16-alpha-half.tif
"$convert" -size 32x32 'xc:graya(40%,1)' grey16-alpha.tif -type GrayscaleAlpha -depth 16 -compress lzw grey16-alpha-page2.tif
"$convert" -size 32x32 'xc:graya(40%,1)' grey16-alpha-half.tif -type GrayscaleAlpha -depth 16 -compress lzw \
  grey16-alpha-page2-half.tif
# (Both read from a TIFF, so that both carry the tags ImageMagick adds then.)
"$convert" grey16-alpha-page2.tif -compress lzw grey16-alpha-page2-lzw.tif
"$convert" grey16-alpha-page2.tif -compress zip grey16-alpha-page2-zip.tif
# Two pages whose second links back to the first, past the file's end, to a directory of no entries
# or to one without width and height; one page linking to itself; three pages, and their first two
# with the second linking past the end or to a directory of no entries.
"$convert" -size 64x48 xc:'#3060c0' -size 64x48 plasma:fractal -seed 3 -size 64x48 xc:'#c03060' -compress lzw pages-3.tif
python3 -c '
from sequences import tiff_relinked
two, one = open("pages-a.tif", "rb").read(), open("page-1.tif", "rb").read()
open("pages-a-back.tif", "wb").write(tiff_relinked(two, 1, "first"))
open("pages-a-past.tif", "wb").write(tiff_relinked(two, 1, "past"))
open("pages-a-empty.tif", "wb").write(tiff_relinked(two, 1, "empty"))
open("pages-a-sizeless.tif", "wb").write(tiff_relinked(two, 1, "sizeless"))
open("page-1-itself.tif", "wb").write(tiff_relinked(one, 0, "itself"))
three = open("pages-3.tif", "rb").read()
open("pages-3-past.tif", "wb").write(tiff_relinked(three, 1, "past"))
open("pages-3-empty.tif", "wb").write(tiff_relinked(three, 1, "empty"))
'
# Grey 40 % with alpha at 16 bits a sample whose 16-pixel square was made fully transparent, on page 1
# and on page 2 (after a page of 8-bit grey with alpha): with a second alpha sample after the first
# (ExtraSamples 2, 2), its page 2 stored in planes too; and in signed samples (SampleFormat 2).
python3 -c '
from sequences import tiff_grey_alpha
square = lambda clear: (lambda x, y: (0.4, 0.0 if clear and 8 <= x < 24 and 8 <= y < 24 else 1.0))
page1 = (32, 32, lambda x, y: (0.2, 0.6), {"bits": 8, "extras": (2,), "sample_format": 1})
for name, kinds, form in (("grey16-alpha-third", (2, 2), 1), ("grey16-alpha-signed", (2,), 2)):
    for suffix, clear in (("", False), ("-square", True)):
        open(name + suffix + ".tif", "wb").write(tiff_grey_alpha([(32, 32, square(clear))], 16, kinds, form))
        open(name + "-page2" + suffix + ".tif", "wb").write(tiff_grey_alpha([page1, (32, 32, square(clear))], 16, kinds, form))
open("grey16-alpha-third-page2-planes.tif", "wb").write(
    tiff_grey_alpha([page1, (32, 32, square(False), {"planes": True})], 16, (2, 2)))
# With two further samples after the alpha (ExtraSamples 2, 2, 2 or 2, 0, 0), at 8 and 16 bits, on
# page 1 and on page 2; and at 8 bits in signed samples.
for bits in (8, 16):
    for kinds in ((2, 2, 2), (2, 0, 0)):
        name = "grey%d-alpha-%s" % (bits, "".join(map(str, kinds)))
        for suffix, clear in (("", False), ("-square", True)):
            open(name + suffix + ".tif", "wb").write(tiff_grey_alpha([(32, 32, square(clear))], bits, kinds))
            open(name + "-page2" + suffix + ".tif", "wb").write(tiff_grey_alpha([page1, (32, 32, square(clear))], bits, kinds))
# RGB with an alpha and two further samples (ExtraSamples 2, 2, 0) at 16 bits, on page 1 and page 2.
from sequences import tiff_rgb_alpha
colour = lambda clear: (lambda x, y: (0.8, 0.2, 0.4, 0.0 if clear and 8 <= x < 24 and 8 <= y < 24 else 1.0))
rgb_page1 = (32, 32, lambda x, y: (0.1, 0.5, 0.9, 0.6))
for suffix, clear in (("", False), ("-square", True)):
    open("rgb16-alpha-220" + suffix + ".tif", "wb").write(tiff_rgb_alpha([(32, 32, colour(clear))]))
    open("rgb16-alpha-220-page2" + suffix + ".tif", "wb").write(tiff_rgb_alpha([rgb_page1, (32, 32, colour(clear))]))
for suffix, clear in (("", False), ("-square", True)):
    open("grey8-alpha-222-signed" + suffix + ".tif", "wb").write(tiff_grey_alpha([(32, 32, square(clear))], 8, (2, 2, 2), 2))
    open("grey8-alpha-222-signed-page2" + suffix + ".tif", "wb").write(
        tiff_grey_alpha([page1, (32, 32, square(clear))], 8, (2, 2, 2), 2))
'

# A later picture with a visible edit: a 16 x 16 black square on a white 1024 x 1024 page 2 of an
# LZW TIFF, frame 2 of an animated PNG and of a GIF (the square straddles the cells of a 32 x 32
# thumbnail); the same square on page 1; page 2 halved in size. And the guards: the same pictures
# saved again with another compression.
square="-fill black -draw 'rectangle 504,504 519,519'"
eval "$convert -size 1024x1024 xc:white -size 1024x1024 xc:white -compress lzw white-a.tif"
eval "$convert -size 1024x1024 xc:white \( -size 1024x1024 xc:white $square \) -compress lzw square-page2.tif"
eval "$convert \( -size 1024x1024 xc:white $square \) -size 1024x1024 xc:white -compress lzw square-page1.tif"
"$convert" -size 1024x1024 xc:white -size 512x512 xc:white -compress lzw white-halved.tif
"$convert" white-a.tif -compress zip white-a-zip.tif
"$convert" -size 1024x1024 xc:white PNG24:frame-white.png
eval "$convert -size 1024x1024 xc:white $square PNG24:frame-square.png"
python3 -c '
from sequences import apng
from pictures import write
white, square = open("frame-white.png", "rb").read(), open("frame-square.png", "rb").read()
write("white-a.png", apng([white, white]))
write("square-frame2.png", apng([white, square]))
'
eval "$convert -size 1024x1024 xc:white -size 1024x1024 xc:black -size 1024x1024 xc:white -set delay 10 -loop 0 +repage white-a.gif"
eval "$convert -size 1024x1024 xc:white -size 1024x1024 xc:black \( -size 1024x1024 xc:white $square \) -set delay 10 -loop 0 +repage square-frame3.gif"
# A 16-bit RGB PNG with a transparent colour against the same pixels at another compression level
# (Qt's reader leaves part of such a picture unwritten), and with one sample moved by one level.
python3 -c '
import struct, zlib
from pictures import write
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
def png16(level, moved=False):
    rows = b""
    for y in range(48):
        rows += b"\0" + b"".join(struct.pack(">HHH", (x * 2000 + (256 if moved and (x, y) == (3, 3) else 0)) % 65536,
                                              y * 3000 % 65536, (x + y) * 1000 % 65536) for x in range(64))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 48, 16, 2, 0, 0, 0)) +
            chunk(b"tRNS", struct.pack(">HHH", 0, 3000, 0)) + chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))
write("rgb16-trns.png", png16(9))
write("rgb16-trns-level1.png", png16(1))
write("rgb16-trns-moved.png", png16(1, True))
'

srow() {
  local headline
  headline=$("$bench" "$3" "$4" 2>/dev/null | python3 -c 'import json, sys; print(json.load(sys.stdin)["headline"])' 2>/dev/null) ||
    headline="error: $("$bench" "$3" "$4" 2>&1 >/dev/null | tail -n 1)"
  local mark=ok
  [ "$headline" = "$2" ] || { mark=MISMATCH; status=1; }
  printf '%-44s %-8s %s\n' "$1" "$mark" "$headline"
}
resaved="The image is unchanged — the file was only re-saved."
srow "TIFF page 2 turned white"                 "1 of the 2 pages changed."                 pages-a.tif pages-b.tif
srow "TIFF of 2 pages against its first page"   "The number of pages changed from 2 to 1."  pages-a.tif page-1.tif
srow "APNG third frame changed"                 "1 of the animation's 3 frames changed."    anim-a.png anim-b.png
srow "ICO 16/32/48/128, 128-pixel image changed" "1 of the icon's 4 images changed."        icon-a.ico icon-b.ico
srow "ICO by ImageMagick, 128-pixel image changed" "1 of the icon's 4 images changed."        icon-bmp-a.ico icon-bmp-b.ico
srow "TIFF page 2 not decodable on both sides" "1 of the 2 pages could not be decoded and was not compared." \
  pages-small-broken.tif pages-small-lzw-broken.tif
srow "APNG frame 3 not decodable on both sides" \
  "1 of the animation's 3 frames could not be decoded and was not compared." anim-broken-a.png anim-broken-b.png
srow "ICO 48-pixel image not decodable" \
  "1 of the icon's 4 images could not be decoded and was not compared." icon-broken-a.ico icon-broken-b.ico
srow "TIFF page 2: 16-px black square"          "1 of the 2 pages changed."                 white-a.tif square-page2.tif
row "TIFF page 1: 16-px black square" changed white-a.tif square-page1.tif
srow "TIFF page 2 halved"                       "1 of the 2 pages changed."                 white-a.tif white-halved.tif
row "TIFF grey+alpha: square 100 -> 250 at 20 %" changed grey-alpha-100.tif grey-alpha-250.tif
srow "TIFF grey+alpha page 2: the same square"  "1 of the 2 pages changed."                 grey-alpha-page2-100.tif grey-alpha-page2-250.tif
row "TIFF 16-bit grey+alpha: left half cleared" changed grey16-alpha.tif grey16-alpha-half.tif
srow "TIFF 16-bit grey+alpha page 2: the same"  "1 of the 2 pages changed."                 grey16-alpha-page2.tif grey16-alpha-page2-half.tif
breaks="The list of pages breaks off after page"
srow "TIFF page 2 links back to page 1"         "$breaks 2: any pages after it could not be read and were not compared." \
  pages-a.tif pages-a-back.tif
srow "TIFF page 2 links past the file's end"    "$breaks 2: any pages after it could not be read and were not compared." \
  pages-a.tif pages-a-past.tif
srow "TIFF Before's page 2 links past the end"  "$breaks 2: any pages after it could not be read and were not compared." \
  pages-a-past.tif pages-a-zip.tif
srow "TIFF page 1 links to itself"              "$breaks 1: any pages after it could not be read and were not compared." \
  page-1.tif page-1-itself.tif
srow "TIFF page 2 links to a directory of no entries" "$breaks 2: any pages after it could not be read and were not compared." \
  pages-a.tif pages-a-empty.tif
srow "TIFF page 2 links to one without a size"  "$breaks 2: any pages after it could not be read and were not compared." \
  pages-a.tif pages-a-sizeless.tif
srow "TIFF page 3 behind the After's break"     "1 of the 3 pages was not compared: the After file's list of pages breaks off after page 2." \
  pages-3.tif pages-3-past.tif
srow "TIFF page 3 behind the Before's break"    "1 of the 3 pages was not compared: the Before file's list of pages breaks off after page 2." \
  pages-3-empty.tif pages-3.tif
row "TIFF 16-bit grey+alpha+alpha: square cleared" changed grey16-alpha-third.tif grey16-alpha-third-square.tif
srow "TIFF 16-bit grey+alpha+alpha page 2: the same" "1 of the 2 pages changed."             grey16-alpha-third-page2.tif \
  grey16-alpha-third-page2-square.tif
srow "TIFF 16-bit signed grey+alpha: square cleared" "error: error: Not a decodable image: grey16-alpha-signed.tif (Before)" \
  grey16-alpha-signed.tif grey16-alpha-signed-square.tif
srow "TIFF 16-bit signed grey+alpha page 2: the same" "1 of the 2 pages could not be decoded and was not compared." \
  grey16-alpha-signed-page2.tif grey16-alpha-signed-page2-square.tif
for bits in 8 16; do
  for kinds in 222 200; do
    row "TIFF $bits-bit grey+alpha ($kinds): square cleared" changed grey$bits-alpha-$kinds.tif grey$bits-alpha-$kinds-square.tif
    srow "TIFF $bits-bit grey+alpha ($kinds) page 2: the same" "1 of the 2 pages changed." grey$bits-alpha-$kinds-page2.tif \
      grey$bits-alpha-$kinds-page2-square.tif
  done
done
srow "TIFF 8-bit signed grey+alpha (222): square cleared" "error: error: Not a decodable image: grey8-alpha-222-signed.tif (Before)" \
  grey8-alpha-222-signed.tif grey8-alpha-222-signed-square.tif
srow "TIFF 8-bit signed grey+alpha (222) page 2: the same" "1 of the 2 pages could not be decoded and was not compared." \
  grey8-alpha-222-signed-page2.tif grey8-alpha-222-signed-page2-square.tif
row "TIFF 16-bit RGB+alpha (220): square cleared" changed rgb16-alpha-220.tif rgb16-alpha-220-square.tif
srow "TIFF 16-bit RGB+alpha (220) page 2: the same" "1 of the 2 pages changed." rgb16-alpha-220-page2.tif \
  rgb16-alpha-220-page2-square.tif
srow "APNG frame 2: 16-px black square"         "1 of the animation's 2 frames changed."    white-a.png square-frame2.png
srow "GIF frame 3: 16-px black square"          "1 of the animation's 3 frames changed."    white-a.gif square-frame3.gif
# The same verdict in every run (10 runs each).
same() {
  local seen
  seen=$(for _ in 1 2 3 4 5 6 7 8 9 10; do
    "$bench" "$3" "$4" 2>/dev/null | python3 -c 'import json, sys; print(json.load(sys.stdin)["headline"])'
  done | sort | uniq -c | sed 's/^ *//' | paste -sd '|')
  local mark=ok
  [ "$seen" = "10 $2" ] || { mark=MISMATCH; status=1; }
  printf '%-44s %-8s %s\n' "$1" "$mark" "$seen"
}
same "16-bit RGB+tRNS, other level, 10 runs"     "$resaved" rgb16-trns.png rgb16-trns-level1.png
# One red sample is 24 of 255 in place of 23: the pixels differ, below what shows.
same "16-bit RGB+tRNS, one sample +1, 10 runs"   "The image looks unchanged — the file was re-encoded." \
  rgb16-trns.png rgb16-trns-moved.png
echo "-- guards"
srow "TIFF of 2 pages, LZW -> Deflate"          "$resaved" pages-a.tif pages-a-zip.tif
srow "TIFF of 2 small pages, none -> LZW"       "$resaved" pages-small.tif pages-small-lzw.tif
srow "APNG other compression level"             "$resaved" anim-a.png anim-a-level1.png
srow "ICO other compression level"              "$resaved" icon-a.ico icon-a-level1.ico
srow "TIFF of 2 white 1024-px pages, LZW -> Deflate" "$resaved" white-a.tif white-a-zip.tif
srow "TIFF 16-bit grey+alpha pages, LZW -> Deflate" "$resaved" grey16-alpha-page2-lzw.tif grey16-alpha-page2-zip.tif
srow "TIFF 16-bit grey+alpha+alpha page 2 in planes" "$resaved" grey16-alpha-third-page2.tif grey16-alpha-third-page2-planes.tif
exit $status
