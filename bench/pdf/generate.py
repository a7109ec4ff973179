#!/usr/bin/env python3
"""Writes deterministic PDF pairs for the PDF benchmark.

    generate.py DIR [PAGES]

DIR/a.pdf has PAGES pages (default 100) of several text paragraphs each. DIR/b.pdf is the same
document with 5 pages edited (one word changed), 1 page added and 1 page moved. Also writes
DIR/big-a.pdf and DIR/big-b.pdf: 2000 pages, one page edited. Prints the expected headline parts.
"""
import os
import random
import sys

WORDS = ("report market growth service product region quarter revenue margin customer design "
         "support budget forecast channel partner value quality delivery planning research").split()


def page_text(rng, n):
    paragraphs = []
    for p in range(4):
        lines = []
        for _ in range(5):
            lines.append(" ".join(rng.choice(WORDS) for _ in range(10)))
        paragraphs.append(lines)
    paragraphs[0][0] = f"Page marker {n} " + paragraphs[0][0]
    return paragraphs


def escape(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def write_pdf(path, pages):
    objects = []
    objects.append("<< /Type /Catalog /Pages 2 0 R >>")
    objects.append(None)  # page tree, filled below
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for paragraphs in pages:
        content = ["BT /F1 11 Tf 13 TL 72 740 Td"]
        for i, lines in enumerate(paragraphs):
            if i:
                content.append("T* T*")
            for j, line in enumerate(lines):
                content.append(("T* " if j else "") + f"({escape(line)}) Tj")
        content.append("ET")
        data = "\n".join(content) + "\n"
        objects.append(f"<< /Length {len(data.encode('latin-1'))} >>\nstream\n{data}\nendstream")
        content_id = len(objects)
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content_id} 0 R "
                       f"/Resources << /Font << /F1 3 0 R >> >> >>")
        kids.append(len(objects))
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>"
    objects.append("<< /Producer (bench generator) /Title (Benchmark document) >>")
    info = len(objects)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{obj}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Info {info} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def edited(paragraphs):
    copy = [list(lines) for lines in paragraphs]
    copy[2][1] = copy[2][1].replace(" ", " changed ", 1)
    return copy


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    os.makedirs(out, exist_ok=True)
    rng = random.Random(42)
    a = [page_text(rng, n) for n in range(count)]
    b = list(a)
    for n in (10, 30, 50, 70, 90):
        b[n % count] = edited(b[n % count])
    moved = b.pop(20)
    b.insert(80, moved)
    b.insert(40, page_text(rng, 10_000))
    write_pdf(os.path.join(out, "a.pdf"), a)
    write_pdf(os.path.join(out, "b.pdf"), b)

    rng = random.Random(7)
    big = [page_text(rng, n) for n in range(2000)]
    big_b = list(big)
    big_b[1000] = edited(big_b[1000])
    write_pdf(os.path.join(out, "big-a.pdf"), big)
    write_pdf(os.path.join(out, "big-b.pdf"), big_b)
    print("1 page(s) added, 5 page(s) edited and 1 page(s) reordered")


if __name__ == "__main__":
    main()
