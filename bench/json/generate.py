#!/usr/bin/env python3
"""Writes two JSON documents of about the given size for the JSON benchmarks, deterministically.

usage: generate.py OUT_DIR [SIZE_MB]

before.json is an array of records (objects with numbers written in several forms, strings
with escapes and non-ASCII text, nested objects and arrays, booleans and nulls); after.json is
the same document with 1 % of the leaf values changed. The same arguments always give the same
bytes.
"""
import json
import os
import random
import sys

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu "
         "café naïve Zürich straße façade 東京 Ελλάδα").split()


def record(rng, i):
    return {
        "id": i,
        "uuid": "%08x-%04x-%04x-%04x-%012x" % (rng.getrandbits(32), rng.getrandbits(16), rng.getrandbits(16),
                                               rng.getrandbits(16), rng.getrandbits(48)),
        "name": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))),
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1000, 1000), rng.randint(0, 6)),
        "ratio": rng.choice(["1.0", "2.50", "1e3", "-0.125", "3.14159265358979323846264338327950288"]),
        "count": rng.randint(0, 10 ** rng.randint(1, 18)),
        "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 5))],
        "note": None if rng.random() < 0.3 else "line one\nline \"two\"\ttabbed \\ end " + rng.choice(WORDS),
        "address": {
            "street": "%d %s Street" % (rng.randint(1, 9999), rng.choice(WORDS).title()),
            "city": rng.choice(WORDS).title(),
            "zip": "%05d" % rng.randint(0, 99999),
            "geo": [round(rng.uniform(-90, 90), 6), round(rng.uniform(-180, 180), 6)],
        },
        "history": [{"at": rng.randint(1_500_000_000, 1_800_000_000), "event": rng.choice(WORDS)}
                    for _ in range(rng.randint(0, 3))],
    }


def leaves(value, path=()):
    if isinstance(value, dict):
        for k, v in value.items():
            yield from leaves(v, path + (k,))
    elif isinstance(value, list):
        for k, v in enumerate(value):
            yield from leaves(v, path + (k,))
    else:
        yield path


def change_leaf(rng, value):
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value + 1
    if isinstance(value, float):
        return value + 0.5
    if value is None:
        return "now set"
    return value + " (edited)"


def main():
    out_dir = sys.argv[1]
    size_mb = float(sys.argv[2]) if len(sys.argv) > 2 else 100.0
    target = int(size_mb * 1_000_000)
    rng = random.Random(20240601)
    records = []
    size = 0
    while size < target:
        r = record(rng, len(records))
        r["ratio"] = "@@RATIO:%s@@" % r["ratio"]
        size += len(json.dumps(r, ensure_ascii=False)) - 10
        records.append(r)

    def write(name, recs):
        text = json.dumps(recs, ensure_ascii=False, separators=(", ", ": "))
        # Turn the ratio markers into bare number texts such as 2.50 or 1e3.
        parts = text.split('"@@RATIO:')
        out = [parts[0]]
        for p in parts[1:]:
            raw, rest = p.split('@@"', 1)
            out.append(raw + rest)
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write("".join(out))

    os.makedirs(out_dir, exist_ok=True)
    write("before.json", records)

    change_rng = random.Random(7)
    changed = 0
    total = 0
    for r in records:
        for path in list(leaves(r)):
            total += 1
            if path == ("ratio",) or change_rng.random() >= 0.01:
                continue
            parent = r
            for key in path[:-1]:
                parent = parent[key]
            parent[path[-1]] = change_leaf(change_rng, parent[path[-1]])
            changed += 1
    write("after.json", records)
    print("records %d, leaves %d, changed %d" % (len(records), total, changed))


if __name__ == "__main__":
    main()
