"""Files of several pictures made in code for the image checks: animated PNGs, icons whose images
are PNGs, a TIFF with one page whose data lies past the file's end, a TIFF whose chain of pages
links back, past its end or to a directory libtiff cannot read, and TIFFs of grey with alpha and
further samples, signed or not, and of RGB with alpha and further samples.

    from sequences import apng, ico
    from pictures import png
    open("a.png", "wb").write(apng([png(8, 8, (255, 0, 0)), png(8, 8, (0, 0, 255))]))
    open("a.ico", "wb").write(ico([png(16, 16, (255, 0, 0)), png(32, 32, (0, 0, 255))]))
"""
import struct
import zlib


def chunks(data):
    """The chunks of a PNG, as (type, data) pairs."""
    out, at = [], 8
    while at + 12 <= len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        out.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += length + 12
    return out


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def apng(frames, default_is_frame=True, dispose=0, blend=0, broken=()):
    """An animated PNG of `frames` (PNG files of one size and colour type, each over the whole
    canvas); the first is also the default image, unless `default_is_frame` is false, when the
    default image is the first PNG alone and the animation holds all of them after it. The image
    data of the frames whose indices are in `broken` (never the first) is no zlib stream."""
    first = chunks(frames[0])
    header = dict(first)[b"IHDR"]
    width, height = struct.unpack(">II", header[:8])
    animated = frames if default_is_frame else frames[1:]
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"acTL", struct.pack(">II", len(animated), 0))
    sequence = 0

    def control():
        nonlocal sequence
        sequence += 1
        return chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence - 1, width, height, 0, 0, 1, 10, dispose, blend))

    if default_is_frame:
        out += control()
    out += b"".join(chunk(kind, data) for kind, data in first if kind == b"IDAT")
    for index, frame in enumerate(frames[1:], 1):
        out += control()
        for kind, data in chunks(frame):
            if kind == b"IDAT":
                out += chunk(b"fdAT", struct.pack(">I", sequence) + (b"\xa5" * len(data) if index in broken else data))
                sequence += 1
    return out + chunk(b"IEND", b"")


