#!/usr/bin/env python3
"""Writes a copy of a JPEG with a new Exif block (camera make and capture time) and the image
data byte for byte as it was, so the two files differ in their metadata only.

    retag.py IN.jpg OUT.jpg MAKE "2024:05:01 10:00:00"
"""
import struct
import sys


def exif_block(make: str, when: str) -> bytes:
    make_b = make.encode() + b"\0"
    when_b = when.encode()[:19].ljust(19, b" ") + b"\0"
    # Little-endian TIFF: IFD0 (Make, ExifTag) at 8, the Exif IFD (DateTimeOriginal) after it,
    # then the two texts.
    ifd0_at, ifd0_len = 8, 2 + 2 * 12 + 4
    exif_at, exif_len = ifd0_at + ifd0_len, 2 + 12 + 4
    make_at = exif_at + exif_len
    when_at = make_at + len(make_b)
    tiff = b"II*\0" + struct.pack("<I", ifd0_at)
    tiff += struct.pack("<H", 2)
    tiff += struct.pack("<HHII", 0x010F, 2, len(make_b), make_at)
    tiff += struct.pack("<HHII", 0x8769, 4, 1, exif_at)
    tiff += struct.pack("<I", 0)
    tiff += struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(when_b), when_at) + struct.pack("<I", 0)
    tiff += make_b + when_b
    payload = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def without_exif(jpeg: bytes) -> bytes:
    """The JPEG with its Exif APP1 segments removed; everything else stays."""
    out, pos = bytearray(jpeg[:2]), 2
    while pos + 4 <= len(jpeg) and jpeg[pos] == 0xFF and jpeg[pos + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        segment = jpeg[pos:pos + 2 + length]
        if not (jpeg[pos + 1] == 0xE1 and segment[4:10] == b"Exif\0\0"):
            out += segment
        pos += 2 + length
    return bytes(out) + jpeg[pos:]


src, dst, make, when = sys.argv[1:5]
data = without_exif(open(src, "rb").read())
with open(dst, "wb") as f:
    f.write(data[:2] + exif_block(make, when) + data[2:])
