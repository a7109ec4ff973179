#!/usr/bin/env python3
"""Writes the hostile PDFs of the PDF bounds benchmark, and a plain one-page PDF to compare them with.

    hostile.py DIR

DIR/plain.pdf        one page of text
DIR/q-million.pdf    one page of 1 000 000 "q" operators (saved graphics states, never restored)
DIR/spaces.pdf       a content stream deflated twice that inflates to 4 GiB of spaces
DIR/forms.pdf        form XObjects nested 10 deep, each drawing the one below 10 times
DIR/fine-pattern.pdf a tiling pattern with a 0.001-point cell over the page
DIR/self-pattern.pdf a tiling pattern whose cell paints itself with the same pattern
DIR/ccitt.pdf        a 60000 x 60000 one-bit CCITT picture
DIR/huge-image.pdf   a 100000 x 100000 picture of a few kilobytes
DIR/blank-100k.pdf   100 000 blank pages
DIR/fine-hatch.pdf   a 2-point hatch pattern over a 300-point square (a real page, to stay readable)
DIR/fine-pattern-text.pdf   the 0.001-point pattern under a line of text
DIR/self-pattern-fine.pdf   a 0.0001-point pattern whose cell paints itself, under a line of text
DIR/pattern-next-stream.pdf the 0.001-point pattern set in one content stream, filled in the next
DIR/pattern-in-form.pdf     the 0.001-point pattern set, then filled by a form that keeps the colour
DIR/mesh-100k.pdf    a type-4 triangle mesh of 100 KB of noise
DIR/mesh-1m.pdf      the same of 1 MB
DIR/mesh-3m.pdf      the same of 3 MB
DIR/patch-mesh-1m.pdf a type-6 patch mesh of 1 MB of noise
DIR/smooth-mesh.pdf  a smooth 300 x 300 lattice mesh (a real gradient, to stay readable)
"""
import os
import sys
import zlib


