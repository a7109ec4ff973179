#!/usr/bin/env python3
"""Writes the text benchmark pair: BEFORE and AFTER, each about 50 MB of prose-like paragraphs
separated by blank lines, AFTER with one word replaced in 1 % of the paragraphs. Deterministic.

    generate.py DIR [PARAGRAPHS]      ->  DIR/a.txt, DIR/b.txt (PARAGRAPHS defaults to 500000)
"""
import os
import random
import sys

directory = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 500000
os.makedirs(directory, exist_ok=True)

rng = random.Random(20261214)
letters = "abcdefghijklmnopqrstuvwxyz"
vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(20000)]

paragraphs = []
for _ in range(count):
    words = [rng.choice(vocabulary) for _ in range(rng.randint(8, 24))]
    words[0] = words[0].capitalize()
    paragraphs.append(" ".join(words) + ".")
before = "\n\n".join(paragraphs) + "\n"

for index in rng.sample(range(count), count // 100):
    words = paragraphs[index].split(" ")
    position = rng.randrange(1, len(words))  # never the capitalised first word
    replacement = words[position]
    while replacement == words[position]:
        replacement = rng.choice(vocabulary) + ("." if position == len(words) - 1 else "")
    words[position] = replacement
    paragraphs[index] = " ".join(words)
after = "\n\n".join(paragraphs) + "\n"

with open(os.path.join(directory, "a.txt"), "w") as f:
    f.write(before)
with open(os.path.join(directory, "b.txt"), "w") as f:
    f.write(after)
print(f"{len(before)} + {len(after)} bytes, {count} paragraphs, {count // 100} edited")
