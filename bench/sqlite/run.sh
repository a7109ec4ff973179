#!/usr/bin/env bash
# The SQLite comparison against `sqldiff` (package sqlite3-tools) on the same generated pair — a
# 200 000-row table with 1 % of its rows changed — in one run, with the ratio of median wall
# times; first the verdicts of the example pairs, as a person would see them.
#
#   bench/sqlite/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (use a Release build for times), DATA_DIR to /tmp/drevalon-sqlite.
# Needs hyperfine, python3 and sqldiff. The comparisons run through the harness drevalon-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-sqlite}
for tool in hyperfine python3 sqldiff; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== generating the pairs in $data"
python3 "$here/generate.py" "$data"
cd "$data"

echo "== verdicts"
for pair in migration onerow vacuum version grow edit250k perf; do
  "$bench" "${pair}_a.db" "${pair}_b.db" 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
changes = [c["summary"] for c in r["changes"]]
print("%-9s %s | %s | identical: %s | truncated: %s" % (sys.argv[1] + ":", r["comparator"], r["headline"], r["identical"], r["truncated"]))
for s in changes[:8]:
    print("            " + s)
for i in r["insights"]:
    print("            insight: " + i["headline"])
assert r["comparator"] == "sqlite", r' "$pair"
done

echo
echo "== wall time: 200 000 rows, 1 % changed"
# sqldiff exits 0 and prints the SQL that turns a into b; its output is discarded like ours.
hyperfine --warmup 1 --runs 10 --style basic --export-json times.json \
  -n drevalon "$bench perf_a.db perf_b.db" -n sqldiff "sqldiff perf_a.db perf_b.db" >/dev/null

/usr/bin/time -f "%M" -o peak.txt "$bench" perf_a.db perf_b.db >/dev/null 2>&1
python3 - times.json <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, peer = r["drevalon"]["median"], r["sqldiff"]["median"]
peak = int(open("peak.txt").read().split()[-1]) / 1024
print(f"drevalon-bench median {ours:.3f} s (min {r['drevalon']['min']:.3f}) vs sqldiff median {peer:.3f} s "
      f"(min {r['sqldiff']['min']:.3f}) = {ours / peer:.2f}x (bar: 1.0x); peak memory {peak:.0f} MiB")
PY
