#!/usr/bin/env python3
"""Writes the document pairs of must_show.sh into a folder: small PDFs by hand (Helvetica text,
one text line per Tj), .docx files with zipfile, text files, and two .docx bombs (small archives
whose document part inflates to 2 GiB of zeros, one declaring that size, one claiming 1000 bytes).

    make_fixtures.py DIR
"""
import os
import struct
import sys
import zipfile
import zlib

SENTENCES = ("The quick brown fox jumps over the lazy dog. This is an example of a sentence "
             "broken across lines. A second paragraph follows. It ends here.")


def pdf(pages):
    """pages: list of lists of text lines (an empty list is a page without text)."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    tree = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for lines in pages:
        content = b"BT /F1 12 Tf 14 TL 72 720 Td\n"
        for i, line in enumerate(lines):
            escaped = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode("latin-1")
            content += (b"T* " if i else b"") + b"(" + escaped + b") Tj\n"
        content += b"ET\n"
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (tree, font, stream)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % tree
    objects[tree - 1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
                         b"] /Count %d >>" % len(kids))
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return out


def word(paragraphs, part="word/document.xml"):
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % p for p in paragraphs)
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
           + body + "</w:body></w:document>")
    return {"[Content_Types].xml": "<Types/>", part: xml}


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def bomb_entry(data, crc, size, declared, zip64):
    """The archive of one deflated entry "word/document.xml" holding `data`."""
    name = b"word/document.xml"
    if zip64:
        extra = struct.pack("<HHQQ", 1, 16, declared, len(data))
        sizes = (0xFFFFFFFF, 0xFFFFFFFF)
    else:
        extra = b""
        sizes = (len(data), declared)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x21, crc, *sizes, len(name), len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 45, 45, 0, 8, 0, 0x21, crc, *sizes,
                          len(name), len(extra), 0, 0, 0, 0o100644 << 16, 0) + name + extra
    body = local + bytes(data)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    return body + central + end


def write_bombs(size=2 << 30):
    """2 GiB of zeros deflated, compressed in chunks so nothing that large is ever held: bomb.docx
    declares its size (ZIP64), bomb-lying.docx claims 1000 bytes."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    data = bytearray()
    crc = 0
    for _ in range(size // len(chunk)):
        data += compressor.compress(chunk)
        crc = zlib.crc32(chunk, crc)
    data += compressor.flush()
    with open("bomb.docx", "wb") as f:
        f.write(bomb_entry(data, crc, size, size, True))
    with open("bomb-lying.docx", "wb") as f:
        f.write(bomb_entry(data, crc, size, 1000, False))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    os.chdir(out)
    # The PDF breaks lines inside sentences and hyphenates "exam-" / "ple".
    with open("same.pdf", "wb") as f:
        f.write(pdf([["The quick brown fox jumps over the lazy dog. This is an exam-",
                      "ple of a sentence broken across lines.", "", "A second paragraph follows."],
                     ["It ends here."]]))
    write_zip("same.docx", word(["The quick brown fox jumps over the lazy dog. This is an example of a sentence "
                                 "broken across lines.", "A second paragraph follows. It ends here."]))
    write_zip("letter.docx", word(["Dear team. The meeting is on Monday. Bring your notes."]))
    with open("letter.txt", "w") as f:
        f.write("Dear team.\nThe meeting is on Tuesday.\n\nBring your notes.\n")
    with open("scan.pdf", "wb") as f:
        f.write(pdf([[]]))
    write_zip("empty.docx", {"word/document.xml": '<w:document xmlns:w="x"><w:body><w:p/><w:p><w:r/></w:p>'
                                                  "</w:body></w:document>"})
    with open("other.pdf", "wb") as f:
        f.write(pdf([["Another document."]]))
    with open("notes.txt", "w") as f:
        f.write("Other notes.\n")
    write_zip("custom.docx", word([SENTENCES], part="custom/document.xml"))
    with open("custom.txt", "w") as f:
        f.write(SENTENCES + "\n")
    with open("fake.docx", "w") as f:
        f.write("Only text, saved under a .docx name.\n")
    write_zip("missing.docx", {"[Content_Types].xml": "<Types/>", "word/styles.xml": "<w:styles/>"})
    write_zip("broken.docx", {"word/document.xml": "<w:document><w:body><w:p><w:t>cut"})
    laughs = '<?xml version="1.0"?>\n<!DOCTYPE d [\n<!ENTITY l0 "lol">\n'
    for i in range(1, 10):
        laughs += '<!ENTITY l%d "%s">\n' % (i, ("&l%d;" % (i - 1)) * 10)
    write_zip("laughs.docx", {"word/document.xml": laughs + "]>\n<d><p><t>&l9;</t></p></d>"})
    depth = 100000
    write_zip("deep.docx", {"word/document.xml": "<w:document><w:body>" + "<w:sdt>" * depth +
                            "<w:p><w:r><w:t>Deep inside.</w:t></w:r></w:p>" + "</w:sdt>" * depth +
                            "</w:body></w:document>"})
    with open("deep.txt", "w") as f:
        f.write("Deep inside.\n")
    if not (os.path.exists("bomb.docx") and os.path.exists("bomb-lying.docx")):
        write_bombs()


if __name__ == "__main__":
    main()
