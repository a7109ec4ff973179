#!/usr/bin/env python3
"""Deterministic archive pairs for the archive benchmark.

  generate.py DATA    DATA/a.zip and DATA/b.zip: 20 000 stored entries (1 GB) in 200 folders each;
                      in b.zip 1 % of the entries (200) have new content and 50 are renamed.
Existing data is kept.
"""
import os
import random
import sys
import zipfile


def write(path, entries):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED, allowZip64=True) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 14, 9, 0, 0))
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)


def main(data):
    os.makedirs(data, exist_ok=True)
    if os.path.exists(os.path.join(data, ".done")):
        return
    rng = random.Random(1214)
    pool = rng.randbytes(4 << 20)
    entries = []
    for i in range(20000):
        name = f"d{i % 200:03d}/entry{i:05d}.bin"
        size = 25 * 1024 + (i * 7919) % (50 * 1024)
        start = (i * 104729) % ((4 << 20) - size)
        entries.append((name, name.encode() + pool[start:start + size - len(name)]))
    write(os.path.join(data, "a.zip"), entries)
    changed = []
    for i, (name, content) in enumerate(entries):
        if i % 100 == 5:      # 1 % new content, one byte longer
            changed.append((name, content + b"!"))
        elif i % 400 == 9:    # 50 renamed
            changed.append((name.replace("entry", "renamed"), content))
        else:
            changed.append((name, content))
    write(os.path.join(data, "b.zip"), changed)
    open(os.path.join(data, ".done"), "w").close()


if __name__ == "__main__":
    main(sys.argv[1])
