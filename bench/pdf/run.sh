#!/usr/bin/env bash
# The PDF comparison on two 100-page text PDFs (5 pages edited, 1 added, 1 moved) against
# `pdftotext` on both files plus `diff` of the two texts (one shell command), and
# against `diffoscope`, in one run; then a 2000-page PDF against itself with one page edited, and
# how fast that comparison stops when it is cancelled.
#
#   bench/pdf/run.sh [BUILD_DIR] [DATA_DIR] [CPUS]
#
# BUILD_DIR defaults to build (use a Release build), DATA_DIR to /tmp/drevalon-pdf, CPUS to 0,1:
# the timed commands are pinned to these cores with taskset. Needs hyperfine, pdftotext
# (poppler-utils), diff, diffoscope, taskset and python3. Prints, and exits non-zero when a target
# is missed:
#   1. wall time at most 1.5x that of pdftotext + diff;
#   2. wall time at most 0.3x that of diffoscope;
#   3. the 2000-page pair finishes with one edited page;
#   4. a cancelled 2000-page comparison stops within 1 s.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-pdf}
cpus=${3:-0,1}
for tool in hyperfine pdftotext diff diffoscope taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
cancel="$build/bin/pdf_cancel_bench"
for tool in "$bench" "$cancel"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets drevalon-bench and pdf_cancel_bench" >&2; exit 2; }
done

echo "== generating the pairs in $data"
expected=$(python3 "$here/generate.py" "$data" | tail -n 1)
cd "$data"

echo "== sanity: verdicts"
"$bench" a.pdf b.pdf 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
want = "The document changed: " + sys.argv[1] + "."
print("100 pages:", r["comparator"], "|", r["headline"])
assert r["comparator"] == "pdf" and r["headline"] == want, (r["headline"], want)' "$expected"
big_start=$(date +%s.%N)
"$bench" big-a.pdf big-b.pdf 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("2000 pages:", r["comparator"], "|", r["headline"])
assert r["headline"] == "The document changed: 1 page(s) edited.", r["headline"]'
big_seconds=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$big_start" "$(date +%s.%N)")
echo "2000 pages compared in $big_seconds s"

echo
echo "== wall time (cores $cpus; load: $(cut -d' ' -f1-3 /proc/loadavg))"
# diff and diffoscope exit 1 when the files differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json times.json \
  -n pdf "taskset -c $cpus $bench a.pdf b.pdf" \
  -n pdftotext "taskset -c $cpus sh -c 'pdftotext a.pdf - > a.txt; pdftotext b.pdf - > b.txt; diff a.txt b.txt > /dev/null'" \
  -n diffoscope "taskset -c $cpus diffoscope a.pdf b.pdf > /dev/null"

echo
echo "== cancellation of the 2000-page comparison"
# The stop is asked for at several points of the comparison (reading, matching); the slowest counts.
stop=$(for delay in 50 150 300 500 1000 2000; do taskset -c "$cpus" "$cancel" big-a.pdf big-b.pdf "$delay"; done |
  python3 -c '
import json, sys
runs = [json.loads(line) for line in sys.stdin if line.strip()]
for r in runs:
    print(json.dumps(r), file=sys.stderr)
# A run whose comparison ended before the request ("finished") says nothing about stopping; an
# error, or no run stopped at all, fails.
cancelled = [r for r in runs if r["outcome"] == "cancelled"]
failed = [r for r in runs if r["outcome"] not in ("cancelled", "finished")]
outcome = "cancelled" if cancelled and not failed else "not cancelled"
print(json.dumps({"stopSeconds": max((r["stopSeconds"] for r in cancelled), default=0.0), "outcome": outcome,
                  "finishedBeforeTheRequest": len(runs) - len(cancelled) - len(failed)}))')
echo "slowest: $stop"

python3 - times.json "$stop" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
pdf, text, diffoscope = (results[n]["median"] for n in ("pdf", "pdftotext", "diffoscope"))
stop = json.loads(sys.argv[2])
print(f"median wall time: pdf {pdf:.3f} s, pdftotext + diff {text:.3f} s, diffoscope {diffoscope:.3f} s")
print(f"pdf / (pdftotext + diff): {pdf / text:.2f}x (target <= 1.5x)")
print(f"pdf / diffoscope: {pdf / diffoscope:.2f}x (target <= 0.3x)")
print(f"cancelled 2000-page comparison stopped in at most {stop['stopSeconds']:.3f} s ({stop['outcome']}; target < 1 s)")
ok = pdf <= 1.5 * text and pdf <= 0.3 * diffoscope and stop["outcome"] == "cancelled" and stop["stopSeconds"] < 1
print("all targets met" if ok else "TARGET MISSED")
sys.exit(0 if ok else 1)
PY
