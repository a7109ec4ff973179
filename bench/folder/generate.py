#!/usr/bin/env python3
"""Deterministic folder pairs for the folder benchmark.

  generate.py DATA speed   DATA/speed/{A,B}: 20 000 files (1 GB) in 200 folders; B is a copy with new
                           dates in which 10 files were edited in place, 5 renamed and 5 moved.
  generate.py DATA scale   DATA/scale/{A,B}: 1 000 000 empty files in 1 000 folders on each side, B
                           written later (so every pair has another date and is read).
  generate.py DATA deep    DATA/deep/{12000,24000}/{A,B}: one chain of that many folders named "d" per
                           side, the file at its bottom different (opened level by level, since the
                           paths are far longer than the system's limit).
Existing data of the right shape is kept.
"""
import os
import random
import shutil
import sys


def speed(root):
    a, b = os.path.join(root, "A"), os.path.join(root, "B")
    if os.path.exists(os.path.join(root, ".done")):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(20261214)
    pool = rng.randbytes(4 << 20)
    files = []
    for i in range(20000):
        folder = f"d{i % 200:03d}"
        name = f"file{i:05d}.bin"
        size = 25 * 1024 + (i * 7919) % (50 * 1024)
        files.append((folder, name, size))
    for folder, name, size in files:
        os.makedirs(os.path.join(a, folder), exist_ok=True)
        start = (hash((folder, name)) & 0xFFFFF)
        with open(os.path.join(a, folder, name), "wb") as f:
            f.write(f"{folder}/{name}".encode())
            f.write(pool[start:start + size - len(f"{folder}/{name}")])
    # A copy without the dates: every file of B has a new modification time.
    shutil.copytree(a, b, copy_function=shutil.copyfile)
    for k in range(10):  # edited in place, same size
        folder, name, size = files[k * 1000 + 3]
        with open(os.path.join(b, folder, name), "r+b") as f:
            f.seek(size // 2)
            f.write(b"\xff\xfe\xfd")
    for k in range(5):  # renamed in the same folder
        folder, name, _ = files[k * 1000 + 7]
        os.rename(os.path.join(b, folder, name), os.path.join(b, folder, "renamed-" + name))
    for k in range(5):  # moved to another folder
        folder, name, _ = files[k * 1000 + 11]
        os.rename(os.path.join(b, folder, name), os.path.join(b, "d199", "moved-" + name))
    open(os.path.join(root, ".done"), "w").close()


def scale(root):
    if os.path.exists(os.path.join(root, ".done")):
        return
    shutil.rmtree(root, ignore_errors=True)
    for side in ("A", "B"):
        for d in range(1000):
            folder = os.path.join(root, side, f"d{d:03d}")
            os.makedirs(folder)
            for i in range(1000):
                os.close(os.open(os.path.join(folder, f"e{i:03d}"), os.O_CREAT | os.O_WRONLY, 0o644))
    open(os.path.join(root, ".done"), "w").close()


def deep(root):
    if os.path.exists(os.path.join(root, ".done")):
        return
    for levels in (12000, 24000):
        for side, content in (("A", b"one"), ("B", b"two")):
            top = os.path.join(root, str(levels), side)
            os.makedirs(top, exist_ok=True)
            fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
            for _ in range(levels):
                try:
                    os.mkdir("d", dir_fd=fd)
                except FileExistsError:
                    pass
                below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = below
            f = os.open("bottom.txt", os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644, dir_fd=fd)
            os.write(f, content)
            os.close(f)
            os.close(fd)
    open(os.path.join(root, ".done"), "w").close()


if __name__ == "__main__":
    data, which = sys.argv[1], sys.argv[2]
    {"speed": speed, "scale": scale, "deep": deep}[which](os.path.join(data, which))
