#!/usr/bin/env bash
# What an SVG drawing shows decides its verdict, through the measuring harness: on 200 x 100
# drawings, a visible change inside a pattern, a filter, a marker, a symbol drawn through <use>, a
# blend mode, a clip path or a mask is an edit ("image.verdict.pixelStory"); a shape recoloured
# outside a clip path or a mask, which nobody can see, and the same drawing written otherwise are
# none. Prints one line per pair; exits 1 when a pair reads the other way.
#
#   bench/image/svg_features.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-svg-features.XXXXXX)}
mkdir -p "$data"
exec python3 - "$bench" "$data" <<'PY'
import base64, json, os, struct, subprocess, sys, zlib

bench, data = sys.argv[1], sys.argv[2]


def drawing(inside):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" '
            'height="100"><rect width="200" height="100" fill="#ffffff"/>' + inside + '</svg>\n')


def red_png():
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\xff\0\0" * 8 for _ in range(8))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


def pattern(colour):
    return ('<defs><pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><rect width="10" height="10" '
            'fill="%s"/></pattern></defs><rect x="20" y="20" width="160" height="60" fill="url(#p)"/>' % colour)


def picture_in_pattern(x):
    return ('<defs><pattern id="p" width="40" height="40" patternUnits="userSpaceOnUse"><image x="%d" y="4" width="16" '
            'height="16" xlink:href="%s"/></pattern></defs><rect width="200" height="100" fill="url(#p)"/>' % (x, red_png()))


def blurred(on):
    return ('<defs><filter id="b"><feGaussianBlur stdDeviation="6"/></filter></defs><rect x="60" y="20" width="80" '
            'height="60" fill="#003366"%s/>' % (' filter="url(#b)"' if on else ""))


def shadow(offset):
    return ('<defs><filter id="s" x="-50%%" y="-50%%" width="200%%" height="200%%"><feOffset in="SourceAlpha" dx="%d" '
            'dy="%d"/><feGaussianBlur stdDeviation="3"/><feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>'
            '</filter></defs><rect x="60" y="20" width="60" height="40" fill="#ffcc00" filter="url(#s)"/>' % (offset, offset))


def marker(colour):
    return ('<defs><marker id="m" markerWidth="10" markerHeight="10" refX="5" refY="5" markerUnits="userSpaceOnUse">'
            '<circle cx="5" cy="5" r="5" fill="%s"/></marker></defs><polyline points="20,80 100,20 180,80" fill="none" '
            'stroke="#444444" stroke-width="2" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>' % colour)


def symbol(colour):
    return ('<defs><symbol id="y" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="%s"/></symbol></defs>'
            '<use xlink:href="#y" x="70" y="20" width="60" height="60"/>' % colour)


def blend(mode):
    return ('<rect x="40" y="20" width="80" height="60" fill="#33aaff"/><rect x="80" y="30" width="80" height="60" '
            'fill="#ffaa33" style="mix-blend-mode:%s"/>' % mode)


def clipped(r, hidden="#00aa00"):
    return ('<defs><clipPath id="c"><circle cx="100" cy="50" r="%d"/></clipPath></defs><g clip-path="url(#c)"><rect '
            'x="50" y="0" width="100" height="100" fill="#cc0000"/><rect x="10" y="10" width="30" height="80" fill="%s"/>'
            '</g>' % (r, hidden))


def masked(shade, hidden="#00aa00"):
    return ('<defs><mask id="k" maskUnits="userSpaceOnUse" x="0" y="0" width="200" height="100"><rect x="60" y="10" '
            'width="80" height="80" fill="%s"/></mask></defs><g mask="url(#k)"><rect x="60" y="10" width="80" height="80" '
            'fill="#0033cc"/><rect x="10" y="10" width="30" height="80" fill="%s"/></g>' % (shade, hidden))


pairs = [
    ("a pattern fill recoloured", pattern("#cc0000"), pattern("#0000cc"), True),
    ("a picture inside a pattern moved", picture_in_pattern(4), picture_in_pattern(14), True),
    ("a blur filter removed", blurred(True), blurred(False), True),
    ("a drop shadow moved", shadow(4), shadow(10), True),
    ("a marker recoloured", marker("#cc0000"), marker("#0000cc"), True),
    ("a symbol used through <use> recoloured", symbol("#cc0000"), symbol("#0000cc"), True),
    ("mix-blend-mode multiply made normal", blend("multiply"), blend("normal"), True),
    ("a clip path's circle grown from r 20 to r 40", clipped(20), clipped(40), True),
    ("a mask turned from white to dark grey", masked("#ffffff"), masked("#333333"), True),
    ("a shape outside a clip path recoloured", clipped(20, "#00aa00"), clipped(20, "#aa00aa"), False),
    ("a shape outside a mask recoloured", masked("#ffffff", "#00aa00"), masked("#ffffff", "#aa00aa"), False),
    ("the same shapes written otherwise",
     '<rect x="20" y="20" width="60" height="40" fill="#ff0000"/><circle cx="140" cy="50" r="30" fill="#0000ff"/>',
     '<path d="M20 20h60v40H20z" style="fill:red"/><g transform="translate(140 50)"><ellipse rx="30" ry="30" '
     'style="fill:rgb(0,0,255)"/></g>', False),
]
wrong = 0
for number, (name, before, after, edit) in enumerate(pairs):
    a = os.path.join(data, "%02d-a.svg" % number)
    b = os.path.join(data, "%02d-b.svg" % number)
    for path, inside in ((a, before), (b, after)):
        with open(path, "w") as f:
            f.write(drawing(inside))
    run = subprocess.run([bench, a, b], capture_output=True, text=True)
    try:
        verdict = json.loads(run.stdout)
        key, headline = verdict["headlineKey"], verdict["headline"]
    except (ValueError, KeyError):
        key, headline = "error", (run.stderr.strip().splitlines() or ["no output"])[-1]
    ok = (key == "image.verdict.pixelStory") == edit and key != "error"
    wrong += not ok
    print("%-5s %-46s %s" % ("ok" if ok else "WRONG", name, headline))
sys.exit(1 if wrong else 0)
PY
