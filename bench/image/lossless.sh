#!/usr/bin/env bash
# Pairs of pictures stored without loss whose colours are read alike, through the measuring
# harness: what a person can see decides. Drawings whose edges moved by hundredths of a pixel (a
# band rounded to whole pixels, a path closed on itself, a circle's radius, a stroked path closed a
# tenth from its start) and pictures with a few scattered pixels rounded otherwise look unchanged;
# one pixel turned white or black on a grey or gradient picture of 257 pixels up to 4000 x 3000, and
# a small icon whose outline moved by 8 units of CIE76, are edits. Then the guards: small edits
# (one pixel of an icon, a dot, a line, a shape moved by a pixel, a wider stroke) stay edits, and
# re-saves, re-encodes and colours that may move without an edit keep their verdicts. Lines and dots
# moved sideways by half a pixel or more, a line recoloured amid re-export noise or along the
# picture's border, and one pixel of a fine colour gradient are edits too; moved by a tenth or a
# sixth of a pixel they look unchanged. A feature is judged by how far it moved (moved_features.py
# beside this script): a line's end a pixel longer, a line anti-aliased at any phase or a dot moved
# by half a pixel, a shape of middle contrast moved a whole pixel are edits; a tenth or a sixth of a
# pixel, at any phase or slant, is not. Prints one line per case, the expected story and the
# headline; exits 1 when a headline is not the expected one. Run it with two harness builds to see
# the cases before and after a mend.
#
#   bench/image/lossless.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-lossless}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/headline_rows.sh"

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


