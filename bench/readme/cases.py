"""Tries each limit that README's "What it does not do" states with the smallest input that shows it.

    python3 bench/readme/cases.py DREVALON_BENCH [DATA_DIR]     (or bench/readme/run.sh [BUILD_DIR])

Each case makes a pair in DATA_DIR (a fresh temporary folder by default), runs it through the
measuring harness and prints the sentence it checks, the case and what the comparison said:
comparator, identical, incomplete, confidence, headline, the first reasons and the kinds of the
changes (or the error). `expect` is what the sentence promises of the result; a case whose result
breaks it is marked MISMATCH. A case whose pair cannot be made (a tool missing or failing) is marked NOT
CHECKED with the reason, and is not counted as checked. Exit status: 1 when a case mismatched, else 2
when a case could not be checked, else 0. Tools the pairs are made with: python3, ffmpeg, qpdf, sqlite3,
tar.
"""
import binascii
import bz2
import gzip
import json
import lzma
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zipfile

BENCH = os.path.realpath(sys.argv[1])
ROOT = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="drevalon-readme.")
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "image"))
from pictures import bands, bands_svg, drawing, image, inherited_gradient, inline, png  # noqa: E402  (found through the path above)


AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def run(a, b, *flags):
    """The comparison's result, or {"error": its last line}; "_elapsed" is the seconds the harness ran.
    A dict among the flags sets the run's surroundings: "env" (variables added), "as_other_user" (run
    as nobody when this is root, so that a file's missing read permission holds) and "trace" (a file
    where strace writes every file call of the run)."""
    options = next((f for f in flags if isinstance(f, dict)), {})
    flags = [f for f in flags if not isinstance(f, dict)]
    prefix = []
    env = dict(os.environ, **options.get("env", {}))
    if options.get("as_other_user") and os.geteuid() == 0:
        prefix = AS_NOBODY
    if options.get("trace"):
        prefix = ["strace", "-f", "-qq", "-e", "trace=%file", "-o", options["trace"], *prefix]
        # A sanitizer's leak check stops the world with ptrace, which a traced process cannot do.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    start = time.monotonic()
    p = subprocess.run([*prefix, BENCH, *flags, a, b], capture_output=True, text=True, timeout=300, env=env)
    elapsed = time.monotonic() - start
    if p.returncode != 0:
        return {"error": (p.stderr.strip().splitlines() or ["exit %d" % p.returncode])[-1], "_elapsed": elapsed}
    return dict(json.loads(p.stdout), _elapsed=elapsed)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


