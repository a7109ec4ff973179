#!/usr/bin/env python3
"""One line of what a drevalon-bench result says; exits 1 when it gives the byte-for-byte reason
although the inputs differ.

    truths_show.py LABEL yes|no < result.json     (yes: cmp / diff -rq say the inputs differ)
"""
import json
import sys

BYTEWISE = "Their contents match byte for byte."
label, differ = sys.argv[1], sys.argv[2] == "yes"


def short(text, limit=140):
    """Long paths (the PATH_MAX case) are cut in the middle."""
    return text if len(text) <= limit else text[: limit // 2] + " … " + text[-limit // 2 :]


r = json.load(sys.stdin)
changes = ["{}({}) {}".format(c["kind"], c["confidence"], short(c["summary"])) for c in r["changes"][:6]]
more = " +{} more".format(len(r["changes"]) - 6) if len(r["changes"]) > 6 else ""
state = ("identical" if r["identical"] else "differ") + (" truncated" if r["truncated"] else "")
reasons = [short(x) for x in r["reasoning"]]
print("{:44} {} | {} | reasons: {} | {}{}".format(label, state, r["headline"], reasons, changes, more))
if differ and any(BYTEWISE in reason for reason in r["reasoning"]):
    print("FAIL: {}: byte-for-byte reason for inputs that differ".format(label))
    sys.exit(1)
