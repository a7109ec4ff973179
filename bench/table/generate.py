#!/usr/bin/env python3
"""Writes the table benchmark's pairs into DIR (default /tmp/drevalon-table); SIZE_MB (default 50)
is the size of each of the keyed and positional pairs, both files together:

  keyed_a.csv / keyed_b.csv    rows of 8 columns with a unique id (about 66 bytes a row); after:
                               the rows shuffled, 1 % of them with one cell changed, 1 000 removed
                               and 1 000 added.
  lines_a.csv / lines_b.csv    rows of 8 columns none of which is unique (about 54 bytes a row);
                               after: 1 % of the rows with one cell changed in place, compared by
                               position.
  wide_a.csv / wide_b.csv      a header of 200 000 columns over 200 000 rows of one or two cells
                               (hostile shape: costs columns times rows if anything walks the
                               whole header per row or every row per column).

The same seed always gives the same files.
"""
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/drevalon-table"
size_mb = float(sys.argv[2]) if len(sys.argv) > 2 else 50
os.makedirs(out, exist_ok=True)
rng = random.Random(1214)
ROWS = int(size_mb * 1e6 / 2 / 66)

def write(name, header, rows):
    with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as f:
        f.write(",".join(header) + "\n")
        for row in rows:
            f.write(",".join(row) + "\n")

header = ["id", "name", "city", "qty", "price", "status", "note", "updated"]
cities = ["Lyon", "Osaka", "Quito", "Perth", "Oslo", "Pune", "Cork", "Graz"]
def row(i):
    return [str(i), f"item {i}", cities[i % 8], str(i % 97), f"{(i * 7) % 1000}.{i % 100:02d}",
            "active" if i % 3 else "paused", f"\"note, {i}\"", f"2026-{1 + i % 12:02d}-{1 + i % 28:02d}"]

before = [row(i) for i in range(ROWS)]
after = [list(r) for r in before[1000:]]
for r in rng.sample(range(len(after)), ROWS // 100):
    after[r][3] = str(int(after[r][3]) + 1000)
after += [row(i) for i in range(ROWS, ROWS + 1000)]
rng.shuffle(after)
write("keyed_a.csv", header, before)
write("keyed_b.csv", header, after)

# Readings of a log without an identifying column: every column repeats its values.
def reading(i):
    return [str(i % 50), f"value {i % 1000}", cities[i % 8], f"sensor-{i % 300:03d}", str((i * 13) % 997),
            "ok" if i % 5 else "warn", f"{(i * 31) % 10000 / 100:.2f}", f"2026-{1 + i % 12:02d}-{1 + i % 28:02d}"]

LINE_ROWS = int(size_mb * 1e6 / 2 / 54)
lines_header = ["group", "value", "city", "sensor", "reading", "level", "ratio", "day"]
lines_before = [reading(i) for i in range(LINE_ROWS)]
lines_after = [list(r) for r in lines_before]
for r in rng.sample(range(LINE_ROWS), LINE_ROWS // 100):
    lines_after[r][1] = f"changed {r}"
write("lines_a.csv", lines_header, lines_before)
write("lines_b.csv", lines_header, lines_after)

WIDE = 200_000
wide_header = [f"c{i}" for i in range(WIDE)]
write("wide_a.csv", wide_header, ([str(i)] for i in range(WIDE)))
write("wide_b.csv", wide_header, ([str(i), "x"] if i % 1000 == 0 else [str(i)] for i in range(WIDE)))
print("wrote", out)
