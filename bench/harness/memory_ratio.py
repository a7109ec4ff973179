"""Peak memory of drevalon-bench on pairs of files, against the pairs' combined size.

    memory_ratio.main(bench, {"name": (before, after), ...}, limit=4)

Each pair runs under /usr/bin/time -v; a line per pair gives the input size, the peak resident size
and their ratio. Exits 1 when a pair reaches `limit` times its input.
"""
import os
import subprocess
import sys

MIB = 1 << 20


def write(folder, name, *parts):
    """Writes the parts one after the other into folder/name, so no pair is whole in memory here."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        for part in parts:
            f.write(part)
    return path


def peak(bench, before, after):
    run = subprocess.run(["/usr/bin/time", "-v", bench, before, after], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    line = next(l for l in run.stderr.splitlines() if "Maximum resident set size" in l)
    return int(line.split(":")[1]) * 1024


def main(bench, pairs, limit=4):
    ok = True
    for name, (before, after) in pairs.items():
        size = os.path.getsize(before) + os.path.getsize(after)
        used = peak(bench, before, after)
        ratio = used / size
        ok = ok and ratio < limit
        print(f"{name:10} input {size / MIB:6.0f} MiB  peak {used / MIB:6.0f} MiB  {ratio:.2f}x (target < {limit}x)")
    print("all targets met" if ok else "TARGET MISSED")
    sys.exit(0 if ok else 1)
