#!/usr/bin/env bash
# Drawings whose numbers were rounded, as an SVG optimiser rounds them, look the same to a person,
# so they must not read as edits. The drawings are this machine's own scalable icons (under
# /usr/share/icons), each compared with itself with every number of four or more decimals rounded
# to 3 and to 5 digits, through the measuring harness. Prints how many pairs read each way and each
# pair read as an edit; exits 1 when one is, 2 when there are no icons to try.
#
#   bench/image/svg_rounding.sh DREVALON_BENCH [DATA_DIR] [COUNT]     (COUNT icons, default 120)
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-svg-rounding}
count=${3:-120}
mkdir -p "$data"
exec python3 - "$bench" "$data" "$count" <<'PY'
import glob, json, os, re, subprocess, sys

bench, data, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
icons = sorted(p for p in glob.glob("/usr/share/icons/**/*.svg", recursive=True)
               if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) > 600)
if not icons:
    print("no scalable icons under /usr/share/icons to try")
    sys.exit(2)
# An even spread over the sorted list, the same on every run of one machine.
step = max(1, len(icons) // count)
icons = icons[::step][:count]


def rounded(text, digits):
    def one(match):
        shown = ("%.*f" % (digits, float(match.group(0)))).rstrip("0").rstrip(".")
        return "0" if shown in ("", "-0") else shown
    return re.sub(r"-?\d+\.\d{%d,}" % (digits + 1), one, text)


tally, edits, tried = {}, [], 0
for number, icon in enumerate(icons):
    with open(icon, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    for digits in (3, 5):
        changed = rounded(text, digits)
        if changed == text:
            continue
        a = os.path.join(data, "%03d-a.svg" % number)
        b = os.path.join(data, "%03d-%d.svg" % (number, digits))
        for path, body in ((a, text), (b, changed)):
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(body)
        run = subprocess.run([bench, a, b], capture_output=True, text=True)
        try:
            headline = json.loads(run.stdout)["headline"]
        except (ValueError, KeyError):
            headline = "error: " + (run.stderr.strip().splitlines() or ["no output"])[-1]
        tried += 1
        tally[headline] = tally.get(headline, 0) + 1
        if not (headline.startswith("The image is unchanged") or headline.startswith("The image looks unchanged")):
            edits.append("%s (%d digits): %s" % (icon, digits, headline))
for headline, n in sorted(tally.items(), key=lambda item: -item[1]):
    print("%4d  %s" % (n, headline))
for line in edits:
    print("EDIT  " + line)
print("pairs: %d; read as edits or failures: %d" % (tried, len(edits)))
sys.exit(1 if edits else 0)
PY