def stream(dictionary, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return (f"<< {dictionary} /Length {len(data)} >>\nstream\n").encode("latin-1") + data + b"\nendstream"


def write(path, objects):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, obj in enumerate(objects, 1):
        if isinstance(obj, str):
            obj = obj.encode("latin-1")
        offsets.append(len(out))
        out += f"{i} 0 obj\n".encode() + obj + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def one_page(path, content, resources="<< >>", extra=(), content_filter=None, more_content=()):
    content_dict = f"/Filter {content_filter}" if content_filter else ""
    contents = " ".join(["4 0 R"] + [f"{5 + len(extra) + i} 0 R" for i in range(len(more_content))])
    write(path, ["<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{contents}] "
                 f"/Resources {resources} >>",
                 stream(content_dict, content)] + list(extra) + [stream("", c) for c in more_content])


def noise(n):
    # The same bytes on every run: a linear congruential generator.
    x, out = 12345, bytearray(n)
    for i in range(n):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


def deflate_spaces_twice(total):
    # Deflated in pieces, so the 4 GiB of spaces are never in memory.
    inner = zlib.compressobj(9)
    piece = b" " * (64 << 20)
    parts = []
    for _ in range(total // len(piece)):
        parts.append(inner.compress(piece))
    parts.append(inner.compress(b"0 0 10 10 re f\n"))
    parts.append(inner.flush())
    return zlib.compress(b"".join(parts), 9)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    one_page(f"{out}/plain.pdf", "BT /F1 12 Tf 72 720 Td (A plain page of text) Tj ET\n",
             "<< /Font << /F1 5 0 R >> >>", [font])
    one_page(f"{out}/q-million.pdf", "q\n" * 1_000_000)
    if not os.path.exists(f"{out}/spaces.pdf"):
        one_page(f"{out}/spaces.pdf", deflate_spaces_twice(4 << 30), content_filter="[/FlateDecode /FlateDecode]")
    forms = []
    for level in range(10):
        me = 5 + level
        if level < 9:
            forms.append(stream(f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                f"/Resources << /XObject << /X {me + 1} 0 R >> >>", "/X Do\n" * 10))
        else:
            forms.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 10 10 re f\n"))
    one_page(f"{out}/forms.pdf", "/X0 Do\n", "<< /XObject << /X0 5 0 R >> >>", forms)
    pattern = ("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
               "/XStep {step} /YStep {step} /Resources {res}")
    one_page(f"{out}/fine-pattern.pdf", "/Pattern cs /P0 scn 0 0 612 792 re f\n", "<< /Pattern << /P0 5 0 R >> >>",
             [stream(pattern.format(step=0.001, res="<< >>"), "0 0 0.0005 0.0005 re f\n")])
    one_page(f"{out}/self-pattern.pdf", "/Pattern cs /P0 scn 0 0 612 792 re f\n", "<< /Pattern << /P0 5 0 R >> >>",
             [stream(pattern.format(step=10, res="<< /Pattern << /P0 5 0 R >> >>"),
                     "/Pattern cs /P0 scn 0 0 1 1 re f\n")])
    one_page(f"{out}/fine-hatch.pdf", "/Pattern cs /P0 scn 100 100 300 300 re f\n", "<< /Pattern << /P0 5 0 R >> >>",
             [stream(pattern.format(step=2, res="<< >>").replace("/BBox [0 0 1 1]", "/BBox [0 0 2 2]"),
                     "0 0 1 0.5 re f\n")])
    text = "BT /F1 12 Tf 72 720 Td (Caption) Tj ET\n"
    one_page(f"{out}/fine-pattern-text.pdf", "/Pattern cs /P0 scn 0 0 612 792 re f\n" + text,
             "<< /Pattern << /P0 5 0 R >> /Font << /F1 6 0 R >> >>",
             [stream(pattern.format(step=0.001, res="<< >>"), "0 0 0.0005 0.0005 re f\n"), font])
    one_page(f"{out}/self-pattern-fine.pdf", "/Pattern cs /P0 scn 0 0 612 792 re f\n" + text,
             "<< /Pattern << /P0 5 0 R >> /Font << /F1 6 0 R >> >>",
             [stream(pattern.format(step=0.0001, res="<< /Pattern << /P0 5 0 R >> >>"),
                     "/Pattern cs /P0 scn 0 0 1 1 re f\n"), font])
    one_page(f"{out}/pattern-next-stream.pdf", "/Pattern cs /P0 scn\n", "<< /Pattern << /P0 5 0 R >> >>",
             [stream(pattern.format(step=0.001, res="<< >>"), "0 0 0.0005 0.0005 re f\n")],
             more_content=["0 0 612 792 re f\n"])
    one_page(f"{out}/pattern-in-form.pdf", "/Pattern cs /P0 scn /Fm0 Do\n",
             "<< /Pattern << /P0 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
             [stream(pattern.format(step=0.001, res="<< >>"), "0 0 0.0005 0.0005 re f\n"),
              stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 612 792 re f\n")])
    mesh = ("/ShadingType {type} /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
            "/Decode [0 612 0 792 0 1 0 1 0 1]")
    for name, type_, size in (("mesh-100k", 4, 100 << 10), ("mesh-1m", 4, 1 << 20), ("mesh-3m", 4, 3 << 20),
                              ("patch-mesh-1m", 6, 1 << 20)):
        one_page(f"{out}/{name}.pdf", "/Sh0 sh\n", "<< /Shading << /Sh0 5 0 R >> >>",
                 [stream(mesh.format(type=type_), noise(size))])
    side = 300
    lattice = bytes(v for r in range(side) for c in range(side)
                    for v in (c * 255 // (side - 1), r * 255 // (side - 1), r * 255 // (side - 1)))
    one_page(f"{out}/smooth-mesh.pdf", "/Sh0 sh\n", "<< /Shading << /Sh0 5 0 R >> >>",
             [stream(f"/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     f"/VerticesPerRow {side} /Decode [0 612 0 792 0 1]", lattice)])
    ccitt = ("/Type /XObject /Subtype /Image /Width {n} /Height {n} /ColorSpace /DeviceGray /BitsPerComponent 1 "
             "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns {n} /Rows {n} >>")
    one_page(f"{out}/ccitt.pdf", "q 612 0 0 792 0 0 cm /Im0 Do Q\n", "<< /XObject << /Im0 5 0 R >> >>",
             [stream(ccitt.format(n=60000), b"\x00" * 4096)])
    # 7 KB of deflated zeros: the picture says it is 100000 x 100000 grey pixels.
    one_page(f"{out}/huge-image.pdf", "q 612 0 0 792 0 0 cm /Im0 Do Q\n", "<< /XObject << /Im0 5 0 R >> >>",
             [stream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(b"\x00" * (7 << 20), 9))])
    pages = 100_000
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, stream("", "")]
    kids = []
    for _ in range(pages):
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>")
        kids.append(len(objects))
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {pages} >>"
    write(f"{out}/blank-100k.pdf", objects)


main()
