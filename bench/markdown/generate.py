#!/usr/bin/env python3
"""Writes the Markdown benchmark pair: BEFORE and AFTER, each about 50 MB of documentation-like
Markdown (chapters, sections, subsections; paragraphs, lists and fenced code), AFTER with one word
replaced in 1 % of the paragraphs, 1 % of the sections renamed and 0.5 % removed. Deterministic.

    generate.py DIR [SECTIONS]      ->  DIR/a.md, DIR/b.md (SECTIONS defaults to 25000)
Prints the expected counts of removed, added and edited sections as its last line.
"""
import os
import random
import sys

directory = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 25000
os.makedirs(directory, exist_ok=True)

rng = random.Random(20261214)
letters = "abcdefghijklmnopqrstuvwxyz"
vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(20000)]


def sentence(low, high):
    words = [rng.choice(vocabulary) for _ in range(rng.randint(low, high))]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


# Each section: a heading (level 1 every 100 sections, else 2 or 3) and 6-12 blocks.
sections = []
for i in range(count):
    level = 1 if i % 100 == 0 else (2 if i % 5 == 1 else 3)
    blocks = []
    for _ in range(rng.randint(6, 12)):
        kind = rng.random()
        if kind < 0.1:
            blocks.append("```sh\n" + "\n".join(f"run {rng.choice(vocabulary)} --{rng.choice(vocabulary)}" for _ in range(3)) + "\n```")
        elif kind < 0.25:
            blocks.append("\n".join("- " + sentence(3, 8) for _ in range(rng.randint(2, 5))))
        else:
            blocks.append(sentence(20, 60))
    sections.append([level, f"Topic {i} {rng.choice(vocabulary)}", blocks])


def render(secs):
    out = []
    for level, title, blocks in secs:
        out.append("#" * level + " " + title + "\n\n" + "\n\n".join(blocks) + "\n")
    return "\n".join(out)


before = render(sections)

# Edits: only sections at level 3 (leaves of the heading tree), so a change touches one path.
leaves = [i for i, s in enumerate(sections) if s[0] == 3]
rng.shuffle(leaves)
removed = set(leaves[: count // 200])
renamed = set(leaves[count // 200 : count // 200 + count // 100])
edited = set(leaves[count // 200 + count // 100 : count // 200 + count // 100 + count // 20])
after_sections = []
for i, (level, title, blocks) in enumerate(sections):
    if i in removed:
        continue
    blocks = list(blocks)
    if i in renamed:
        title += " renamed"
    if i in edited:
        prose = [k for k, b in enumerate(blocks) if not b.startswith(("```", "- "))]
        if not prose:
            prose = [0]
            blocks[0] = sentence(20, 60)
        k = rng.choice(prose)
        words = blocks[k].split(" ")
        position = rng.randrange(1, len(words))
        words[position] = rng.choice(vocabulary) + "x" + ("." if position == len(words) - 1 else "")
        blocks[k] = " ".join(words)
    after_sections.append([level, title, blocks])
after = render(after_sections)

with open(os.path.join(directory, "a.md"), "w") as f:
    f.write(before)
with open(os.path.join(directory, "b.md"), "w") as f:
    f.write(after)
print(f"{len(before)} + {len(after)} bytes, {count} sections")
print(f"{len(removed) + len(renamed)} {len(renamed)} {len(edited)}")