def sh(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- small makers -----------------------------------------------------------------------------

def wav(path, tone):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(8000)
        w.writeframes(bytes((128 + (i * tone) % 100) for i in range(8000)))
    return path


def serialised_pdf(path, objects):
    """Objects 1..n as a PDF file with its cross-reference table; offsets are computed, so it is exact."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return write(path, bytes(out))


def stream(data, dictionary=b""):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pdf(path, content=b"", resources=b"", more_objects=()):
    """A one-page 200 x 200 point PDF whose page draws `content` (font /F1 is Helvetica)."""
    return serialised_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> " + resources + b" >> >>",
        stream(content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        *more_objects,
    ])


def text_page(words):
    return b"BT /F1 12 Tf 20 100 Td (" + words.encode() + b") Tj ET"


def locked(path, source):
    sh("qpdf", "--encrypt", "user", "owner", "256", "--", source, path)
    return path


def crc_forge(data, target):
    """`data` plus four bytes whose CRC-32 is `target` (the CRC is reversed through the four bytes)."""
    table = [0] * 256
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table[i] = c
    inverse = {table[i] >> 24: i for i in range(256)}
    state = binascii.crc32(data) ^ 0xFFFFFFFF
    want = target ^ 0xFFFFFFFF
    indices = []
    for _ in range(4):
        i = inverse[want >> 24]
        indices.append(i)
        want = ((want ^ table[i]) << 8) & 0xFFFFFFFF
    indices.reverse()
    tail = bytearray()
    for i in indices:
        byte = (state ^ i) & 0xFF
        tail.append(byte)
        state = (state >> 8) ^ table[(state ^ byte) & 0xFF]
    return data + bytes(tail)


def zip_of(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return path


def plist(keys):
    body = "".join("<key>%s</key><string>%s</string>" % kv for kv in keys.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>%s</dict></plist>\n' % body)


def app(folder, version, padding=0):
    info = plist({"CFBundleIdentifier": "org.example.tool", "CFBundleName": "Tool",
                  "CFBundleShortVersionString": version, "CFBundleVersion": version,
                  "CFBundleExecutable": "Tool"})
    if padding:
        info = info.replace("</dict>", "<key>Padding</key><string>%s</string></dict>" % ("x" * padding))
    write(os.path.join(folder, "Contents/Info.plist"), info)
    write(os.path.join(folder, "Contents/MacOS/Tool"), b"\x7fELF tool " + version.encode())
    return folder


def movie(path, *pattern, codec="libx264"):
    sh("ffmpeg", "-v", "error", "-nostdin", "-y", *pattern, "-c:v", codec, "-pix_fmt", "yuv420p", path)
    return path


def pair_of(ext, before, after):
    """A maker of the pair a.EXT, b.EXT holding `before` and `after`."""
    return lambda d: (write(d + "/a." + ext, before), write(d + "/b." + ext, after))


def zstd_frame(data):
    """`data` as one Zstandard frame of one raw block (single segment, content size in one byte)."""
    assert len(data) < 256
    return b"\x28\xb5\x2f\xfd\x20" + bytes([len(data)]) + struct.pack("<I", (len(data) << 3) | 1)[:3] + data


# The smallest file of each kind whose head says what it is: a compressed "one"/"two", an empty font
# table directory, a compound-document header.
SINGLE_FILES = {
    "gz": gzip.compress, "xz": lzma.compress, "bz2": bz2.compress, "zst": zstd_frame,
    "ttf": lambda t: b"\x00\x01\x00\x00" + bytes(8) + t,
    "otf": lambda t: b"OTTO" + bytes(8) + t,
    "doc": lambda t: b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504) + t,
}

# ZIP-based formats and the first entry that marks each of them.
ZIP_FORMATS = {
    "odt": ("mimetype", "application/vnd.oasis.opendocument.text"),
    "xlsx": ("[Content_Types].xml", "<Types/>"),
    "pptx": ("[Content_Types].xml", "<Types/>"),
    "epub": ("mimetype", "application/epub+zip"),
    "jar": ("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
}


def zip_format(ext):
    first = ZIP_FORMATS[ext]
    return lambda d: tuple(zip_of(d + "/%s.%s" % (side, ext), [first, ("content.xml", words)], zipfile.ZIP_STORED)
                           for side, words in (("a", "one"), ("b", "two")))


def clip(ext, codec="libx264"):
    """A maker of two one-second 64 x 48 movies of other pictures in the container of `ext`."""
    return lambda d: tuple(movie(d + "/%s.%s" % (side, ext), "-f", "lavfi", "-i", source + "=size=64x48:rate=25",
                                 "-t", "1", codec=codec)
                           for side, source in (("a", "testsrc2"), ("b", "smptebars")))


def gif(path, frames, changed_frame=None):
    """An animated GIF of `frames` 2x2 frames (made by ffmpeg); frame `changed_frame` is other."""
    folder = tempfile.mkdtemp(dir=ROOT)
    for i in range(frames):
        grey = 200 if i == changed_frame else 40
        write(os.path.join(folder, "f%05d.pgm" % i), b"P5 2 2 255\n" + bytes([grey] * 4))
    sh("ffmpeg", "-v", "error", "-nostdin", "-y", "-framerate", "25", "-i", os.path.join(folder, "f%05d.pgm"),
       "-gifflags", "0", path)
    shutil.rmtree(folder)
    return path


def udif(path, payload, checksum):
    """A file ending in a 512-byte UDIF trailer ("koly") with the given master checksum."""
    trailer = bytearray(512)
    trailer[0:4] = b"koly"
    struct.pack_into(">II", trailer, 4, 4, 512)
    struct.pack_into(">QQ", trailer, 0x18, 0, len(payload))  # data fork offset and length
    struct.pack_into(">II", trailer, 0x160, 2, 32)  # master checksum: CRC-32
    struct.pack_into(">I", trailer, 0x168, checksum)
    return write(path, payload + bytes(trailer))


def sqlite(path, rows, change_row=None):
    if os.path.exists(path):
        os.remove(path)
    script = ("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %d)"
              " INSERT INTO t SELECT i, 'row ' || i FROM n;" % rows)
    if change_row:
        script += "UPDATE t SET v = 'edited' WHERE id = %d;" % change_row
    subprocess.run(["sqlite3", path], input=script, text=True, check=True)
    return path


# --- the cases ---------------------------------------------------------------------------------
# Each: (README sentence, case, maker(folder) -> (before, after[, flags...]), expectation).
# An expectation is a function of the result returning None when the sentence holds, else a text.

def case_large_text(d):
    body = "".join("Paragraph %d has a few words in it.\n\n" % i for i in range(170000))
    return write(d + "/a.txt", "alpha beta gamma\n\n" + body), write(d + "/b.txt", "alpha beta omega\n\n" + body)


def case_csv_huge_cell(d):
    cell = "x" * 65536
    return write(d + "/a.csv", "id,v\n1,%sA\n" % cell), write(d + "/b.csv", "id,v\n1,%sB\n" % cell)


def case_pdf_tiles(d):
    return pdf(d + "/a.pdf", text_page("Same words")), pdf_with_pattern(d + "/b.pdf")


def pdf_with_pattern(path):
    """A page with text whose whole area is filled with a pattern of 0.001-point tiles."""
    tile = stream(b"0 0 1 1 re f", b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1]"
                  b" /XStep 0.001 /YStep 0.001 /Resources << >>")
    content = b"BT /F1 12 Tf 20 100 Td (Same words) Tj ET /Pattern cs /P1 scn 0 0 200 200 re f"
    return pdf(path, content, b"/Pattern << /P1 6 0 R >>", [tile])


def case_folder_one_date(d):
    for side, text in (("a", "alpha"), ("b", "omega")):
        write(d + "/%s/x.txt" % side, text)
        write(d + "/%s/y.txt" % side, "same")
    for side in "ab":
        for name in ("x.txt", "y.txt"):
            os.utime(d + "/%s/%s" % (side, name), (499162800, 499162800))
    return d + "/a", d + "/b"


def case_folder_hidden_changed(d):
    for side, key in (("a", "ssh-ed25519 AAAA one"), ("b", "ssh-ed25519 AAAA two")):
        write(d + "/%s/readme.txt" % side, "same")
        write(d + "/%s/.ssh/authorized_keys" % side, key)
    return d + "/a", d + "/b", "--deep"


def case_animation_too_long(d):
    return gif(d + "/a.gif", 10001), gif(d + "/b.gif", 10001, changed_frame=5)


def case_svg_names_files(d):
    """A drawing named .png whose <image>s name a red picture: by path in an xlink:href and in a
    plain SVG 2 href, from an SVG held inline (by either), and through the style-sheet instruction
    of one; against the same drawing without them."""
    red = write(d + "/red.png", png(8, 8, (255, 0, 0)))
    css = write(d + "/red.css", "rect { fill: red }\n")
    inner = (drawing(image(red)), drawing(image(red, "href")),
             drawing("", '<?xml-stylesheet type="text/css" href="%s"?>\n' % css))
    inside = (image(red) + image(red, "href") + image(os.path.basename(red), "href") +
              "".join(image(inline("image/svg+xml", svg), attribute) for svg in inner for attribute in ("xlink:href", "href")))
    return write(d + "/a.svg", drawing()), write(d + "/b.png", drawing(inside))


def case_svg_inline_pictures(d):
    return (write(d + "/a.svg", drawing(image(inline("image/png", png(8, 8, (255, 0, 0)))))),
            write(d + "/b.svg", drawing(image(inline("image/png", png(8, 8, (0, 255, 0)))))))


def case_svg_plain_href_pictures(d):
    return (write(d + "/a.svg", drawing(image(inline("image/png", png(8, 8, (255, 0, 0))), "href"))),
            write(d + "/b.svg", drawing(image(inline("image/png", png(8, 8, (0, 0, 255))), "href"))))


def case_svg_plain_href_gradients(d):
    return (write(d + "/a.svg", drawing(inherited_gradient("#ff0000"))),
            write(d + "/b.svg", drawing(inherited_gradient("#0000ff"))))


def bands_jpeg(path, middle):
    """The bands of bands_svg as a JPEG (made by ffmpeg from a PPM); `middle` is an (r, g, b)."""
    colour = bands(middle, 480)
    rows = b"".join(bytes(colour(0, y)) * 640 for y in range(480))
    ppm = write(path + ".ppm", b"P6 640 480 255\n" + rows)
    sh("ffmpeg", "-v", "error", "-nostdin", "-y", "-i", ppm, "-q:v", "2", path)
    return path


def case_one_white_pixel(d):
    grey = lambda x, y: (128, 128, 128)
    white = lambda x, y: (255, 255, 255) if (x, y) == (301, 205) else grey(x, y)
    return write(d + "/a.png", png(512, 512, grey)), write(d + "/b.png", png(512, 512, white))


def grey_with(d, level, ground, spots):
    """A 512 x 512 grey PNG pair: `ground`, and the same with the pixels in `spots` at `level`."""
    flat = lambda x, y: (ground,) * 3
    marked = lambda x, y: (level,) * 3 if (x, y) in spots else flat(x, y)
    return write(d + "/a.png", png(512, 512, flat)), write(d + "/b.png", png(512, 512, marked))


def case_pixel_235_to_255(d):
    return grey_with(d, 255, 235, {(301, 205)})


def case_dot_8_9_units(d):
    return grey_with(d, 151, 128, {(301, 205)})


def case_line_9_units(d):
    return grey_with(d, 151, 128, {(200, y) for y in range(100, 400)})


def case_dot3_9_units(d):
    return grey_with(d, 151, 128, {(x, y) for x in range(200, 203) for y in range(300, 303)})


def soft_disc(dx, blur=3):
    """A disc of radius 36 whose edge is blurred over about `blur` pixels, moved `dx` to the right."""
    def at(x, y):
        cover = 0.5 * math.erfc((math.hypot(x + 0.5 - 64 - dx, y + 0.5 - 64) - 36) / (blur * math.sqrt(2)))
        return tuple(round(255 - (255 - c) * cover) for c in (40, 90, 170))
    return at


def case_soft_disc_moved(d):
    return write(d + "/a.png", png(128, 128, soft_disc(0))), write(d + "/b.png", png(128, 128, soft_disc(1)))


def case_bands_jpeg(d):
    return bands_jpeg(d + "/a.jpg", (0xDD, 0, 0)), bands_jpeg(d + "/b.jpg", (0xFF, 0, 0))


def comparator(name):
    return lambda r: None if r.get("comparator") == name else "comparator is %s" % r.get("comparator")


def identical(r):
    return None if r.get("identical") else "not identical"


def not_identical(r):
    return None if r.get("identical") is False else "identical"


def all_of(*checks):
    def check(r):
        for c in checks:
            problem = c(r)
            if problem:
                return problem
        return None
    return check


def case_sound(d):
    return wav(d + "/a.wav", 3), wav(d + "/b.wav", 5)


def case_locked_both(d):
    plain_a, plain_b = pdf(d + "/pa.pdf", text_page("one")), pdf(d + "/pb.pdf", text_page("two"))
    return locked(d + "/a.pdf", plain_a), locked(d + "/b.pdf", plain_b)


def case_textless_white_black(d):
    return (pdf(d + "/a.pdf", b"1 g 0 0 200 200 re f"), pdf(d + "/b.pdf", b"0 g 0 0 200 200 re f"))


def textless_mark(x, y, dx, dy):
    """A maker of a white 200 x 200 point page with a 20-point black square at (x, y), then moved."""
    square = b"1 g 0 0 200 200 re f 0 g %g %g 20 20 re f"
    return lambda d: (pdf(d + "/a.pdf", square % (x, y)), pdf(d + "/b.pdf", square % (x + dx, y + dy)))


def pages_pdf(path, contents, compress=False):
    """A PDF of 200 x 200 point pages, one per content stream (font /F1 is Helvetica); with `compress`
    the streams are deflated."""
    import zlib
    count = len(contents)
    packed = {}  # equal contents are deflated once
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(count)),
                                                            count),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, content in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 3 0 R >> >> >>" % (5 + 2 * i))
        if compress and content not in packed:
            packed[content] = zlib.compress(content, 9)
        objects.append(stream(packed[content], b"/Filter /FlateDecode") if compress else stream(content))
    return serialised_pdf(path, objects)


def case_textless_halves(d):
    return pdf(d + "/a.pdf", b"0 g 0 0 100 200 re f"), pdf(d + "/b.pdf", b"0 g 100 0 100 200 re f")


def case_empty_page_added(d):
    words = text_page("A page of text")
    return pages_pdf(d + "/a.pdf", [words]), pages_pdf(d + "/b.pdf", [words, b""])


OPENING_PAGES = 200


def case_opening_out_of_time(d):
    # Pages of 60 MiB of empty saved states each (deflated to about 60 KiB), which the document's
    # structure read walks while it is opened: a second or more each on the 8-core machine this was
    # measured on, so 200 of them need minutes, far beyond the opening limit on any machine the bench
    # runs on.
    heavy = b"q Q\n" * (60 * (1 << 20) // 4)
    return (pages_pdf(d + "/ops_a.pdf", [b"1 g 0 0 10 10 re f"] + [heavy] * OPENING_PAGES, compress=True),
            pages_pdf(d + "/ops_b.pdf", [b"0 g 0 0 10 10 re f"] + [heavy] * OPENING_PAGES, compress=True))


def opened_within_limit(r):
    """Refused after 30 seconds with the message naming the limit, or, where the machine opened the
    document sooner, a real comparison (its over-heavy pages could not be read) that came back before
    the limit had passed; anything else breaks the sentence."""
    elapsed = r["_elapsed"]
    if "error" in r:
        wanted = "The Before file \u201cops_a.pdf\u201d could not be opened within 30 seconds."
        if wanted not in r["error"]:
            return "no error saying %r" % wanted
        return None if elapsed >= 30 else "refused after %.1f s, before the limit" % elapsed
    if elapsed >= 30:
        return "compared after %.1f s: the document was not refused at the limit" % elapsed
    return all_of(comparator("pdf"), not_identical, reason_has("could not be read"))(r)


def case_textless_chequerboard(d):
    cells = b"".join(b"%.2f %d 22.22 25 re f " % (column * 200 / 9, row * 25)
                     for row in range(8) for column in range(9) if (row + column) % 2 == 0)
    return pdf(d + "/a.pdf", b"1 g 0 0 200 200 re f"), pdf(d + "/b.pdf", b"1 g 0 0 200 200 re f 0 g " + cells)


def case_log(d):
    lines = ["2024-05-01 12:00:%02d job %d ok\n" % (i, i) for i in range(50)]
    edited = list(lines)
    edited[40] = "2024-05-01 12:00:40 job 40 FAILED\n"
    return write(d + "/a.log", "".join(lines)), write(d + "/b.log", "".join(edited))


def ignored_name_on_one_side(name):
    def make(d):
        write(d + "/a/readme.txt", "same")
        write(d + "/b/readme.txt", "same")
        write(d + "/b/" + name, "only here")
        return d + "/a", d + "/b"
    return make


def case_textless_mark_moved(d):
    # A 4-point square moved by 2 points inside one of the picture's 72 cells (22 x 25 points here).
    return (pdf(d + "/a.pdf", b"1 g 0 0 200 200 re f 0 g 4 4 4 4 re f"),
            pdf(d + "/b.pdf", b"1 g 0 0 200 200 re f 0 g 6 6 4 4 re f"))


def case_layout_only(d):
    return (pdf(d + "/a.pdf", text_page("Same words")),
            pdf(d + "/b.pdf", b"BT /F1 12 Tf 60 150 Td (Same words) Tj ET"))


def case_zip_crc_twins(d):
    one = crc_forge(b"payload A ", 0x12345678)
    two = crc_forge(b"payload B ", 0x12345678)
    assert binascii.crc32(one) == binascii.crc32(two) and len(one) == len(two) and one != two
    return zip_of(d + "/a.zip", [("x.bin", one)]), zip_of(d + "/b.zip", [("x.bin", two)])


def case_zip_encrypted(d):
    # The same entry on both sides, marked encrypted; only the archives' comments differ, so the
    # directories agree and the data would have to be checked.
    paths = []
    for side in "ab":
        path = d + "/%s.zip" % side
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
            z.writestr("x.bin", b"secret")
            z.comment = b"side " + side.encode()
        data = bytearray(open(path, "rb").read())
        for sig, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            at = data.find(sig)
            data[at + flag_at] |= 1
        write(path, bytes(data))
        paths.append(path)
    return paths[0], paths[1]


def case_tar(d):
    for name, text in (("a", "one\n"), ("b", "two\n")):
        write(d + "/%s/file.txt" % name, text)
        sh("tar", "-C", d + "/" + name, "-czf", d + "/%s.tar.gz" % name, "file.txt")
    return d + "/a.tar.gz", d + "/b.tar.gz"


def case_plist_over_8mib(d):
    return app(d + "/a/Tool.app", "1.0", 9 << 20), app(d + "/b/Tool.app", "2.0", 9 << 20)


def case_app_same_size_edit(d):
    a, b = app(d + "/a/Tool.app", "1.0"), app(d + "/b/Tool.app", "1.0")
    write(a + "/Contents/Resources/data.txt", "aaaa")
    write(b + "/Contents/Resources/data.txt", "bbbb")
    return a, b


def flat_app(folder, executable=b"\x7fELF tool", framework=b"\x7fELF kit"):
    """An app laid out flat (no Contents/): Info.plist and the executable at its top, one framework."""
    write(os.path.join(folder, "Info.plist"), plist({
        "CFBundleIdentifier": "org.example.tool", "CFBundleName": "Tool", "CFBundleShortVersionString": "1.0",
        "CFBundleVersion": "1.0", "CFBundleExecutable": "Tool"}))
    write(os.path.join(folder, "Tool"), executable)
    write(os.path.join(folder, "Frameworks/Kit.framework/Kit"), framework)
    return folder


def case_flat_app_executable_edit(d):
    return flat_app(d + "/a/Tool.app"), flat_app(d + "/b/Tool.app", executable=b"\x7fELF tooL")


def case_flat_app_framework_edit(d):
    return flat_app(d + "/a/Tool.app"), flat_app(d + "/b/Tool.app", framework=b"\x7fELF kiT")


def case_app_framework_edit(d):
    a, b = app(d + "/a/Tool.app", "1.0"), app(d + "/b/Tool.app", "1.0")
    write(a + "/Contents/Frameworks/Kit.framework/Kit", "\x7fELF kit")
    write(b + "/Contents/Frameworks/Kit.framework/Kit", "\x7fELF kiT")
    return a, b


def modified_resources(count):
    def check(r):
        for c in r.get("changes", []):
            if c["kind"] == "bundle.resources":
                found = {x["name"]: x["new"] for x in c.get("details", [])}
                return None if found.get("modified") == str(count) else "resources modified: %s" % found
        return "no resources change"
    return check


def case_sqlite_fifo_log(d):
    """Two databases of the same bytes; a FIFO at the After's -wal name. Were it opened blocking, the run
    would wait on it; were it taken for absent, the pair would be identical by its bytes."""
    for side in ("a", "b"):
        os.makedirs(d + "/" + side, exist_ok=True)
    a = sqlite(d + "/a/db.sqlite", 3)
    b = d + "/b/db.sqlite"
    shutil.copyfile(a, b)
    os.mkfifo(b + "-wal")
    return a, b


def tiff_pages(path, *pages):
    """A TIFF of one page per (grey level of page, grey level of a square in it)."""
    pngs = []
    for i, (ground, square) in enumerate(pages):
        pngs.append(write("%s.%d.png" % (path, i), png(64, 64, lambda x, y, g=ground, s=square:
                                                      (s,) * 3 if 20 <= x < 40 and 20 <= y < 40 else (g,) * 3)))
    sh("convert", *pngs, "-compress", "lzw", path)
    return path


def case_tiff_page_two(d):
    return (tiff_pages(d + "/a.tif", (200, 40), (230, 90)), tiff_pages(d + "/b.tif", (200, 40), (230, 255)))


def case_tiff_page_two_slight(d):
    """Page 2's square one grey level lighter (under 1 unit of CIE76): its fingerprint differs, nothing visible."""
    return (tiff_pages(d + "/a.tif", (200, 40), (230, 90)), tiff_pages(d + "/b.tif", (200, 40), (230, 91)))


def case_tiff_page_two_halved(d):
    a = tiff_pages(d + "/a.tif", (200, 40), (230, 90))
    small = write(d + "/small.png", png(32, 32, lambda x, y: (230,) * 3))
    sh("convert", d + "/a.tif.0.png", small, "-compress", "lzw", d + "/b.tif")
    return a, d + "/b.tif"


def case_folder_devices(d):
    """The same name holding a character device on both sides, with the numbers of /dev/null and /dev/zero."""
    for side, minor in (("a", 3), ("b", 5)):
        os.makedirs(d + "/" + side, exist_ok=True)
        write(d + "/%s/readme.txt" % side, "same\n")
        os.mknod(d + "/%s/node" % side, 0o600 | __import__("stat").S_IFCHR, os.makedev(1, minor))
    return d + "/a", d + "/b"


def case_movie_between_samples(d):
    src = "testsrc2=size=160x120:rate=25"
    a = movie(d + "/a.mp4", "-f", "lavfi", "-i", src, "-t", "4")
    # Frames 13-14 (0.52-0.56 s) are other pictures; the five samples fall elsewhere.
    b = movie(d + "/b.mp4", "-f", "lavfi", "-i", src, "-t", "4", "-vf",
              "drawbox=enable='between(n,13,14)':x=0:y=0:w=160:h=120:color=red:t=fill")
    return a, b


def case_dmg_same_trailer(d):
    return udif(d + "/a.dmg", b"\x00" * 4096 + b"one", 0xCAFEF00D), udif(d + "/b.dmg", b"\x00" * 4096 + b"two", 0xCAFEF00D)


def sqlite_log_pair(log):
    """Two folders holding equal main files x.db; the After one has beside it a write-ahead log with a
    committed row ("wal"), a hot journal of a writer that stopped mid-transaction ("journal"), or
    nothing ("none")."""
    def make(d):
        import sqlite3
        live = d + "/live.db"
        os.makedirs(d + "/before")
        os.makedirs(d + "/after")
        c = sqlite3.connect(live, isolation_level=None)
        if log == "wal":
            c.execute("PRAGMA journal_mode=WAL")
            c.execute("PRAGMA wal_autocheckpoint=0")
        c.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v)")
        c.execute("INSERT INTO t VALUES (1, 'a')")
        c.execute("CREATE TABLE filler(y)")
        extra = None
        if log == "wal":
            c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            c.execute("INSERT INTO t VALUES (2, 'b')")
            extra = live + "-wal"
        elif log == "journal":
            # A tiny page cache spills the open transaction's pages into the main file.
            c.execute("PRAGMA cache_size=2")
            c.execute("BEGIN")
            c.execute("INSERT INTO t VALUES (2, 'uncommitted')")
            c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "INSERT INTO filler SELECT printf('%.500c', 'x') FROM n")
            extra = live + "-journal"
        # Copied while the writer is still open: what a writer that left without a checkpoint, or died,
        # leaves behind.
        shutil.copy(live, d + "/before/x.db")
        shutil.copy(live, d + "/after/x.db")
        if extra:
            shutil.copy(extra, d + "/after/x.db" + extra[len(live):])
        c.close()
        return d + "/before/x.db", d + "/after/x.db"
    return make