def ico(images):
    """An icon of `images` (PNG files of at most 256 pixels a side), in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for image in images:
        width, height = struct.unpack(">II", dict(chunks(image))[b"IHDR"][:8])
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def tiff_without_page(tiff, index):
    """A little-endian TIFF whose page `index` (counted from 0, one strip) has its strip moved past
    the end of the file: that page cannot be decoded."""
    data = bytearray(tiff)
    assert data[:2] == b"II"
    at, = struct.unpack("<I", data[4:8])
    for _ in range(index):
        count, = struct.unpack("<H", data[at:at + 2])
        at, = struct.unpack("<I", data[at + 2 + 12 * count:at + 6 + 12 * count])
    count, = struct.unpack("<H", data[at:at + 2])
    for entry in range(count):
        e = at + 2 + 12 * entry
        tag, kind, n = struct.unpack("<HHI", data[e:e + 8])
        if tag == 273:
            assert n == 1 and kind == 4, "one strip, as a LONG"
            data[e + 8:e + 12] = struct.pack("<I", 0x7FFFFF00)
    return bytes(data)


def tiff_relinked(tiff, index, to):
    """A little-endian TIFF whose page `index` (counted from 0) links on to `to`: "first" (back to
    the first page), "itself", "past" (past the end of the file), "empty" (a directory of no entries
    added at the file's end) or "sizeless" (a copy of the page's directory without its width and
    height added there), in place of what it linked to."""
    data = bytearray(tiff)
    assert data[:2] == b"II"
    first, = struct.unpack("<I", data[4:8])
    at = first
    for _ in range(index):
        count, = struct.unpack("<H", data[at:at + 2])
        at, = struct.unpack("<I", data[at + 2 + 12 * count:at + 6 + 12 * count])
    count, = struct.unpack("<H", data[at:at + 2])
    link = at + 2 + 12 * count
    end = len(data) + len(data) % 2
    added = b""
    if to == "empty":
        added = struct.pack("<HI", 0, 0)
    elif to == "sizeless":
        entries = [data[at + 2 + 12 * e:at + 14 + 12 * e] for e in range(count)]
        entries = [e for e in entries if struct.unpack("<H", e[:2])[0] not in (256, 257)]
        added = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)
    target = {"first": first, "itself": at, "past": len(data) + 4096, "empty": end, "sizeless": end}[to]
    data[link:link + 4] = struct.pack("<I", target)
    return bytes(data) + (b"\0" * (end - len(data)) + added if added else b"")


def tiff_rgb_alpha(pages, bits=16, extras=(2, 2, 0)):
    """An uncompressed little-endian TIFF of RGB pages with extra samples, one strip each, written as
    tiff_grey_alpha writes grey: pixel(x, y) gives the red, green, blue and the first extra sample (an
    alpha for kinds 1 and 2) from 0 to 1; further extra samples hold a level of their own."""
    return tiff_grey_alpha(pages, bits, extras, photometric=2)


def tiff_grey_alpha(pages, bits=16, extras=(2,), sample_format=1, photometric=1):
    """An uncompressed little-endian TIFF of grey pages with extra samples, one strip each (or one a
    plane). Each page is (width, height, pixel) or (width, height, pixel, settings): pixel(x, y) gives
    the grey and the first extra sample (an alpha for kinds 1 and 2) from 0 to 1; further extra
    samples (`extras` names the kinds of all of them) hold a level of their own. With `sample_format`
    2 the samples are signed: 0 to 1 is stored as 0 to the largest positive value. `settings` may
    give a page its own "bits", "extras" and "sample_format", and "planes": True for its samples in
    planes. With `photometric` 2 the pages are RGB, and pixel(x, y) gives the red, green and blue
    before the first extra sample."""
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    for number, page in enumerate(pages):
        width, height, pixel = page[:3]
        settings = page[3] if len(page) > 3 else {}
        page_bits = settings.get("bits", bits)
        kinds = settings.get("extras", extras)
        form = settings.get("sample_format", sample_format)
        planes = settings.get("planes", False)
        colours = 3 if photometric == 2 else 1
        samples = colours + len(kinds)
        top = (1 << (page_bits - (1 if form == 2 else 0))) - 1
        code = {8: "B", 16: "H"}[page_bits] if form != 2 else {8: "b", 16: "h"}[page_bits]
        values = []
        for y in range(height):
            for x in range(width):
                levels = pixel(x, y)
                values.append([round(v * top) for v in levels] + [(x * 37 + y) % (top + 1)] * (samples - len(levels)))
        if planes:
            parts = [b"".join(struct.pack("<" + code, v[s]) for v in values) for s in range(samples)]
        else:
            parts = [b"".join(struct.pack("<" + code * samples, *v) for v in values)]
        entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [page_bits] * samples), (259, 3, [1]), (262, 3, [photometric]),
                   (273, 4, [0] * len(parts)), (277, 3, [samples]), (278, 4, [height]),
                   (279, 4, [len(p) for p in parts]), (284, 3, [2 if planes else 1]), (338, 3, list(kinds)),
                   (339, 3, [form] * samples)]
        directory_at = len(out)
        outside = directory_at + 2 + 12 * len(entries) + 4
        arrays = bytearray()
        array_at = {}
        for tag, kind, items in entries:
            packed = struct.pack("<" + ("H" if kind == 3 else "I") * len(items), *items)
            if len(packed) > 4:
                array_at[tag] = outside + len(arrays)
                arrays += packed + b"\0" * (len(packed) % 2)
        offsets, at = [], outside + len(arrays)
        for part in parts:
            offsets.append(at)
            at += len(part)
        entries[5] = (273, 4, offsets)
        directory = struct.pack("<H", len(entries))
        for tag, kind, items in entries:
            packed = struct.pack("<" + ("H" if kind == 3 else "I") * len(items), *items)
            if tag == 273 and len(packed) > 4:
                arrays[array_at[tag] - outside:array_at[tag] - outside + len(packed)] = packed
            directory += struct.pack("<HHI", tag, kind, len(items))
            directory += struct.pack("<I", array_at[tag]) if len(packed) > 4 else packed.ljust(4, b"\0")
        data = b"".join(parts)
        out += directory + struct.pack("<I", 0) + arrays + data + b"\0" * (len(data) % 2)
        if number + 1 < len(pages):  # the link to the next directory, which begins here
            struct.pack_into("<I", out, directory_at + 2 + 12 * len(entries), len(out))
    return bytes(out)
