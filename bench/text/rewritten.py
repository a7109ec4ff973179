#!/usr/bin/env python3
"""Writes a document rewritten throughout: BEFORE and AFTER with PARAGRAPHS paragraphs each, every
paragraph edited, and every paragraph similar to every other (they share most of their words), so
the paragraph diff meets one run of PARAGRAPHS removed and PARAGRAPHS added paragraphs in which
every pair qualifies for pairing. Deterministic.

    rewritten.py DIR [PARAGRAPHS]     ->  DIR/c.txt, DIR/d.txt (PARAGRAPHS defaults to 5000)
"""
import os
import sys

directory = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
os.makedirs(directory, exist_ok=True)

template = "The supplier shall deliver the ordered goods to the buyer within {days} days, clause {n}, item {n}."
before = "\n\n".join(template.format(days="thirty", n=i) for i in range(count)) + "\n"
after = "\n\n".join(template.format(days="forty", n=i) for i in range(count)) + "\n"
with open(os.path.join(directory, "c.txt"), "w") as f:
    f.write(before)
with open(os.path.join(directory, "d.txt"), "w") as f:
    f.write(after)
print(f"{len(before)} + {len(after)} bytes, {count} paragraphs, all edited")
