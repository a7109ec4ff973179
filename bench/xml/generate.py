#!/usr/bin/env python3
"""Writes two XML documents of about the given size for the XML benchmark, deterministically.

usage: generate.py OUT_DIR [SIZE_MB]

before.xml is a catalog of books (identified by id), each with attributes, a few text
children, a list of unidentified tags and nested notes, indented; after.xml is the same
catalog re-indented, with the attribute order of every record reversed, 1 % of the text
values and attributes changed, 0.5 % of the books removed, as many added, and the books of
every tenth hundred shuffled. The same arguments always give the same bytes.
"""
import os
import random
import sys
from xml.sax.saxutils import escape, quoteattr

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu "
         "café naïve Zürich straße façade 東京 Ελλάδα <tag> & more").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def book(rng, i):
    return {
        "id": "bk%d" % i,
        "attrs": [("lang", rng.choice(["en", "fr", "de", "ja"])), ("year", str(rng.randint(1800, 2030))),
                  ("price", "%.2f" % rng.uniform(1, 200))],
        "title": words(rng, rng.randint(2, 6)),
        "author": words(rng, 2),
        "tags": [words(rng, 1) for _ in range(rng.randint(0, 5))],
        "notes": [words(rng, rng.randint(3, 12)) for _ in range(rng.randint(0, 3))],
    }


def write(path, books, indent, reverse_attrs):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!-- generated catalog -->\n<catalog>\n')
        for b in books:
            attrs = [("id", b["id"])] + b["attrs"]
            if reverse_attrs:
                attrs.reverse()
            out.write(indent + "<book" + "".join(" %s=%s" % (k, quoteattr(v)) for k, v in attrs) + ">\n")
            out.write(indent * 2 + "<title>%s</title>\n" % escape(b["title"]))
            out.write(indent * 2 + "<author>%s</author>\n" % escape(b["author"]))
            out.write(indent * 2 + "<tags>" + "".join("<tag>%s</tag>" % escape(t) for t in b["tags"]) + "</tags>\n")
            for n in b["notes"]:
                out.write(indent * 2 + "<note><p>%s</p></note>\n" % escape(n))
            out.write(indent + "</book>\n")
        out.write("</catalog>\n")


def main():
    out_dir = sys.argv[1]
    size_mb = float(sys.argv[2]) if len(sys.argv) > 2 else 50
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261214)
    count = int(size_mb * 1e6 / 330)
    books = [book(rng, i) for i in range(count)]
    after = []
    for b in books:
        r = rng.random()
        if r < 0.005:
            continue  # removed
        c = dict(b, attrs=list(b["attrs"]), tags=list(b["tags"]), notes=list(b["notes"]))
        if rng.random() < 0.01:
            c["title"] = c["title"] + " (revised)"
        if rng.random() < 0.01:
            c["attrs"][2] = ("price", "%.2f" % rng.uniform(1, 200))
        after.append(c)
        if r > 0.995:
            after.append(book(rng, count + len(after)))  # added
    for start in range(0, len(after), 1000):
        if (start // 1000) % 10 == 0:
            chunk = after[start:start + 100]
            rng.shuffle(chunk)
            after[start:start + 100] = chunk
    write(os.path.join(out_dir, "before.xml"), books, "  ", False)
    write(os.path.join(out_dir, "after.xml"), after, "\t", True)


if __name__ == "__main__":
    main()
