"""Files of several pictures made in code for the image checks: animated PNGs, icons whose images
are PNGs, a TIFF with one page whose data lies past the file's end, and a TIFF whose chain of pages
links back or past its end.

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
    the first page), "itself", or "past" (past the end of the file), in place of what it linked to."""
    data = bytearray(tiff)
    assert data[:2] == b"II"
    first, = struct.unpack("<I", data[4:8])
    at = first
    for _ in range(index):
        count, = struct.unpack("<H", data[at:at + 2])
        at, = struct.unpack("<I", data[at + 2 + 12 * count:at + 6 + 12 * count])
    count, = struct.unpack("<H", data[at:at + 2])
    link = at + 2 + 12 * count
    data[link:link + 4] = struct.pack("<I", {"first": first, "itself": at, "past": len(data) + 4096}[to])
    return bytes(data)
