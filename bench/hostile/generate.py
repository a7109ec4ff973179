#!/usr/bin/env python3
"""Writes the pairs that differ everywhere, each side deterministic, into DIR.

    generate.py DIR

json_array:   [1]                  against a 12 MB array of 6 000 000 items
json_keys:    {}                   against an object of 1 000 000 keys
xml_attrs:    <r/>                 against one element with 1 000 000 attributes
xml_elements: <r/>                 against a root with 3 000 000 child elements
csv_rows:     a header             against the header and 6 000 000 one-character rows
"""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, chunks):
    path = os.path.join(out, name)
    if os.path.exists(path):
        return
    with open(path + ".part", "w") as f:
        for chunk in chunks:
            f.write(chunk)
    os.replace(path + ".part", path)


def batched(prefix, count, item, separator, suffix, batch=100_000):
    yield prefix
    for start in range(0, count, batch):
        parts = [item(i) for i in range(start, min(count, start + batch))]
        yield ("" if start == 0 else separator) + separator.join(parts)
    yield suffix


write("json_array_a.json", ["[1]"])
write("json_array_b.json", batched("[", 6_000_000, lambda i: "1", ",", "]"))
write("json_keys_a.json", ["{}"])
write("json_keys_b.json", batched("{", 1_000_000, lambda i: f'"k{i}":1', ",", "}"))
write("xml_attrs_a.xml", ["<r/>"])
write("xml_attrs_b.xml", batched("<r ", 1_000_000, lambda i: f'a{i}="1"', " ", "/>"))
write("xml_elements_a.xml", ["<r/>"])
write("xml_elements_b.xml", batched("<r>", 3_000_000, lambda i: "<e/>", "", "</r>"))
write("csv_rows_a.csv", ["c\n"])
write("csv_rows_b.csv", batched("c\n", 6_000_000, lambda i: "x", "\n", "\n"))