def sqlite_journal_bytes(before, after, super_journal=b""):
    """The rollback journal a writer leaves when it stops while committing `after` over `before` (bytes of
    two database files of one page size): each differing page as `before` holds it; with `super_journal`,
    the super-journal record of a transaction over several databases at its end."""
    ps = struct.unpack(">H", before[16:18])[0]
    ps = 65536 if ps == 1 else ps
    magic, init = bytes.fromhex("d9d505f920a163d7"), 0x5EED1234
    records, n = b"", 0
    for i in range(len(before) // ps):
        page = before[i * ps:(i + 1) * ps]
        if page != after[i * ps:(i + 1) * ps]:
            checksum = (init + sum(page[k] for k in range(ps - 200, 0, -200))) & 0xFFFFFFFF
            records += struct.pack(">I", i + 1) + page + struct.pack(">I", checksum)
            n += 1
    journal = (magic + struct.pack(">IIIII", n, init, len(before) // ps, 512, ps)).ljust(512, b"\0") + records
    journal = journal.ljust(-(-len(journal) // 512) * 512, b"\0")
    if super_journal:
        checksum = sum(c - 256 if c > 127 else c for c in super_journal) & 0xFFFFFFFF
        journal += (struct.pack(">I", 0x40000000 // ps + 1) + super_journal
                    + struct.pack(">II", len(super_journal), checksum) + magic)
    return journal


def sqlite_upper_cased(d):
    """d/a/db.sqlite with 400 rows "row 1".."row 400" and d/b/db.sqlite with them upper-cased."""
    os.makedirs(d + "/a")
    os.makedirs(d + "/b")
    a, b = sqlite(d + "/a/db.sqlite", 400), d + "/b/db.sqlite"
    shutil.copy(a, b)
    subprocess.run(["sqlite3", b], input="UPDATE t SET v = upper(v);", text=True, check=True)
    return a, b


def sqlite_super_journal_case(named):
    """A maker and a check: the After's hot -journal names `named` (relative to the case's folder: a file
    "precious.txt" it makes, or "a/./db.sqlite", the Before database by a name the program is not given)
    as its super-journal, and the comparison runs under strace; the check says whether that file still
    holds what it held and whether any call of the run opened, tested or removed it by that name."""
    kept = {}

    def make(d):
        if not shutil.which("strace"):
            raise OSError("strace is needed to see which files are reached")
        a, b = sqlite_upper_cased(d)
        target = os.path.join(d, named)
        if not os.path.exists(target):
            write(target, "precious\n")
        kept["path"], kept["bytes"], kept["trace"], kept["after"] = target, open(target, "rb").read(), d + "/trace", b
        write(b + "-journal", sqlite_journal_bytes(open(a, "rb").read(), open(b, "rb").read(), target.encode()))
        return a, b, {"trace": kept["trace"]}

    def never_reached(r):
        if not os.path.exists(kept["path"]) or open(kept["path"], "rb").read() != kept["bytes"]:
            return "the named file %s was changed or removed" % kept["path"]
        calls = open(kept["trace"], errors="replace").read().splitlines()
        if not any('"%s"' % kept["after"] in call for call in calls):
            return "the trace shows no call naming the After database: it cannot tell what was reached"
        reached = [call for call in calls if '"%s"' % kept["path"] in call]
        return "the named file was reached: %s" % reached[0] if reached else None
    return make, never_reached


def sqlite_noise_log(suffix):
    """Two equal main files; beside the After 3 MiB of noise named like a log ("-wal" or "-journal")."""
    def make(d):
        a, b = sqlite_upper_cased(d)
        shutil.copy(b, a)
        write(b + suffix, b"\xA5" + os.urandom(3 << 20))
        return a, b
    return make


def case_sqlite_missing_temporary_folder(d):
    a, b = sqlite_log_pair("wal")(d)
    return a, b, {"env": {"TMPDIR": d + "/missing"}}


def open_to_others(d):
    """Opens `d` and every folder up to ROOT to other users."""
    folder = d
    while True:
        os.chmod(folder, 0o755)
        if os.path.samefile(folder, ROOT):
            break
        folder = os.path.dirname(folder)


OTHER_USER = {}


def other_user_blocked():
    """Why a comparison cannot run as nobody (this being root), or None when one can: a whole comparison
    of two small texts in a folder open to that user, so that a build that user cannot reach (one under a
    home of mode 700) is found, whose usage text may still be printed."""
    if os.geteuid() != 0:
        return None
    if "blocked" not in OTHER_USER:
        if not shutil.which("setpriv"):
            OTHER_USER["blocked"] = "setpriv is needed to run as another user"
            return OTHER_USER["blocked"]
        d = os.path.join(ROOT, "other-user-probe")
        shutil.rmtree(d, ignore_errors=True)
        a, b = write(d + "/a.txt", "one\n"), write(d + "/b.txt", "two\n")
        open_to_others(d)
        for f in (a, b):
            os.chmod(f, 0o644)
        r = run(a, b, {"as_other_user": True})
        OTHER_USER["blocked"] = None if "error" not in r else "the harness cannot compare as user nobody: " + r["error"]
    return OTHER_USER["blocked"]


UNREADABLE_JOURNAL = {}


def case_sqlite_unreadable_journal(d):
    """A hot -journal beside the After that its reader may not read (run as nobody when this is root, with
    the case's folders open to it)."""
    a, b = sqlite_log_pair("journal")(d)
    UNREADABLE_JOURNAL["after"] = b
    os.chmod(b + "-journal", 0)
    open_to_others(d)
    for f in (a, b):
        os.chmod(f, 0o644)
    return a, b, {"as_other_user": True}


def unreadable_journal_named(r):
    """The whole message: the side, the After database and its journal by their paths, and the reason."""
    after = UNREADABLE_JOURNAL["after"]
    expected = "The After database \u201c%s\u201d cannot be read: its journal \u201c%s-journal\u201d cannot be read: " \
               "Permission denied." % (after, os.path.realpath(after))
    got = r.get("error", "")
    return None if got.endswith(expected) else "the error is %r, not %r" % (got, expected)


SQLITE_SUPER_ABSOLUTE = sqlite_super_journal_case("precious.txt")
SQLITE_SUPER_BEFORE = sqlite_super_journal_case("a/./db.sqlite")


def case_sqlite_digest(d):
    return sqlite(d + "/a.sqlite", 200001), sqlite(d + "/b.sqlite", 200001, change_row=5)


def case_folder_quick_same_date(d):
    for side, text in (("a", "alpha"), ("b", "omega")):
        write(d + "/%s/x.txt" % side, text)
        write(d + "/%s/y.txt" % side, "same")
    os.utime(d + "/a/x.txt", (1_600_000_000, 1_600_000_000))
    os.utime(d + "/b/x.txt", (1_600_000_000, 1_600_000_000))
    os.utime(d + "/a/y.txt", (1_600_000_100, 1_600_000_100))
    os.utime(d + "/b/y.txt", (1_600_000_100, 1_600_000_100))
    return d + "/a", d + "/b"


def case_folder_hidden(d):
    write(d + "/a/readme.txt", "same")
    write(d + "/b/readme.txt", "same")
    write(d + "/b/.env", "TOKEN=1")
    return d + "/a", d + "/b"


def folder_link(targets, contents):
    """A maker of two folders a/cmp, b/cmp each holding one link to a file beside the folder (outside
    what is compared): the links' target texts are `targets`, the files they reach hold `contents`."""
    def make(d):
        for side, target, content in zip("ab", targets, contents):
            os.makedirs(d + "/%s/cmp" % side)
            write(os.path.normpath(d + "/%s/cmp/%s" % (side, target)), content)
            os.symlink(target, d + "/%s/cmp/link" % side)
        return d + "/a/cmp", d + "/b/cmp", "--deep"
    return make


def case_docx_pair(d):
    def docx(path, words):
        body = ('<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
                'wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>%s</w:t></w:r></w:p></w:body>'
                '</w:document>' % words)
        types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                 'content-types"><Override PartName="/word/document.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        return zip_of(path, [("[Content_Types].xml", types), ("word/document.xml", body)])
    return docx(d + "/a.docx", "First words."), docx(d + "/b.docx", "Other words.")


def summaries_are(*expected):
    def check(r):
        got = [c.get("summary") for c in r.get("changes", [])]
        return None if sorted(got) == sorted(expected) else "summaries are %s" % got
    return check


def no_changes_named(r):
    """A comparison that found the pair different but named no change (an error is no such result)."""
    if "error" in r:
        return "refused: " + r["error"]
    return None if not r.get("changes") and r.get("identical") is False else "changes named or identical"


def incomplete(r):
    return None if r.get("truncated") and not r.get("identical") else "not marked incomplete"


def reason_has(text):
    return lambda r: None if any(text in x for x in r.get("reasoning", [])) else "no reason says %r" % text


def headline_has(text):
    return lambda r: None if text in r.get("headline", "") else "headline lacks %r" % text


def error_has(text):
    return lambda r: None if text in r.get("error", "") else "no error saying %r" % text


def change_kinds(*kinds):
    def check(r):
        found = sorted(c["kind"] for c in r.get("changes", []))
        return None if found == sorted(kinds) else "changes are %s" % found
    return check


def change_at(location):
    def check(r):
        found = [c["location"] for c in r.get("changes", [])]
        return None if found == [location] else "changes at %s" % found
    return check


HLS = "#EXTM3U\n#EXTINF:10,\n%s.ts\n"
CONCAT = "ffconcat version 1.0\nfile %s.mp4\n"


CASES = [
    ("Two .docx files are compared as ZIP archives.", "two .docx files", case_docx_pair, comparator("archive")),
    *[("Two .odt, .xlsx, .pptx, .epub or .jar files are compared as ZIP archives.", "two .%s files" % ext,
       zip_format(ext), comparator("archive")) for ext in ZIP_FORMATS],
    *[("Single compressed files, fonts and .doc files are compared as bytes.", "two .%s files" % ext,
       pair_of(ext, make(b"one\n"), make(b"two\n")), comparator("generic")) for ext, make in SINGLE_FILES.items()],
    ("Texts: a file without blank lines is one paragraph; a change in it is an edit of that paragraph.",
     "line 41 of a 50-line log edited", case_log,
     all_of(change_kinds("text.paragraphModified"), change_at("paragraph 0"), reason_has("job 0 ok"))),
    ("Texts: a one-paragraph file whose versions have two fifths of the words of both together in common is "
     "an edit.",
     "alpha beta/gamma -> alpha beta/delta epsilon (2 of 5 words in both)",
     pair_of("txt", "alpha beta\ngamma\n", "alpha beta\ndelta epsilon\n"),
     all_of(change_kinds("text.paragraphModified"), change_at("paragraph 0"))),
    ("Texts: a one-paragraph file whose versions have fewer than two fifths of the words of both together in "
     "common is a paragraph removed and one added, even when each version keeps half of its own words.",
     "alpha beta/gamma delta -> alpha beta/epsilon zeta (2 of 6 words in both, 2 of 4 of each version's)",
     pair_of("txt", "alpha beta\ngamma delta\n", "alpha beta\nepsilon zeta\n"),
     change_kinds("text.paragraphRemoved", "text.paragraphAdded")),
    ("Texts: in quick mode, a pair of texts larger than 5 MiB together is not compared word by word.",
     "one word edited in 6 MiB", case_large_text, all_of(incomplete, reason_has("not computed"))),
    ("CSV and Markdown: a change quotes at most the first 4 KiB of a cell.", "two 64 KiB cells differing at the end",
     case_csv_huge_cell, all_of(not_identical, lambda r: None if all(len(json.dumps(c)) < 20000 for c in r.get("changes", []))
                                 else "a change quotes more than 4 KiB")),
    ("App bundles: files of one size on both sides of an .app folder are read, so a same-size edit is counted among the changed resources.",
     "Contents/ layout: a resource, 4 bytes -> 4 other bytes", case_app_same_size_edit,
     all_of(comparator("app"), not_identical, change_kinds("bundle.resources"), modified_resources(1))),
    ("App bundles: files of one size on both sides of an .app folder are read, so a same-size edit of the executable at the top is named as the app binary.",
     "flat layout: the executable at the top, same size, one byte otherwise", case_flat_app_executable_edit,
     all_of(comparator("app"), not_identical, change_kinds("bundle.executable"))),
    ("App bundles: in an app laid out flat, a changed framework binary whose framework keeps its name is not named; the items differ.",
     "flat layout: Frameworks/Kit.framework/Kit, same size, one byte otherwise", case_flat_app_framework_edit,
     all_of(comparator("app"), not_identical, change_kinds())),
    ("App bundles: in the Contents/ layout, a framework's files are counted among the resources.",
     "Contents/Frameworks/Kit.framework/Kit, same size, one byte otherwise", case_app_framework_edit,
     all_of(comparator("app"), not_identical, change_kinds("bundle.resources"), modified_resources(1))),
    ("App bundles: an Info.plist over 8 MiB is not read; a change inside it is not reported.",
     "9 MiB Info.plist, version 1.0 -> 2.0", case_plist_over_8mib,
     all_of(reason_has("could not be read"), lambda r: None if not any("2.0" in x for x in r.get("reasoning", []))
            else "the version change was reported")),
    ("SQLite: equal main files are compared as databases when a write-ahead log with data lies beside one.",
     "a committed row still in the After's -wal", sqlite_log_pair("wal"),
     all_of(comparator("sqlite"), not_identical, headline_has("+1"))),
    ("SQLite: equal main files are compared as databases when a hot journal lies beside one.",
     "a hot -journal beside the After", sqlite_log_pair("journal"),
     all_of(comparator("sqlite"), not_identical)),
    ("SQLite: two equal main files with no log are identical by their bytes.", "no log on either side",
     sqlite_log_pair("none"), all_of(identical, reason_has("byte for byte"))),
    ("SQLite: a hot journal that names a super-journal is read as one whose transaction committed; the "
     "file it names is never opened, tested or removed.",
     "the After's hot -journal names a file precious.txt as its super-journal", SQLITE_SUPER_ABSOLUTE[0],
     all_of(comparator("sqlite"), not_identical, headline_has("~400"), SQLITE_SUPER_ABSOLUTE[1])),
    ("SQLite: a hot journal that names a super-journal is read as one whose transaction committed; the "
     "file it names is never opened, tested or removed.",
     "the After's hot -journal names the Before database (as a/./db.sqlite) as its super-journal", SQLITE_SUPER_BEFORE[0],
     all_of(comparator("sqlite"), not_identical, headline_has("~400"), SQLITE_SUPER_BEFORE[1])),
    ("SQLite: a log beside a database that cannot be read fails the comparison with a message naming the "
     "side, the database and the log.", "the After's hot -journal of mode 000, read as another user",
     case_sqlite_unreadable_journal, unreadable_journal_named),
    ("SQLite: a file named like a log whose header is not a log's is no log: two equal main files are "
     "then identical by their bytes.",
     "3 MiB of noise as the After's -wal", sqlite_noise_log("-wal"), all_of(identical, reason_has("byte for byte"))),
    ("SQLite: a file named like a log whose header is not a log's is no log: two equal main files are "
     "then identical by their bytes.",
     "3 MiB of noise as the After's -journal", sqlite_noise_log("-journal"),
     all_of(identical, reason_has("byte for byte"))),
    ("SQLite: a database that needs a private copy is refused when the temporary folder is missing; the "
     "message names its side, the database and that folder.", "TMPDIR names a missing folder",
     case_sqlite_missing_temporary_folder,
     all_of(error_has("The After database"), error_has("cannot be made in the temporary folder"),
            error_has("/missing"))),
    ("SQLite: a FIFO at a database's log name is refused at once and never opened; the message names the "
     "side, the database and the log.", "equal main files, a FIFO as the After's -wal", case_sqlite_fifo_log,
     all_of(error_has("The After database"), error_has("db.sqlite-wal"), error_has("is not a regular file"))),
    ("SQLite: rows of a table above 200 000 rows are compared as one digest.", "one row edited of 200 001",
     case_sqlite_digest, all_of(incomplete, reason_has("how many is not known"))),
    ("PDF: a page without text sees a page turning darker or lighter.", "white page against black page",
     case_textless_white_black, headline_has("edited")),
    ("PDF: a page without text does not see a mark moved within one of the picture's cells.",
     "a 4-point square moved by 2 points", case_textless_mark_moved, all_of(comparator("pdf"), no_changes_named)),
    ("PDF: a textless page's 20-point mark moved 4 points sideways is seen.", "square at x 0 -> 4",
     textless_mark(0, 0, 4, 0), all_of(headline_has("edited"), change_kinds("pdf.pageModified"))),
    ("PDF: a textless page's mark moved without its pixels leaving their cell is not seen.",
     "square at x 0 -> 2, inside one cell", textless_mark(0, 0, 2, 0), all_of(comparator("pdf"), no_changes_named)),
    ("PDF: a textless page's mark moved 10 points up or down is not seen where its pixels stay in one cell.",
     "square at y 22 -> 32", textless_mark(90, 22, 0, 10), all_of(comparator("pdf"), no_changes_named)),
    ("PDF: a textless page whose picture changed much is told as a page removed and a page added.",
     "white page against a chequerboard of its cells", case_textless_chequerboard,
     change_kinds("pdf.pageRemoved", "pdf.pageAdded")),
    ("PDF: a textless page with a drawing is \"a page with no text\".", "left half black -> right half black",
     case_textless_halves, all_of(change_kinds("pdf.pageRemoved", "pdf.pageAdded"),
                                  summaries_are("Page 1 was removed \u2014 a page with no text.",
                                                "Page 1 was added \u2014 a page with no text."))),
    ("PDF: a page on which nothing is drawn is \"a blank page\".", "an empty page added after a page of text",
     case_empty_page_added, summaries_are("Page 2 was added \u2014 a blank page.")),
    ("PDF: a document that is not open after 30 seconds is refused with a message that names the limit.",
     "%d pages of 60 MiB of saved states each (minutes to open)" % OPENING_PAGES, case_opening_out_of_time,
     opened_within_limit),
    ("PDF: a change that leaves a page's words in place is not seen.", "words moved on the page",
     case_layout_only, all_of(comparator("pdf"), no_changes_named)),
    ("PDF: when both documents are locked, only their bytes could be compared.", "both locked by a user password",
     case_locked_both, all_of(incomplete, headline_has("password-protected"))),
    ("PDF: a page asking far more work than a page is worth could not be read.", "a pattern of 0.001-point tiles",
     case_pdf_tiles, reason_has("could not be read")),
    ("Movies: a change between the sampled times goes unseen.", "frames 13-14 of 100 replaced",
     case_movie_between_samples, headline_has("looks unchanged")),
    ("Movies: sound files are compared as bytes.", "two .wav files", case_sound, comparator("generic")),
    ("Movies: 3GP movies are read.", "two .3gp movies", clip("3gp"), comparator("movie")),
    ("Movies: Ogg video is read.", "two .ogv movies", clip("ogv", "libtheora"), comparator("movie")),
    ("Movies: a movie in another container is refused with an error.", "two .flv movies", clip("flv"),
     error_has("unsupported container format (flv)")),
    ("Movies: a movie in another container is refused with an error.", "two .wmv movies", clip("wmv", "wmv2"),
     error_has("unsupported container format (asf)")),
    ("Movies: playlists (.m3u, .m3u8) are compared as text.", "two .m3u8 playlists",
     pair_of("m3u8", HLS % "one", HLS % "two"), comparator("text")),
    ("Movies: playlists (.m3u, .m3u8) are compared as text.", "two .m3u playlists",
     pair_of("m3u", "one.mp4\n", "two.mp4\n"), comparator("text")),
    ("Movies: a playlist in a file named as a movie is refused.", "a playlist named .mp4",
     pair_of("mp4", HLS % "one", HLS % "two"), error_has("cannot be read as a movie")),
    ("Movies: a concatenation list in a file named as a movie is refused.", "a concatenation list named .mkv",
     pair_of("mkv", CONCAT % "one", CONCAT % "two"), error_has("unsupported container format (concat)")),
    ("Movies: a .ts file holding a movie is read as one.", "two MPEG-TS movies named .ts", clip("ts"),
     comparator("movie")),
    ("Movies: a playlist in a .ts file is compared as text.", "two playlists named .ts",
     pair_of("ts", HLS % "one", HLS % "two"), all_of(comparator("text"), reason_has("two.ts"))),
    ("Movies: a concatenation list in a .ts file is compared as text.", "two concatenation lists named .ts",
     pair_of("ts", CONCAT % "one", CONCAT % "two"), all_of(comparator("text"), reason_has("two.mp4"))),
    ("Folders: quick mode does not read a pair of files whose size and date are unchanged; it says so.",
     "x.txt edited at equal size and date", case_folder_quick_same_date,
     all_of(lambda r: None if r.get("truncated") else "not marked incomplete", reason_has("were not read"))),
    ("Folders: where every file carries one date, quick mode reads them.", "all files dated alike, one edited",
     case_folder_one_date, not_identical),
    ("Folders: hidden items are not compared; one present on one side only is named.", "an added .env",
     case_folder_hidden, reason_has(".env")),
    ("Folders: an identical result says which kinds were not compared.", "a changed hidden file",
     case_folder_hidden_changed, reason_has("Hidden files were not compared")),
    *[("Folders: an item with an ignored name is not named, even on one side only.", "an added " + name,
       ignored_name_on_one_side(name), all_of(identical, reason_has("Items named %s were not compared" % name)))
      for name in (".DS_Store", "Thumbs.db", "desktop.ini", ".localized")],
    ("Folders: symbolic links are never followed: equal target texts are equal, whatever they reach.",
     "link to ../data.txt on both sides, reaching \"one\" and \"three\"",
     folder_link(("../data.txt", "../data.txt"), ("one\n", "three\n")), identical),
    ("Folders: symbolic links are never followed: other target texts differ, whatever they reach.",
     "link to ../one.txt -> link to ../two.txt, both reaching \"same\"",
     folder_link(("../one.txt", "../two.txt"), ("same\n", "same\n")), all_of(not_identical, change_at("link"))),
    ("Folders: FIFOs and devices are never opened; they are compared by their kind and device numbers.",
     "a character device \"node\" with the numbers of /dev/null -> of /dev/zero", case_folder_devices,
     all_of(not_identical, change_at("node"))),
    ("ZIP: two entries with the same name, CRC-32 and size but other bytes are called identical.",
     "same name, CRC-32 and size, other bytes", case_zip_crc_twins, identical),
    ("ZIP: encrypted entries cannot be checked: the result names them and is marked incomplete.",
     "one encrypted entry, equal directories", case_zip_encrypted, all_of(incomplete, reason_has("x.bin"))),
    ("ZIP: .tar, .tar.gz and .tgz archives are compared as bytes.", "two .tar.gz", case_tar, comparator("generic")),
    ("Images: an SVG is drawn without the files it names, at any depth; only pictures it holds inline are drawn.",
     "a drawing named .png naming a red picture by path (in xlink:href and in a plain href), from an inline SVG and "
     "by an inline SVG's style sheet",
     case_svg_names_files, all_of(comparator("image"), change_kinds("image.recompressed"))),
    ("Images: an SVG is drawn without the files it names, at any depth; only pictures it holds inline are drawn.",
     "two drawings differing only in an inline PNG", case_svg_inline_pictures,
     all_of(comparator("image"), change_kinds("image.pixels"))),
    ("Images: an SVG 2 `href` is read as `xlink:href` is (where both are there, `xlink:href` wins).",
     "two drawings whose inline PNGs, red and blue, are named by a plain href", case_svg_plain_href_pictures,
     all_of(comparator("image"), change_kinds("image.pixels"))),
    ("Images: an SVG 2 `href` is read as `xlink:href` is (where both are there, `xlink:href` wins).",
     "two gradients, red and blue, that inherit their stops by a plain href", case_svg_plain_href_gradients,
     all_of(comparator("image"), change_kinds("image.pixels"))),
    ("Images: between two pictures stored without loss, a colour that moved by more than 5 units of CIE76 is an edit.",
     "SVG band #dd0000 -> #eb0000 (5.33 units)", pair_of("svg", bands_svg("#dd0000"), bands_svg("#eb0000")),
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: a colour that moved by at most 5 units of CIE76 can be taken for a re-encode.",
     "SVG band #dd0000 -> #ea0000 (4.95 units)", pair_of("svg", bands_svg("#dd0000"), bands_svg("#ea0000")),
     headline_has("re-encoded")),
    ("Images: between two pictures stored without loss, one pixel that moved visibly is an edit at any size.",
     "512 x 512 grey PNG, one pixel turned white", case_one_white_pixel,
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: between two pictures stored without loss, edges moved by hundredths of a pixel are taken for a re-encode.",
     "SVG band with its edges 108.05/185.97 rounded to 108/186",
     pair_of("svg", *('<svg xmlns="http://www.w3.org/2000/svg" width="441" height="200"><rect width="441" height="200" '
                      'fill="#ffffff"/><path d="M%s 0H%sV200H%sz" fill="#0055a4"/></svg>\n' % (left, right, left)
                      for left, right in (("108.05", "185.97"), ("108", "186")))),
     headline_has("re-encoded")),
    ("Images: between two pictures stored without loss, edges moved by hundredths of a pixel are taken for a re-encode.",
     "three bands on white, their inner edges at 213.35/426.35 moved by 0.03",
     pair_of("svg", *('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480"><rect width="640" height="480" '
                      'fill="#ffffff"/><path d="M%s 0H%sV480H%sz" fill="#0055a4"/><path d="M%s 0H640V480H%sz" '
                      'fill="#ef4135"/></svg>\n' % (left, right, left, right, right)
                      for left, right in (("213.35", "426.35"), ("213.38", "426.38")))),
     headline_has("re-encoded")),
    ("Images: a slighter move is an edit where enough of the area around it moved too.",
     "512 x 512 grey PNG, a line one pixel wide and 300 long recoloured by 8.9 units", case_line_9_units,
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: a slighter move is an edit where enough of the area around it moved too.",
     "512 x 512 grey PNG, a 3 x 3 dot recoloured by 8.9 units", case_dot3_9_units,
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: a lone pixel moved by at most twice the limits reads \"looks unchanged — re-encoded\".",
     "512 x 512 PNG of grey 235, one pixel 255 (7 units)", case_pixel_235_to_255, headline_has("re-encoded")),
    ("Images: a lone pixel moved by at most twice the limits reads \"looks unchanged — re-encoded\".",
     "512 x 512 grey PNG, a one-pixel dot recoloured by 8.9 units", case_dot_8_9_units, headline_has("re-encoded")),
    ("Images: a shape moved by one whole pixel, soft-edged or not, is an edit.",
     "a disc of radius 36 whose edge is blurred over 3 pixels moved 1 pixel to the right", case_soft_disc_moved,
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: a shape moved by one whole pixel is an edit.", "a disc of radius 30 moved 1 pixel to the right",
     pair_of("svg", *('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120"><rect width="160" height="120" '
                      'fill="#ffffff"/><circle cx="%s" cy="60" r="30" fill="#336699"/></svg>\n' % x
                      for x in ("80.3", "81.3"))),
     all_of(comparator("image"), change_kinds("image.pixels"), headline_has("content changed"))),
    ("Images: where a side is stored with loss, a larger colour change can be taken for a re-encode.",
     "JPEG band #dd0000 -> #ff0000 (12.8 units)", case_bands_jpeg, headline_has("re-encoded")),
    ("Images: a TIFF's later pages are compared by count, size and fingerprint, the changed ones counted; "
     "between files stored without loss, a later page whose pixels moved visibly is an edit.",
     "page 2 of 2: a square turned white", case_tiff_page_two,
     all_of(comparator("image"), not_identical, headline_has("1 of the 2 pages changed"))),
    ("Images: between files stored without loss, a later page whose pixels differ is an edit only when a pixel moved visibly.",
     "page 2 of 2: a square one grey level lighter", case_tiff_page_two_slight,
     all_of(comparator("image"), not_identical, headline_has("re-"))),
    ("Images: a TIFF's later pages are compared by count, size and fingerprint, the changed ones counted.",
     "page 2 of 2 halved in size", case_tiff_page_two_halved,
     all_of(comparator("image"), not_identical, headline_has("1 of the 2 pages changed"))),
    ("Images: an animation of more than 10 000 frames is refused.", "10 001 frames", case_animation_too_long,
     error_has("too large")),
    ("Disk images: two images with the same trailer records but other bytes are called identical.",
     "same UDIF trailer", case_dmg_same_trailer, all_of(identical, reason_has("only these records"))),
]


# Sweeps: one textless mark moved by the same step at 60 places (x or y = 0, 3, ..., 177 points, the
# other at 90), each pair compared; (README sentence, step, places where the move went unseen).
SWEEPS = [
    ("PDF: a 20 pt mark moved 2 pt sideways went unseen at 16 of 60 places.", (2, 0), 16),
    ("PDF: a 20 pt mark moved 4 pt sideways went unseen at 3 of 60 places.", (4, 0), 3),
    ("PDF: a 20 pt mark moved 10 pt sideways went unseen at none of 60 places.", (10, 0), 0),
    ("PDF: a 20 pt mark moved 10 pt up went unseen at 5 of 60 places.", (0, 10), 5),
]


def sweep(folder, step):
    dx, dy = step
    unseen = []
    for i in range(60):
        place = i * 3
        x, y = (place, 90) if dy == 0 else (90, place)
        d = os.path.join(folder, "place%02d" % i)
        os.makedirs(d)
        a, b = textless_mark(x, y, dx, dy)(d)
        r = run(a, b)
        if "error" in r or r.get("identical"):
            raise RuntimeError("mark at %d,%d: %s" % (x, y, r.get("error", "identical")))
        if not r.get("changes"):
            unseen.append((x, y))
    return unseen


def main():
    os.makedirs(ROOT, exist_ok=True)
    mismatches = []
    unchecked = []
    for index, (sentence, name, make, expect) in enumerate(CASES, 1):
        folder = os.path.join(ROOT, "case%02d" % index)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        print("== " + sentence)
        print("   case: " + name)
        try:
            a, b, *flags = make(folder)
        except (OSError, subprocess.CalledProcessError) as e:
            # The sentence is then not tried at all: it must not count as holding.
            print("   NOT CHECKED: the pair could not be made: %s\n" % e)
            unchecked.append(sentence)
            continue
        blocked = other_user_blocked() if any(isinstance(f, dict) and f.get("as_other_user") for f in flags) else None
        if blocked:
            # Its comparison would fail for the build's place, not for what the sentence says.
            print("   NOT CHECKED: %s\n" % blocked)
            unchecked.append(sentence)
            continue
        r = run(a, b, *flags)
        if "error" in r:
            print("   error: " + r["error"])
        else:
            print("   %s identical=%s incomplete=%s confidence=%s" % (
                r.get("comparator"), r.get("identical"), r.get("truncated"), r.get("confidence")))
            print("   headline: " + r.get("headline", ""))
            for reason in r.get("reasoning", [])[:3]:
                print("   reason: " + reason)
            kinds = sorted({c["kind"] for c in r.get("changes", [])})
            print("   changes: %d %s" % (len(r.get("changes", [])), kinds))
        problem = expect(r)
        if problem:
            print("   MISMATCH: " + problem)
            mismatches.append(sentence)
        print()
    for index, (sentence, step, expected) in enumerate(SWEEPS, 1):
        folder = os.path.join(ROOT, "sweep%02d" % index)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        unseen = sweep(folder, step)
        print("== " + sentence)
        print("   case: a 20 pt square on a 200 pt page moved by %s at 60 places" % (step,))
        print("   unseen at %d: %s" % (len(unseen), unseen))
        if len(unseen) != expected:
            print("   MISMATCH: unseen at %d places, not %d" % (len(unseen), expected))
            mismatches.append(sentence)
        print()
    print("cases checked: %d; mismatches: %d; not checked: %d" % (
        len(CASES) + len(SWEEPS) - len(unchecked), len(mismatches), len(unchecked)))
    for sentence in unchecked:
        print("   not checked: " + sentence)
    sys.exit(1 if mismatches else 2 if unchecked else 0)


if __name__ == "__main__":
    main()
