#!/usr/bin/env python3
"""Writes YAML pairs for the YAML benchmark into DIR.

  generate.py DIR

a.yaml / b.yaml: a configuration of SERVICES services (about 20 MB), each a mapping with scalars,
a nested mapping and two sequences (one of mappings); b.yaml changes one value in 1 % of the
services, adds a key to another 0.5 % and removes one service in 1000. half_a.yaml / half_b.yaml:
the same shape at half the size, for the scaling check. fallback_a.yaml / fallback_b.yaml: the
full-size pair with one anchor in b, which sends the pair to the plain-text comparison.
"""
import os
import random
import sys


def service(i, rng, changed, added):
    port = 8000 + i % 1000
    if changed:
        port += 1
    lines = [
        f"  service_{i:06d}:",
        f"    name: svc-{i}  # generated",
        f"    image: \"registry.example.com/team/svc-{i}:1.{i % 50}.{i % 7}\"",
        f"    port: {port}",
        f"    ratio: {rng.random():.4f}",
        f"    enabled: {'yes' if i % 3 else 'no'}",
        "    resources:",
        f"      cpu: {1 + i % 4}",
        f"      memory: '{256 * (1 + i % 8)}Mi'",
        "    tags:",
        f"      - team-{i % 40}",
        f"      - tier-{i % 3}",
        "    env:",
        f"      - name: MODE",
        f"        value: prod",
        f"      - name: SHARD",
        f"        value: {i % 16}",
    ]
    if added:
        lines.append("    debug: true")
    return lines


def write_pair(directory, prefix, count, anchor=False):
    rng_a = random.Random(7)
    rng_b = random.Random(7)
    picks = random.Random(11)
    a = ["# generated configuration", "version: 3", "services:"]
    b = ["# generated configuration", "version: 3", "services:"]
    for i in range(count):
        roll = picks.random()
        a.extend(service(i, rng_a, False, False))
        if roll < 0.001:
            rng_b.random()
            continue  # removed in b
        b.extend(service(i, rng_b, roll < 0.011, 0.011 <= roll < 0.016))
    if anchor:
        b.append("defaults: &defaults")
        b.append("  retries: 3")
    with open(os.path.join(directory, f"{prefix}a.yaml"), "w") as f:
        f.write("\n".join(a) + "\n")
    with open(os.path.join(directory, f"{prefix}b.yaml"), "w") as f:
        f.write("\n".join(b) + "\n")


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    services = 50000
    write_pair(directory, "", services)
    write_pair(directory, "half_", services // 2)
    write_pair(directory, "fallback_", services, anchor=True)


if __name__ == "__main__":
    main()
