#!/usr/bin/env python3
"""Peak memory of the table comparison on hostile cells, against the size of its input.

    reader_memory.py [BUILD_DIR] [DATA_DIR]

Writes each pair into DATA_DIR (default /tmp/drevalon-table-memory), runs BUILD_DIR/bin/drevalon-bench
(a Release build; default build) on it under /usr/bin/time -v and prints the peak resident size and
its ratio to the two files' combined size. Exits non-zero when a pair reaches 4x.

  cell:      a row whose one cell holds 100 MiB, against the same table with a one-byte cell
  unclosed:  a quote opened and never closed before 50 MiB of text, against a one-byte cell
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import memory_ratio  # noqa: E402

MIB = memory_ratio.MIB
repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repo, "build")
data = sys.argv[2] if len(sys.argv) > 2 else "/tmp/drevalon-table-memory"
bench = os.path.join(build, "bin", "drevalon-bench")
os.makedirs(data, exist_ok=True)


def write(name, *parts):
    return memory_ratio.write(data, name, *parts)


small = write("small.csv", b"id,name\n1,x\n")
pairs = {
    "cell": (write("cell.csv", b"id,name\n1,", b"v" * (100 * MIB), b"\n"), small),
    "unclosed": (write("unclosed.csv", b"id,name\n1,\"", b"q" * (50 * MIB)), small),
}
memory_ratio.main(bench, pairs)
