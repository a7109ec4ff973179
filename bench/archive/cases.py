#!/usr/bin/env python3
"""Small ZIP pairs that each show one behaviour of the archive comparison, run through drevalon-bench.

    python3 bench/archive/cases.py DATA_DIR BENCH [BASELINE_BENCH]

Makes the pairs in DATA_DIR (each case a folder with a.zip and b.zip; the last case holds a million
entries and takes a minute to make), runs BENCH (and BASELINE_BENCH, say a build of an earlier
commit, for a before/after table) on each, and prints per case and build: whether `cmp` finds the
two files equal, the verdict's identical and truncated flags, its headline, its reasons and the
kinds of its changes (or the error). It ends by checking every result against one promise: no
result gives "Their contents match byte for byte." while `cmp` says the files differ. Exit status 1
when a result of BENCH breaks it.
"""
import io
import os
import struct
import sys
import warnings
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import promise_cases  # noqa: E402


def archive(entries, compression=zipfile.ZIP_STORED, date=(2020, 1, 1, 0, 0, 0)):
    """The bytes of an archive of (name, data) entries; a name ending in "/" is a directory."""
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # repeated names are what some cases are about
        with zipfile.ZipFile(out, "w") as z:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=date)
                info.compress_type = compression
                if name.endswith("/"):
                    info.external_attr = (0o40755 << 16) | 0x10
                else:
                    info.external_attr = 0o100644 << 16
                z.writestr(info, data)
    return bytearray(out.getvalue())


def central_records(data):
    """Offsets of the central directory's records, in order."""
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack_from("<II", data, end + 12)
    at, found = offset, []
    while at < offset + size:
        found.append(at)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + m + k
    return found


def spoil_record(data, number):
    """The `number`-th (from 1) central record with its signature spoiled."""
    data = bytearray(data)
    data[central_records(data)[number - 1] + 3] = 0x09
    return data


def local_records(data):
    """Offsets of the local headers, in directory order."""
    return [struct.unpack_from("<I", data, at + 42)[0] for at in central_records(data)]


def patched(data, flags=None, method=None, local_name=None):
    """The archive with every entry's flags or method (local and central) replaced, or the first
    entry's local-header name replaced by one of the same length."""
    data = bytearray(data)
    for at in central_records(data):
        if flags is not None:
            struct.pack_into("<H", data, at + 8, flags)
        if method is not None:
            struct.pack_into("<H", data, at + 10, method)
    for at in local_records(data):
        if flags is not None:
            struct.pack_into("<H", data, at + 6, flags)
        if method is not None:
            struct.pack_into("<H", data, at + 8, method)
    if local_name is not None:
        at = local_records(data)[0]
        n = struct.unpack_from("<H", data, at + 26)[0]
        assert len(local_name) == n
        data[at + 30:at + 30 + n] = local_name
    return data


def ipa(entries, date=(2020, 1, 1, 0, 0, 0)):
    plist = (b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
             b'<key>CFBundleIdentifier</key><string>com.example.demo</string>'
             b'<key>CFBundleShortVersionString</key><string>1.0</string>'
             b'<key>CFBundleExecutable</key><string>Demo</string></dict></plist>')
    return archive([("Payload/", b""), ("Payload/Demo.app/", b""), ("Payload/Demo.app/Info.plist", plist),
                    ("Payload/Demo.app/Demo", b"\xcf\xfa\xed\xfe" + bytes(60))] + entries, date=date)


def write(folder, a, b):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "a.zip"), "wb") as f:
        f.write(a)
    with open(os.path.join(folder, "b.zip"), "wb") as f:
        f.write(b)


def cases(root):
    files = [("one.txt", b"one" * 40), ("two.txt", b"two" * 40), ("three.txt", b"three" * 40), ("four.txt", b"four" * 40)]
    made = {}
    made["36.1 other compression and dates"] = (
        archive(files), archive(files, zipfile.ZIP_DEFLATED, date=(2024, 5, 6, 7, 8, 10)))
    made["36.5 a file that became a folder"] = (archive([("x", b"fourteen bytes")]), archive([("x/", b"")]))
    made["36.10 central directory damaged at its third record"] = (spoil_record(archive(files), 3), archive(files))
    later = files[:2] + [("three.txt", b"THREE" * 40), ("five.txt", b"five")]
    made["36.10 both damaged at one entry, later entries differ"] = (
        spoil_record(archive(files), 3), spoil_record(archive(later), 3))
    short = archive(files)
    end = short.rfind(b"PK\x05\x06")
    struct.pack_into("<HH", short, end + 8, 2, 2)  # the end record declares 2 of 4 entries
    made["42.7 an end record that declares too few entries"] = (archive(files[:2]), short)
    made["42.7 a repeated entry name"] = (
        archive([("same.txt", b"first"), ("same.txt", b"last")]), archive([("same.txt", b"FIRST"), ("same.txt", b"last")]))
    intact = archive([("data.txt", b"d" * 3000 + b"end")], zipfile.ZIP_DEFLATED)
    flipped = bytearray(intact)
    flipped[30 + len("data.txt") + 3] ^= 0x01  # inside the entry's compressed data
    made["42.7 one flipped byte inside an entry's compressed data"] = (intact, flipped)
    data = [("x.bin", b"the same content on both sides")]
    made["46.9 an encrypted entry"] = (patched(archive(data), flags=1),
                                      patched(archive(data, date=(2021, 1, 1, 0, 0, 0)), flags=1))
    made["46.9 an entry of an unknown compression method"] = (
        patched(archive(data), method=12), patched(archive(data, date=(2021, 1, 1, 0, 0, 0)), method=12))
    made["48.8 another program in front"] = (b"#!/bin/sh\necho one\nexit\n" + archive(data),
                                             b"#!/bin/sh\necho two\nexit\n" + archive(data))
    made["48.8 bytes after the end record"] = (archive(data), archive(data) + b"appended")
    made["48.8 another name in a local header"] = (archive(data), patched(archive(data), local_name=b"x.exe"))
    late = [("Payload/Demo.app/late.txt", b"late")]
    made["46.10 .ipa: both damaged at one entry, later entries differ"] = (
        spoil_record(ipa(late), 5), spoil_record(ipa([("Payload/Demo.app/late.txt", b"LATE, longer")]), 5))
    good = ipa([("Payload/Demo.app/r.txt", b"hello")])
    bad = bytearray(good)
    at = local_records(bad)[4]
    bad[at + 30 + len("Payload/Demo.app/r.txt")] ^= 0x02  # "hello" -> "jello", records unchanged
    made["48.8 .ipa: an entry's data is not what its record promises"] = (good, bad)
    made["48.8 .ipa: an Info.plist that will not inflate"] = (
        patched(ipa([]), method=12), patched(ipa([], date=(2021, 1, 1, 0, 0, 0)), method=12))
    for name, (a, b) in made.items():
        write(os.path.join(root, name), a, b)

    folder = os.path.join(root, "36.12 one million and five new entries")
    if not os.path.exists(os.path.join(folder, "b.zip")):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "a.zip"), "wb") as f:
            f.write(archive([]))
        with zipfile.ZipFile(os.path.join(folder, "b.zip"), "w") as z:
            for i in range(1_000_005):
                z.writestr(zipfile.ZipInfo(f"e{i}", date_time=(2020, 1, 1, 0, 0, 0)), b"")
    return sorted(os.listdir(root))


if __name__ == "__main__":
    promise_cases.main(cases, "a.zip", "b.zip", reasons_shown=3)
