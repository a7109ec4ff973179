#!/usr/bin/env python3
"""Peak memory of the Markdown comparison on hostile headings, against the size of its input.

    reader_memory.py [--large] [BUILD_DIR] [DATA_DIR]

Writes each pair into DATA_DIR (default /tmp/drevalon-markdown-memory), runs
BUILD_DIR/bin/drevalon-bench (a Release build; default build) on it under /usr/bin/time -v and
prints the peak resident size and its ratio to the two files' combined size. Exits non-zero when a
pair reaches 4x.

  heading:  one 10 MiB heading over 1 000 subsections, against the same with every body edited

With --large, also two 30 MB documents of the smallest blocks, each against itself plus one line:
  paragraphs: "x" paragraphs, one section (the paragraph diff's own memory dominates)
  headings:   "# a" headings alone, a section per line
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import memory_ratio  # noqa: E402

MIB = memory_ratio.MIB
repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
large = "--large" in sys.argv[1:]
args = [a for a in sys.argv[1:] if a != "--large"]
build = args[0] if len(args) > 0 else os.path.join(repo, "build")
data = args[1] if len(args) > 1 else "/tmp/drevalon-markdown-memory"
bench = os.path.join(build, "bin", "drevalon-bench")
os.makedirs(data, exist_ok=True)


def write(name, *parts):
    return memory_ratio.write(data, name, *parts)


title = b"# " + b"t" * (10 * MIB) + b"\n"
pairs = {
    "heading": (write("heading_a.md", title, b"".join(b"## s%d\nx\n" % i for i in range(1000))),
                write("heading_b.md", title, b"".join(b"## s%d\ny\n" % i for i in range(1000)))),
}
if large:
    paragraphs = b"x\n\n" * (10 * 1000 * 1000)
    headings = b"# a\n" * (7500 * 1000)
    pairs["paragraphs"] = (write("paragraphs_a.md", paragraphs), write("paragraphs_b.md", paragraphs, b"y\n"))
    pairs["headings"] = (write("headings_a.md", headings), write("headings_b.md", headings, b"y\n"))
memory_ratio.main(bench, pairs)
