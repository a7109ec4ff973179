#!/usr/bin/env python3
"""Writes large saved reports for timing the preview hosts.

  make_reports.py OUTDIR

  changes.drevalon   about 61 MB: 330,000 changes, each with one detail
  reasons.drevalon   about 66 MB: 2.5 million short reasons
  reason.drevalon    about 52 MB: one reason of 50 MB

Time them in a Release build, for example:
  /usr/bin/time -v build-rel/bin/drevalon-thumbnailer -s 256 OUTDIR/changes.drevalon /tmp/t.png
"""
import json
import os
import sys



def write_report(path, reasons, change_count, detail_text):
    with open(path, "w", encoding="utf-8") as out:
        out.write('{\n  "changes": [\n')
        for i in range(change_count):
            change = {
                "category": "content",
                "confidence": 2,
                "details": [{"name": "line", "old": detail_text, "new": detail_text + "!"}],
                "impact": 2,
                "kind": "text.line",
                "location": "line %d" % (i + 1),
                "summary": "Line %d changed." % (i + 1),
            }
            out.write("    " + json.dumps(change, separators=(",", ":")) + (",\n" if i + 1 < change_count else "\n"))
        out.write('  ],\n  "comparator": "text",\n  "confidence": "certain",\n  "elapsedSeconds": 0.5,\n')
        out.write('  "formatVersion": 1,\n  "headline": "A large report.",\n  "identical": false,\n')
        out.write('  "itemA": {"contentType": "public.plain-text", "name": "before.txt"},\n')
        out.write('  "itemB": {"contentType": "public.plain-text", "name": "after.txt"},\n')
        out.write('  "reasoning": [')
        for i, reason in enumerate(reasons):
            out.write(("," if i else "") + json.dumps(reason))
        out.write('],\n  "truncated": false\n}\n')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    write_report(os.path.join(outdir, "changes.drevalon"), ["Many lines changed."], 330000, "x" * 4)
    write_report(os.path.join(outdir, "reasons.drevalon"), ["Reason %d is short." % i for i in range(2500000)], 1, "a")
    write_report(os.path.join(outdir, "reason.drevalon"), ["x" * (50 * 1000 * 1000), "After it."], 3, "a")
    for name in ("changes", "reasons", "reason"):
        path = os.path.join(outdir, name + ".drevalon")
        print("%s %d bytes" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
