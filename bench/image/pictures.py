"""Small pictures made in code for the image checks: PNG files of flat colours, SVG drawings that
hold other pictures, and three flat bands (black, a middle colour, #ffce00) as a drawing or as pixels;
the colour of a pixel a shape covers in part; and the CIE76 distance of two colours.

    from pictures import png, drawing, image, inline, lab_distance, cover, blend
    open("red.png", "wb").write(png(8, 8, (255, 0, 0)))
    open("a.svg", "w").write(drawing(image(inline("image/png", png(8, 8, (0, 255, 0))))))
"""
import base64
import struct
import zlib


def write(path, data):
    """Writes `data`, text or bytes, to the file `path`."""
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def png(width, height, colour, level=9):
    """An 8-bit RGB PNG without colour chunks; `colour` is an (r, g, b), or a function of (x, y) giving one."""
    at = colour if callable(colour) else (lambda x, y: colour)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(bytes(at(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))


def drawing(inside="", prologue=""):
    """A 64 x 48 drawing on a blue background; `inside` is drawn over it, `prologue` stands before it."""
    return (prologue + '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="64" height="48"><rect width="64" height="48" fill="#3366cc"/>' + inside + "</svg>\n")


def image(href, attribute="xlink:href"):
    """An <image> over the whole drawing, naming `href` in `attribute` (SVG 2 writes a plain "href")."""
    return '<image width="64" height="48" ' + attribute + '="' + href + '"/>'


def inherited_gradient(colour, attribute="href"):
    """A rectangle over the whole drawing filled by a gradient that inherits its stops, of `colour`
    (an "#rrggbb"), from another through `attribute`."""
    stop = '<stop offset="%s" stop-color="' + colour + '"/>'
    return ('<defs><linearGradient id="g0">' + stop % 0 + stop % 1 + '</linearGradient><linearGradient id="g1" ' +
            attribute + '="#g0"/></defs><rect width="64" height="48" fill="url(#g1)"/>')


def inline(kind, content):
    """A base64 data: address of `content` (text or bytes) declared as `kind`."""
    data = content.encode() if isinstance(content, str) else content
    return "data:" + kind + ";base64," + base64.b64encode(data).decode()


def bands_svg(middle, across=True, space=""):
    """The bands over 640 x 480 as an SVG drawing, one above the other (`across`) or side by side;
    `middle` is an "#rrggbb", and `space` stands between the elements."""
    size, at = ('width="640" height="160"', 'y="160"') if across else ('width="214" height="480"', 'x="214"')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">' + space +
            '<rect width="640" height="480" fill="#ffce00"/>' + space + '<rect %s fill="#000000"/>' % size + space +
            '<rect %s %s fill="%s"/>' % (size, at, middle) + space + "</svg>\n")


def bands(middle, height):
    """The bands one above the other as a colour of (x, y), for png() or any picture `height` high;
    `middle` is an (r, g, b)."""
    return lambda x, y: ((0, 0, 0), middle, (0xFF, 0xCE, 0x00))[min(2, y * 3 // height)]


def cover(lo, hi, i):
    """How much of the pixel from i to i + 1 the span from `lo` to `hi` covers, 0 to 1."""
    return max(0.0, min(hi, i + 1) - max(lo, i))


def blend(background, colour, share):
    """`colour` over `background` covering `share` of a pixel, weighted on the sRGB bytes as a simple
    rasteriser blends them (not in linear light), rounded to bytes."""
    return tuple(round(b + (c - b) * share) for b, c in zip(background, colour))


def lab(colour):
    """The CIE L*a*b* colour (D65) of an sRGB (r, g, b) of bytes."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    delta = 6.0 / 29.0

    def f(t):
        return t ** (1.0 / 3.0) if t > delta ** 3 else t / (3 * delta * delta) + 4.0 / 29.0
    fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047)
    fy = f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b)
    fz = f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def lab_distance(x, y):
    """CIE76: the Euclidean distance of two sRGB (r, g, b) colours in L*a*b*."""
    return sum((p - q) ** 2 for p, q in zip(lab(x), lab(y))) ** 0.5
