"""Runs drevalon-bench on pairs of files made by a bench's cases script and checks one promise.

    promise_cases.main(cases, "a.zip", "b.zip", reasons_shown=3)

`cases(root)` makes the pairs (each case a folder of `root` holding the two files) and returns the
case names. The command line is DATA_DIR BENCH [BASELINE_BENCH]: each case is run through BENCH
(and BASELINE_BENCH, say a build of an earlier commit, for a before/after table), printing whether
`cmp` finds the two files equal, the verdict's flags, confidence and headline, its reasons and the
kinds of its changes (or the error). The promise: no result gives "Their contents match byte for
byte." while `cmp` says the files differ. Exit status 1 when a result of BENCH breaks it.
"""
import json
import os
import subprocess
import sys

BYTE_FOR_BYTE = "Their contents match byte for byte."


def run(bench, a, b):
    p = subprocess.run([bench, a, b], capture_output=True, text=True)
    if p.returncode != 0:
        return {"error": p.stderr.strip()}
    return json.loads(p.stdout)


def main(cases, before_name, after_name, reasons_shown=None):
    root, bench = sys.argv[1], sys.argv[2]
    baseline = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(root, exist_ok=True)
    broken = []
    for name in cases(root):
        folder = os.path.join(root, name)
        a, b = os.path.join(folder, before_name), os.path.join(folder, after_name)
        same = subprocess.run(["cmp", "-s", a, b]).returncode == 0
        print(f"== {name}   (cmp: {'equal' if same else 'differ'})")
        for label, program in (("before", baseline), ("after", bench)):
            if program is None:
                continue
            r = run(program, a, b)
            if "error" in r:
                print(f"  {label:6} {r['error']}")
                continue
            kinds = sorted({c["kind"] for c in r["changes"]})
            print(f"  {label:6} identical={r['identical']} truncated={r['truncated']} confidence={r['confidence']}"
                  f" | {r['headline']}")
            print(f"  {'':6} reasons: {r['reasoning'][:reasons_shown]}")
            print(f"  {'':6} changes: {len(r['changes'])} {kinds}")
            if BYTE_FOR_BYTE in r["reasoning"] and not same:
                print(f"  {'':6} BROKEN PROMISE: byte for byte, yet cmp says the files differ")
                if label == "after":
                    broken.append(name)
    print()
    print("byte-for-byte promise:", "kept in every case" if not broken else f"broken in {broken}")
    sys.exit(1 if broken else 0)
