#!/usr/bin/env python3
"""Folder comparisons while a subfolder of the After folder trades places with a symbolic link to a
folder outside both compared folders (a rename exchange, again and again, on a thread of its own).

    bench/folder/swap_loop.py BUILD_DIR [RUNS] [FILES]

The outside folder holds files of the same names, sizes and dates as the subfolder's, with other
bytes; the compared folders are equal. A comparison that reads any outside file reports it changed,
which only reading outside can give. Prints one line per kind of outcome with its count:

    read outside     a changed file was reported: an outside file was read (a fault)
    changed error    the comparison failed saying an item changed while it was being compared
    other            an identical result, the subfolder shown as a link, or named unreadable
    timed out        a run that did not end in 10 s (a fault)

Exit status 1 when any run read outside or timed out.
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

RENAME_EXCHANGE = 2
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD = -100


def exchange(x, y):
    return libc.renameat2(AT_FDCWD, x.encode(), AT_FDCWD, y.encode(), RENAME_EXCHANGE) == 0


def write(path, data, seconds=1_700_000_000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (seconds, seconds))


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    bench = os.path.join(build, "bin", "drevalon-bench")
    root = tempfile.mkdtemp(prefix="drevalon-swap-")
    try:
        for i in range(files):
            name = f"sub/deeper/f{i:03}.txt"
            write(os.path.join(root, "a", name), b"same bytes")
            write(os.path.join(root, "b", name), b"same bytes")
            write(os.path.join(root, "outside", name[len("sub/"):]), b"SAME BYTES")
        os.makedirs(os.path.join(root, "swap"))
        link = os.path.join(root, "swap", "sub")
        os.symlink(os.path.join(root, "outside"), link)
        sub = os.path.join(root, "b", "sub")

        stop = threading.Event()
        swaps = [0]

        def loop():
            while not stop.is_set():
                if exchange(sub, link):
                    swaps[0] += 1

        counts = {"read outside": 0, "changed error": 0, "other": 0, "timed out": 0}
        thread = threading.Thread(target=loop)
        thread.start()
        try:
            for _ in range(runs):
                try:
                    done = subprocess.run([bench, "--deep", os.path.join(root, "a"), os.path.join(root, "b")],
                                          capture_output=True, text=True, timeout=10)
                except subprocess.TimeoutExpired:
                    counts["timed out"] += 1
                    continue
                if done.returncode != 0:
                    key = "changed error" if "changed while it was being compared" in done.stderr else "other"
                    counts[key] += 1
                    continue
                kinds = [c["kind"] for c in json.loads(done.stdout)["changes"]]
                counts["read outside" if "folder.fileModified" in kinds else "other"] += 1
        finally:
            stop.set()
            thread.join()
            if swaps[0] % 2:
                exchange(sub, link)
        print(f"runs {runs}, files {files}, swaps {swaps[0]}")
        for key, value in counts.items():
            print(f"{key:14} {value}")
        return 1 if counts["read outside"] or counts["timed out"] else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
