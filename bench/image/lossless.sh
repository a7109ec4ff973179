#!/usr/bin/env bash
# Pairs of pictures stored without loss whose colours are read alike, through the measuring
# harness: what a person can see decides. Drawings whose edges moved by hundredths of a pixel (a
# band rounded to whole pixels, a path closed on itself, a circle's radius) look unchanged; one
# pixel turned white or black on a grey or gradient picture of 257 pixels up to 4000 x 3000, and a
# small icon whose outline moved by 8 units of CIE76, are edits. Then the guards: re-saves, re-encodes
# and colours that may move without an edit keep their verdicts. Prints one line per case, the
# expected story and the headline; exits 1 when a headline is not the expected one. Run it with two
# harness builds to see the cases before and after a mend.
#
#   bench/image/lossless.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-lossless}
source "$(dirname "$0")/headline_rows.sh"

python3 - <<'PY'
from pictures import bands, bands_svg, lab_distance, png, write


def svg(inside, width=300, height=200):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">'
            '<rect width="%d" height="%d" fill="#ffffff"/>%s</svg>\n' % (width, height, width, height, inside))


# A flag's band with its edges at 108.05 and 185.97, and rounded to whole pixels.
write("band-a.svg", svg('<path d="M108.05 0H185.97V200H108.05z" fill="#0055a4"/>', 441, 200))
write("band-b.svg", svg('<path d="M108 0H186V200H108z" fill="#0055a4"/>', 441, 200))
# A triangle, and the same triangle whose path goes back to its start and on along its first side
# before it is closed: the closing segment lies on the first.
write("closed-a.svg", svg('<path d="M20.3 30.6L260.4 30.6L140.2 180.7Z" fill="#ef4135"/>'))
write("closed-b.svg", svg('<path d="M20.3 30.6L260.4 30.6L140.2 180.7L20.3 30.6L80.1 30.6Z" fill="#ef4135"/>'))
# A disc on a flag whose radius grows by 0.02.
write("circle-a.svg", svg('<circle cx="320" cy="240" r="100" fill="#bc002d"/>', 640, 480))
write("circle-b.svg", svg('<circle cx="320" cy="240" r="100.02" fill="#bc002d"/>', 640, 480))

# One pixel turned white on a flat grey picture, and black on a grey gradient, at 257 to 1000 pixels.
grey = lambda x, y: (128, 128, 128)
gradient = lambda size: (lambda x, y: (64 + 128 * x // size,) * 3)
for size, (px, py) in ((257, (128, 128)), (512, (301, 205)), (1000, (613, 389))):
    write("grey-%d-a.png" % size, png(size, size, grey))
    write("grey-%d-b.png" % size, png(size, size, lambda x, y: (255, 255, 255) if (x, y) == (px, py) else grey(x, y)))
    g = gradient(size)
    write("gradient-%d-a.png" % size, png(size, size, g))
    write("gradient-%d-b.png" % size, png(size, size, lambda x, y: (0, 0, 0) if (x, y) == (px, py) else g(x, y)))

# A 24 x 24 icon: a blue disc in a light square with a one-pixel outline and a dot in its middle, a
# sixth of its pixels (92 + 4); between two releases the outline and the dot move by 8 units.
def icon(outline):
    def at(x, y):
        if x in (0, 23) or y in (0, 23) or (x in (11, 12) and y in (11, 12)):
            return outline
        if (x - 11.5) ** 2 + (y - 11.5) ** 2 <= 64:
            return (51, 102, 204)
        return (240, 240, 240)
    return at


old = (96, 96, 96)
new = min(((96, 96 + k, 96) for k in range(1, 60)), key=lambda c: abs(lab_distance(old, c) - 8))
print("icon outline: %.2f units" % lab_distance(old, new))
write("icon-a.png", png(24, 24, icon(old)))
write("icon-b.png", png(24, 24, icon(new)))

# Guards: a 3 x 3 square, one pixel of a 4 x 4 icon, a red band from #dd0000 to #ff0000, black to
# #000001, another compression level.
square = lambda x, y: (255, 255, 255) if 300 <= x < 303 and 200 <= y < 203 else (40 + x % 90, 80, 120 + y % 60)
write("square-a.png", png(640, 480, lambda x, y: (40 + x % 90, 80, 120 + y % 60)))
write("square-b.png", png(640, 480, square))
tiny = lambda x, y: (48, 96, 192)
write("tiny-a.png", png(4, 4, tiny))
write("tiny-b.png", png(4, 4, lambda x, y: (255, 148, 49) if (x, y) == (2, 1) else tiny(x, y)))
write("bands-a.png", png(640, 480, bands((0xDD, 0, 0), 480)))
write("bands-b.png", png(640, 480, bands((0xFF, 0, 0), 480)))
write("bands-a-level1.png", png(640, 480, bands((0xDD, 0, 0), 480), level=1))
write("black-a.png", png(640, 480, bands((0, 0, 0), 480)))
write("black-b.png", png(640, 480, bands((0, 0, 1), 480)))
PY

# 4000 x 3000: a grey gradient with one pixel turned white, as PNG; 1000 x 1000 grey as LZW TIFF.
plain=(-define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME)
if [ ! -f large-b.png ]; then
  "$convert" -size 4000x3000 gradient:'#505050-#b0b0b0' "${plain[@]}" PNG24:large-a.png
  "$convert" large-a.png -fill white -draw 'point 2711,1403' "${plain[@]}" PNG24:large-b.png
fi
"$convert" grey-1000-a.png -compress lzw grey-a.tif
"$convert" grey-1000-b.png -compress lzw grey-b.tif
# Photos: re-encoded as JPEG, with gamma chunks, reduced to a palette.
if [ ! -f photo-70.jpg ]; then
  "$convert" -size 640x480 -seed 3 plasma:fractal "${plain[@]}" photo.png
  "$convert" photo.png -quality 92 photo-92.jpg
  "$convert" photo.png -quality 70 photo-70.jpg
  "$convert" photo.png photo-gamma.png
  "$convert" photo.png photo.gif
fi

row "SVG band rounded to whole pixels"      re-encoded band-a.svg band-b.svg
# Qt draws this one with the same pixels: re-saved or re-encoded, not an edit.
row "SVG path closed on its first side"     unchanged  closed-a.svg closed-b.svg
row "SVG circle radius +0.02"               re-encoded circle-a.svg circle-b.svg
for size in 257 512 1000; do
  row "grey PNG ${size}px, one pixel white"    changed grey-$size-a.png grey-$size-b.png
  row "gradient PNG ${size}px, one pixel black" changed gradient-$size-a.png gradient-$size-b.png
done
row "gradient PNG 4000x3000, one pixel white" changed large-a.png large-b.png
row "grey LZW TIFF 1000px, one pixel white"   changed grey-a.tif grey-b.tif
row "24x24 icon, a sixth moved 8 units"       changed icon-a.png icon-b.png
echo "-- guards"
row "3x3 square on 640x480"                   changed square-a.png square-b.png
row "one pixel of a 4x4 icon"                 changed tiny-a.png tiny-b.png
row "band #dd0000 -> #ff0000"                 changed bands-a.png bands-b.png
row "band black -> #000001"                   re-encoded black-a.png black-b.png
row "PNG other compression level"             re-saved bands-a.png bands-a-level1.png
row "JPEG 92 -> 70"                           re-encoded photo-92.jpg photo-70.jpg
row "PNG gamma chunks"                        re-encoded photo.png photo-gamma.png
row "PNG reduced to a GIF's palette"          re-encoded photo.png photo.gif
exit $status