def png_rgba(width, height, at):
    """An 8-bit RGBA PNG (straight alpha); `at` gives an (r, g, b, a) of (x, y)."""
    import struct, zlib
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(bytes(at(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def nearest(old, units, vary):
    """The colour vary(old, k), k = 1...79, whose distance from `old` is nearest `units`."""
    return min((vary(old, k) for k in range(1, 80)), key=lambda c: abs(lab_distance(old, c) - units))


# Edges moved by a fraction of a pixel, pixels an encoder rounded otherwise: a 72-pixel face whose
# mouth, a stroked path, ends a tenth from its start before it is closed; a 64-pixel disc with a
# soft edge whose 5 scattered pixels moved by 7.5 units, or with a dark pixel of opacity 239 -> 255.
def face(d):
    return svg('<circle cx="36" cy="36" r="33" fill="#ffcc4d"/><path d="%s" fill="none" stroke="#664500" '
               'stroke-width="3" stroke-linejoin="round" stroke-linecap="round"/>' % d, 72, 72).replace(
                   '<rect width="72" height="72" fill="#ffffff"/>', "")
write("mouth-a.svg", face("M20 20L52 24L36 54L20.06 20.07Z"))
write("mouth-b.svg", face("M20 20L52 24L36 54Z"))


def disc(colour, own=None):
    def at(x, y):
        if own and (x, y) in own:
            return own[(x, y)]
        cover = max(0.0, min(1.0, 30.5 - ((x - 31.5) ** 2 + (y - 31.5) ** 2) ** 0.5))
        return colour + (round(255 * cover),) if cover > 0 else (0, 0, 0, 0)
    return at


yellow = (255, 204, 77)
moved = nearest(yellow, 7.5, lambda c, k: (c[0], c[1] - k, c[2]))
print("scattered pixels: %.2f units" % lab_distance(yellow, moved))
write("scatter-a.png", png_rgba(64, 64, disc(yellow)))
write("scatter-b.png", png_rgba(64, 64, disc(yellow, {p: moved + (255,) for p in ((20, 32), (40, 14), (32, 32), (44, 44), (24, 50))})))
write("opacity-a.png", png_rgba(64, 64, disc((60, 60, 60), {(20, 30): (60, 60, 60, 239)})))
write("opacity-b.png", png_rgba(64, 64, disc((60, 60, 60))))

# Guards: one pixel of a 16-pixel icon; a quarter of a 48-pixel icon moved by 8.7 units; a 4 x 4
# dot 12 units darker on a flat area; a one-pixel line moved by 9 units; a shape moved by one whole
# pixel; a stroke made half again as wide.
icon16 = lambda x, y: (48, 96, 192) if 2 <= x < 14 and 2 <= y < 14 else (250, 250, 250)
write("icon16-a.png", png(16, 16, icon16))
write("icon16-b.png", png(16, 16, lambda x, y: (255, 148, 49) if (x, y) == (7, 9) else icon16(x, y)))
steel = (70, 130, 180)
quarter = nearest(steel, 8.7, lambda c, k: (c[0] + k, c[1], c[2]))
print("quarter: %.2f units" % lab_distance(steel, quarter))
icon48 = lambda c: (lambda x, y: ((c if x < 24 and y < 24 else steel) if 4 <= x < 44 and 4 <= y < 44 else (255, 255, 255)))
write("quarter-a.png", png(48, 48, icon48(steel)))
write("quarter-b.png", png(48, 48, icon48(quarter)))
flat = (200, 200, 200)
dot = nearest(flat, 12, lambda c, k: (c[0] - k,) * 3)
print("dot: %.2f units" % lab_distance(flat, dot))
write("dot-a.png", png(64, 64, flat))
write("dot-b.png", png(64, 64, lambda x, y: dot if 30 <= x < 34 and 20 <= y < 24 else flat))
ink = (40, 40, 40)
inked = nearest(ink, 9, lambda c, k: (c[0], c[1], c[2] + k))
print("line: %.2f units" % lab_distance(ink, inked))
line = lambda c: (lambda x, y: c if y == 20 and 8 <= x < 56 else (245, 245, 245))
write("line-a.png", png(64, 64, line(ink)))
write("line-b.png", png(64, 64, line(inked)))
shape = lambda dx: svg('<circle cx="%s" cy="12.3" r="7.2" fill="#2f6fd0"/>' % (12.2 + dx), 24, 24)
write("shape-a.svg", shape(0))
write("shape-b.svg", shape(1))
stroke = lambda w: svg('<path d="M6 6h12v12h-12z M9 9l6 6" fill="none" stroke="#222" stroke-width="%s" '
                       'stroke-linecap="round" stroke-linejoin="round"/>' % w, 24, 24)
write("stroke-a.svg", stroke(2))
write("stroke-b.svg", stroke(3))

# Flags whose new release rounded every coordinate to one decimal: band edges and a triangle's sides
# move by about 0.03, and where the triangle meets a band's edge two moving edges meet.
flag = lambda top, apex, middle: svg(
    '<path d="M0 0H640V%sH0z" fill="#d7141a"/><path d="M0 %sH640V480H0z" fill="#11457e"/>'
    '<path d="M0 0L%s %sL0 480z" fill="#ffffff"/><path d="M%s 0H%sV480H%sz" fill="#f1bf00" fill-opacity="0.5"/>'
    % (top, top, apex, top, middle[0], middle[1], middle[0]), 640, 480)
write("flag-a.svg", flag("240.03", "277.13", ("426.67", "440.04")))
write("flag-b.svg", flag("240", "277.1", ("426.7", "440")))
# A band whose edge runs from one border of the picture to the other, moved by a tenth of a pixel,
# and a band that lies along a border with its edge a tenth further in.
write("border-a.svg", svg('<path d="M100.3 0H200V200H100.3z" fill="#0055a4"/>'))
write("border-b.svg", svg('<path d="M100.4 0H200V200H100.4z" fill="#0055a4"/>'))
write("along-a.svg", svg('<path d="M0 0.3H300V60H0z" fill="#0055a4"/>'))
write("along-b.svg", svg('<path d="M0 0.4H300V60H0z" fill="#0055a4"/>'))
# A thin stroked outline whose subpaths lost their closing z: the corners where they began lose
# their join.
outline = lambda z: svg('<path d="M100.3 100.3h200v150h-200V100.3%s M400.2 120.6l100 0l-50 90L400.2 120.6%s" fill="none" '
                        'stroke="#333" stroke-width="0.6"/>' % (z, z), 640, 480)
write("unclosed-a.svg", outline("z"))
write("unclosed-b.svg", outline(""))
# A 64-pixel emoji with a grey highlight, three adjacent pixels of which are tinted by 7.5 units.
highlight = (200, 200, 205)
tint = nearest(highlight, 7.5, lambda c, k: (c[0] + k, c[1], c[2]))
print("highlight tint: %.2f units" % lab_distance(highlight, tint))
def emoji(own):
    def at(x, y):
        if (x, y) in own:
            return own[(x, y)]
        if 20 <= x < 30 and 14 <= y < 20:
            return highlight
        return (255, 204, 77) if (x - 31.5) ** 2 + (y - 31.5) ** 2 <= 900 else (255, 255, 255)
    return at
write("tint-a.png", png(64, 64, emoji({})))
write("tint-b.png", png(64, 64, emoji({(24, 16): tint, (25, 16): tint, (26, 16): tint})))

# Guards: a disc whose edge is blurred over a few pixels moved by one whole pixel; a 24-pixel line
# icon whose two chevrons are drawn a quarter taller.
import math
def soft(dx, blur):
    def at(x, y):
        d = math.hypot(x + 0.5 - 64 - dx, y + 0.5 - 64) - 36
        cover = 0.5 * math.erfc(d / (blur * math.sqrt(2)))
        return tuple(round(255 - (255 - c) * cover) for c in (40, 90, 170))
    return at
for blur in (2, 4):
    write("soft%d-a.png" % blur, png(128, 128, soft(0, blur)))
    write("soft%d-b.png" % blur, png(128, 128, soft(1, blur)))
chevrons = lambda h: ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" '
                      'stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
                      '<path d="M7 %s l5 %s l5 -%s"/><path d="M7 %s l5 %s l5 -%s"/></svg>\n'
                      % (9.5 - h / 2 - 3, h, h, 9.5 - h / 2 + 3, h, h))
write("chevrons-a.svg", chevrons(5))
write("chevrons-b.svg", chevrons(6.25))

# A red band whose edge lies on the picture's border moved by a tenth of a pixel, at 640 x 480,
# 100 x 70 and 24 x 24, from the top, the left and the bottom border; and a white star on blue
# whose one inner corner moved by 0.11 pixel.
band = lambda w, h, attrs: svg('<rect %s fill="#c8102e"/>' % attrs, w, h)
for w, h in ((640, 480), (100, 70), (24, 24)):
    cut = h // 3
    write("edge-top-%d-a.svg" % w, band(w, h, 'x="0" y="0.1" width="%d" height="%d"' % (w, cut)))
    write("edge-top-%d-b.svg" % w, band(w, h, 'x="0" y="0" width="%d" height="%d"' % (w, cut)))
    write("edge-left-%d-a.svg" % w, band(w, h, 'x="0.1" y="0" width="%d" height="%d"' % (w // 3, h)))
    write("edge-left-%d-b.svg" % w, band(w, h, 'x="0" y="0" width="%d" height="%d"' % (w // 3, h)))
    write("edge-bottom-%d-a.svg" % w, band(w, h, 'x="0" y="%d" width="%d" height="%s"' % (h - cut, w, cut - 0.1)))
    write("edge-bottom-%d-b.svg" % w, band(w, h, 'x="0" y="%d" width="%d" height="%d"' % (h - cut, w, cut)))
star = lambda corner: ('<svg xmlns="http://www.w3.org/2000/svg" width="320" height="120"><rect width="320" height="120" '
                       'fill="#0000d6"/><polygon fill="#fff" points="246.131,8.5538 257.246,40.8431 293.312,40.8188 '
                       '264.115,60.7444 275.287,93.0187 246.126,73.0453 216.964,93.0141 %s 198.949,40.8094 '
                       '235.014,40.8431"/></svg>\n' % corner)
write("star-a.svg", star("228.141,60.7444"))
write("star-b.svg", star("228.094,60.8438"))

# A line icon whose two chevrons' round-capped ends each move by half a pixel.
chevron = lambda d1, d2: ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" '
                          'stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
                          '<path d="%s"/><path d="%s"/></svg>\n' % (d1, d2))
write("half-a.svg", chevron("m10 10-2 2 2 2", "m14 10 2 2-2 2"))
write("half-b.svg", chevron("M10 9.5 8 12l2 2.5", "m14 9.5 2 2.5-2 2.5"))

# A palette PNG against an RGBA one of the same picture: one pixel's red 97 -> 100, and (with a
# transparent palette entry) one opacity 255 -> 252; and a quarter of it recoloured, whose share is
# read as from an RGB Before.
def png_palette(width, height, at):
    """An 8-bit palette PNG, with a tRNS chunk when a colour is not opaque; `at` gives an (r, g, b, a)."""
    import struct, zlib
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    colours = sorted({at(x, y) for y in range(height) for x in range(width)})
    index = {c: i for i, c in enumerate(colours)}
    rows = b"".join(b"\0" + bytes(index[at(x, y)] for x in range(width)) for y in range(height))
    trns = bytes(c[3] for c in colours)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", b"".join(bytes(c[:3]) for c in colours)) +
            (chunk(b"tRNS", trns) if any(a != 255 for a in trns) else b"") +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


tile = lambda x, y: (97, 140, 200, 255) if (x // 4 + y // 4) % 2 else (230, 230, 230, 255)
write("palette-a.png", png_palette(16, 16, tile))
write("palette-rgba-b.png", png_rgba(16, 16, lambda x, y: (100, 140, 200, 255) if (x, y) == (5, 0) else tile(x, y)))
seen = lambda x, y: (20, 60, 160, 255) if (x - 8) ** 2 + (y - 8) ** 2 < 20 else (0, 0, 0, 0)
write("palette-alpha-a.png", png_palette(16, 16, seen))
write("palette-alpha-b.png", png_rgba(16, 16, lambda x, y: (20, 60, 160, 252) if (x, y) == (8, 8) else seen(x, y)))
quartered = lambda x, y: (200, 40, 40, 255) if 8 <= x < 32 and 8 <= y < 32 else tile(x, y)
write("quarter-palette-a.png", png_palette(64, 64, quartered))
write("quarter-rgb-a.png", png(64, 64, lambda x, y: quartered(x, y)[:3]))
write("quarter-rgba-b.png", png_rgba(64, 64, lambda x, y: (40, 160, 40, 255) if 8 <= x < 32 and 8 <= y < 32 else tile(x, y)))
# Lines and lone pixels a person sees at the picture's own size: a line one pixel (or two) wide,
# horizontal, vertical or diagonal, and a ring, recoloured by 9 to 18 units on flat grey or on
# white; a light grey pixel turned white, and lone pixels moved by 10.4 to 12 units (beyond twice
# the limits); one pixel of a smooth colour picture, 40 x 3 and 1 x 3, moved by 18 units.
import math as _m
def on(background, inside, colour):
    return lambda x, y: colour if inside(x, y) else background
grey128 = (128, 128, 128)
lines = {
    "h1": lambda x, y: y == 100 and 20 <= x < 180,
    "v1": lambda x, y: x == 100 and 20 <= y < 180,
    "h2": lambda x, y: y in (100, 101) and 20 <= x < 180,
    "d1": lambda x, y: x == y and 20 <= x < 180,
    "ring": lambda x, y: abs(_m.hypot(x - 100, y - 100) - 60) < 0.5,
}
write("lines-grey-a.png", png(200, 200, grey128))
for units in (9, 12, 18):
    lighter = nearest(grey128, units, lambda c, k: (c[0] + k,) * 3)
    for name, inside in lines.items():
        write("line-%s-%d-b.png" % (name, units), png(200, 200, on(grey128, inside, lighter)))
white = (255, 255, 255)
for units in (9, 12.9, 18):
    grey60 = (60, 60, 60)
    turned = nearest(grey60, units, lambda c, k: (c[0] + k,) * 3)
    for name, inside in lines.items():
        write("white-%s-%s-a.png" % (name, units), png(200, 200, on(white, inside, grey60)))
        write("white-%s-%s-b.png" % (name, units), png(200, 200, on(white, inside, turned)))
stroke1 = lambda c: svg('<path d="M20 100.5H180" stroke="%s" stroke-width="1" fill="none"/>' % c, 200, 200).replace(
    'fill="#ffffff"', 'fill="#808080"', 1)
write("stroke1-a.svg", stroke1("#808080"))
write("stroke1-b.svg", stroke1("#989898"))
grey225 = (225, 225, 225)
write("lone-225-a.png", png(64, 64, grey225))
write("lone-225-b.png", png(64, 64, on(grey225, lambda x, y: (x, y) == (31, 17), white)))
for units in (10.4, 11, 12):
    for base in ((128, 128, 128), (200, 200, 200), (60, 90, 160)):
        lone = nearest(base, units, lambda c, k: (min(255, c[0] + k), c[1], c[2]))
        tag = "%s-%d" % (units, base[0])
        write("lone-%s-a.png" % tag, png(64, 64, base))
        write("lone-%s-b.png" % tag, png(64, 64, on(base, lambda x, y: (x, y) == (40, 9), lone)))
smooth = lambda x, y: (150 + (x * 3 + y * 5) % 17, 129, 107)
for width in (40, 1):
    write("smooth-%d-a.png" % width, png(width, 3, lambda x, y: (158, 129, 107) if (x, y) == (width // 2, 1) else smooth(x, y)))
    write("smooth-%d-b.png" % width, png(width, 3, lambda x, y: (198, 129, 107) if (x, y) == (width // 2, 1) else smooth(x, y)))

# Lines and dots moved sideways. A line 1 px wide and 140 px long on grey 128 or on white, in
# colours of several contrasts: sharp at x = 100 and moved to 101, or drawn with its left edge at
# 100.3 and moved to 100.4 (1/10 px), 100.47 (about 1/6), 100.8 (1/2) and 101.3 (1 px). A pixel
# the line covers in part takes the line's share of it, blended on the sRGB bytes.
from pictures import blend, cover
moved_colours = {
    "grey": ((128, 128, 128), {"red": (200, 30, 30), "purple": (128, 40, 160), "blue": (40, 60, 200),
                               "green": (20, 140, 60), "black": (0, 0, 0)}),
    "white": ((255, 255, 255), {"green": (20, 140, 60), "black": (0, 0, 0), "grey": (128, 128, 128),
                                "lightblue": (120, 170, 230)}),
}
at_x = ("100", "101", "100.3", "100.4", "100.47", "100.8", "101.3")


def vertical(background, colour, left, across=1, top=30, long=140):
    """A line `across` px wide with its left edge at `left`, from row `top` down `long` rows."""
    return lambda x, y: blend(background, colour, cover(left, left + across, x)) if top <= y < top + long else background


for ground, (background, colours) in moved_colours.items():
    for name, colour in colours.items():
        for left in at_x:
            write("vline-%s-%s-%s.png" % (ground, name, left), png(200, 200, vertical(background, colour, float(left))))
red = moved_colours["grey"][1]["red"]
for left in at_x:
    across = vertical(grey128, red, float(left))
    write("hline-grey-red-%s.png" % left, png(200, 200, lambda x, y: across(y, x)))
# Dots 2 x 2 on grey 128: sharp at x = 100 moved to 101, and drawn from 100.3 moved to 100.8.
for name, colour in moved_colours["grey"][1].items():
    for left in ("100", "101", "100.3", "100.8"):
        write("dot2-%s-%s.png" % (name, left), png(200, 200, vertical(grey128, colour, float(left), 2, 100, 2)))
# A black SVG stroke 1 px wide on grey moved by one pixel; a 48-px line icon, a house of three
# strokes 2 wide on grey, moved by half and by a tenth of a pixel.
vstroke = lambda x: svg('<path d="M%s 30V170" stroke="#000000" stroke-width="1" fill="none"/>' % x, 200, 200).replace(
    'fill="#ffffff"', 'fill="#808080"', 1)
write("vstroke-a.svg", vstroke("100.5"))
write("vstroke-b.svg", vstroke("101.5"))
house = lambda dx: ('<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">'
                    '<rect width="48" height="48" fill="#808080"/><g transform="translate(%s 0)" fill="none" '
                    'stroke="#1e1e1e" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
                    '<path d="M8 22 24 9l16 13"/><path d="M12 19v20h24V19"/><path d="M20 39V28h8v11"/></g></svg>\n' % dx)
for dx in ("0", "0.5", "0.1"):
    write("house-%s.svg" % dx, house(dx))

# Amid re-export noise: grey 128 with every channel moved by -3 to +3 levels (seeded), alone and
# with a diagonal line 1 px wide lightened by 16, 18 and 20 units (16.03, 17.88, 20.10), or two
# pixels corner to corner lightened by 24 units (24.12); the lightened pixels carry no noise.
import random
shake = random.Random(11)
noise = [[tuple(128 + shake.randint(-3, 3) for _ in range(3)) for x in range(200)] for y in range(200)]
noisy = lambda own: (lambda x, y: own(x, y) or noise[y][x])
write("noise-a.png", png(200, 200, grey128))
write("noise-b.png", png(200, 200, noisy(lambda x, y: None)))
for units in (16, 18, 20):
    lighter = nearest(grey128, units, lambda c, k: (c[0] + k,) * 3)
    print("diagonal amid noise: %.2f units" % lab_distance(grey128, lighter))
    write("noise-d1-%d-b.png" % units, png(200, 200, noisy(lambda x, y: lighter if x == y and 30 <= x < 170 else None)))
lighter = nearest(grey128, 24, lambda c, k: (c[0] + k,) * 3)
print("two pixels amid noise: %.2f units" % lab_distance(grey128, lighter))
write("noise-pair-b.png", png(200, 200, noisy(lambda x, y: lighter if (x, y) in ((100, 100), (101, 101)) else None)))

# Lines along the picture's border: grey 100 in the top row on grey 128 (across the whole row, or
# 140 px of it) turned 131, 12.38 units, all but gone; grey 60 in the last column on white
# lightened by 12 and 15 units (12.09, 15.00).
top_line = lambda c, first, last: (lambda x, y: c if y == 0 and first <= x < last else grey128)
for first, last in ((0, 200), (30, 170)):
    write("top-%d-a.png" % (last - first), png(200, 200, top_line((100, 100, 100), first, last)))
    write("top-%d-b.png" % (last - first), png(200, 200, top_line((131, 131, 131), first, last)))
grey60 = (60, 60, 60)
for units in (12, 15):
    turned = nearest(grey60, units, lambda c, k: (c[0] + k,) * 3)
    print("last column: %.2f units" % lab_distance(grey60, turned))
    write("last-%d-a.png" % units, png(200, 200, on(white, lambda x, y: x == 199, grey60)))
    write("last-%d-b.png" % units, png(200, 200, on(white, lambda x, y: x == 199, turned)))
# A band whose edge lies on the right border moved by a tenth of a pixel.
for w, h in ((640, 480), (100, 70), (24, 24)):
    write("edge-right-%d-a.svg" % w, band(w, h, 'x="%d" y="0" width="%s" height="%d"' % (w - w // 3, w // 3 - 0.1, h)))
    write("edge-right-%d-b.svg" % w, band(w, h, 'x="%d" y="0" width="%d" height="%d"' % (w - w // 3, w // 3, h)))

# Colour gradients 8, 12 and 16 px across, red and green rising to the right and blue downwards,
# 2.63 to 3.13 units between neighbours either way; one pixel, in the middle or in the last corner,
# given more green by 11 and 12 units.
ramp = lambda x, y: (60 + 6 * x, 110 + 4 * x, 100 + 5 * y)
steps = [lab_distance(ramp(x, y), ramp(x + dx, y + dy)) for x in range(15) for y in range(15) for dx, dy in ((1, 0), (0, 1))]
print("gradient neighbours: %.2f to %.2f units" % (min(steps), max(steps)))
for size in (8, 12, 16):
    write("ramp-%d-a.png" % size, png(size, size, ramp))
    for units in (11, 12):
        for where, spot in (("middle", (size // 2, size // 2)), ("corner", (size - 1, size - 1))):
            moved = nearest(ramp(*spot), units, lambda c, k: (c[0], c[1] + k, c[2]))
            write("ramp-%d-%s-%d-b.png" % (size, where, units),
                  png(size, size, lambda x, y: moved if (x, y) == spot else ramp(x, y)))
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
row "72px face, stroke closed a tenth off"    re-encoded mouth-a.svg mouth-b.svg
row "64px disc, 5 scattered pixels moved"     re-encoded scatter-a.png scatter-b.png
row "64px disc, one opacity 239 -> 255"       re-encoded opacity-a.png opacity-b.png
row "flag rounded to one decimal"           re-encoded flag-a.svg flag-b.svg
row "band from border to border, 0.1 px"      re-encoded border-a.svg border-b.svg
row "band along a border, 0.1 px"             re-encoded along-a.svg along-b.svg
# Qt joins a subpath that ends where it starts as one closed: the same pixels, or nearly.
row "thin outline lost its closing z"         unchanged  unclosed-a.svg unclosed-b.svg
row "64px emoji, 3 highlight pixels tinted"   re-encoded tint-a.png tint-b.png
for size in 640 100 24; do
  for side in top left bottom; do
    row "band at the $side border, ${size}px, 0.1 px"  re-encoded edge-$side-$size-a.svg edge-$side-$size-b.svg
  done
done
row "star's inner corner moved 0.11 px"       re-encoded star-a.svg star-b.svg
row "palette -> RGBA, one pixel 3 levels"     re-encoded palette-a.png palette-rgba-b.png
row "palette -> RGBA, one opacity 255 -> 252" re-encoded palette-alpha-a.png palette-alpha-b.png
echo "-- lines and lone pixels"
for units in 9 12 18; do
  for name in h1 v1 h2 d1 ring; do
    row "line $name on grey, $units units"        changed lines-grey-a.png line-$name-$units-b.png
  done
done
for units in 9 12.9 18; do
  for name in h1 v1 h2 d1 ring; do
    row "grey-60 line $name on white, $units u"   changed white-$name-$units-a.png white-$name-$units-b.png
  done
done
row "1-px SVG stroke #808080 -> #989898"      changed stroke1-a.svg stroke1-b.svg
row "grey 225 pixel turned white"             changed lone-225-a.png lone-225-b.png
for units in 10.4 11 12; do
  for base in 128 200 60; do
    row "lone pixel on $base, $units units"      changed lone-$units-$base-a.png lone-$units-$base-b.png
  done
done
row "smooth 40x3, one pixel 18 units"         changed smooth-40-a.png smooth-40-b.png
row "smooth 1x3, one pixel 18 units"          changed smooth-1-a.png smooth-1-b.png
echo "-- lines and dots moved sideways, lines amid noise and along the border, a colour gradient"
# Whole pixels and halves are edits; a tenth or a sixth of a pixel is not.
moves="100:101:changed:1px_sharp 100.3:100.4:re-encoded:1/10px 100.3:100.47:re-encoded:1/6px 100.3:100.8:changed:1/2px 100.3:101.3:changed:1px"
for pair in grey:red grey:purple grey:blue grey:green grey:black white:green white:black white:grey white:lightblue; do
  ground=${pair%%:*} name=${pair#*:}
  for move in $moves; do
    IFS=: read -r from to expected label <<<"$move"
    row "$name line on $ground moved ${label//_/ }" $expected vline-$ground-$name-$from.png vline-$ground-$name-$to.png
  done
done
for move in $moves; do
  IFS=: read -r from to expected label <<<"$move"
  row "red row on grey moved ${label//_/ }"   $expected hline-grey-red-$from.png hline-grey-red-$to.png
done
for name in red purple blue green black; do
  row "2x2 $name dot on grey moved 1 px"     changed dot2-$name-100.png dot2-$name-101.png
  row "2x2 $name dot on grey moved 1/2 px"   changed dot2-$name-100.3.png dot2-$name-100.8.png
done
row "1-px SVG stroke moved one pixel"         changed vstroke-a.svg vstroke-b.svg
row "48px line icon moved 1/2 px"             changed house-0.svg house-0.5.svg
row "48px line icon moved 1/10 px"            re-encoded house-0.svg house-0.1.svg
row "grey 128, noise of 3 levels"             re-encoded noise-a.png noise-b.png
for units in 16 18 20; do
  row "noise, diagonal line $units units"       changed noise-a.png noise-d1-$units-b.png
done
row "noise, two pixels corner to corner 24u"  changed noise-a.png noise-pair-b.png
row "top-row line 100 -> 131 on grey 128"     changed top-200-a.png top-200-b.png
row "140px top-row line 100 -> 131 on grey"   changed top-140-a.png top-140-b.png
for units in 12 15; do
  row "grey-60 last column on white, $units u"  changed last-$units-a.png last-$units-b.png
done
for size in 640 100 24; do
  row "band at the right border, ${size}px, 0.1 px" re-encoded edge-right-$size-a.svg edge-right-$size-b.svg
done
for size in 8 12 16; do
  for units in 11 12; do
    for where in middle corner; do
      row "${size}px gradient, $where pixel $units u"  changed ramp-$size-a.png ramp-$size-$where-$units-b.png
    done
  done
done
echo "-- features measured by how far they moved: line ends, lines at every phase, dots, slants, shapes"
python3 "$here/moved_features.py" >/dev/null || exit 2
while read -r name expected; do
  row "$name" "$expected" "$name-a.png" "$name-b.png"
done <moved-rows.txt
echo "-- guards"
row "one pixel of a 16x16 icon"               changed icon16-a.png icon16-b.png
row "quarter of a 48px icon, 8.7 units"       changed quarter-a.png quarter-b.png
row "4x4 dot 12 units darker"                 changed dot-a.png dot-b.png
row "one-pixel line moved 9 units"            changed line-a.png line-b.png
row "SVG shape moved by one pixel"            changed shape-a.svg shape-b.svg
row "SVG stroke 2 -> 3 units wide"            changed stroke-a.svg stroke-b.svg
row "disc blurred 2 px moved one pixel"       changed soft2-a.png soft2-b.png
row "disc blurred 4 px moved one pixel"       changed soft4-a.png soft4-b.png
row "24px chevrons a quarter taller"          changed chevrons-a.svg chevrons-b.svg
row "24px chevrons half a pixel longer"      changed half-a.svg half-b.svg
row "palette -> RGBA, a quarter recoloured"   changed quarter-palette-a.png quarter-rgba-b.png
row "RGB -> RGBA, a quarter recoloured"       changed quarter-rgb-a.png quarter-rgba-b.png
row "3x3 square on 640x480"                   changed square-a.png square-b.png
row "one pixel of a 4x4 icon"                 changed tiny-a.png tiny-b.png
row "band #dd0000 -> #ff0000"                 changed bands-a.png bands-b.png
row "band black -> #000001"                   re-encoded black-a.png black-b.png
row "PNG other compression level"             re-saved bands-a.png bands-a-level1.png
row "JPEG 92 -> 70"                           re-encoded photo-92.jpg photo-70.jpg
row "PNG gamma chunks"                        re-encoded photo.png photo-gamma.png
row "PNG reduced to a GIF's palette"          re-encoded photo.png photo.gif
exit $status
