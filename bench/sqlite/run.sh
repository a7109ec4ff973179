#!/usr/bin/env bash
# The SQLite comparison against `sqldiff` (package sqlite3-tools) on the same generated pair — a
# 200 000-row table with 1 % of its rows changed — in one run, with the ratio of median wall
# times; first the verdicts of the example pairs, as a person would see them.
#
#   bench/sqlite/run.sh [BUILD_DIR] [DATA_DIR] [CPUS]
#
# BUILD_DIR defaults to build (use a Release build for times), DATA_DIR to /tmp/drevalon-sqlite,
# CPUS to 0,1: every timed command is pinned to these cores with taskset. Needs hyperfine,
# python3, taskset and sqldiff. Two of our processes are timed against sqldiff's:
#   drevalon-bench         the program's own path: the engine, with every module loaded as in the
#                          program, picks the comparator and runs it;
#   sqlite_compare_bench   the same SQLite comparison in a process that loads only this module,
#                          shown for information: what the comparison itself costs.
# The bar (1.0x) applies to drevalon-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-sqlite}
cpus=${3:-0,1}
for tool in hyperfine python3 sqldiff taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
alone="$build/bin/sqlite_compare_bench"
for tool in "$bench" "$alone"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets drevalon-bench and sqlite_compare_bench" >&2; exit 2; }
done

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
echo "== the comparison alone agrees with the harness"
"$alone" perf_a.db perf_b.db | tee alone.txt
grep -qx "Table people: +0 −0 ~2000 row(s)." alone.txt

echo
echo "== wall time: 200 000 rows, 1 % changed (cores $cpus; load: $(cut -d' ' -f1-3 /proc/loadavg))"
# sqldiff exits 0 and prints the SQL that turns a into b; its output is discarded like ours.
hyperfine --warmup 1 --runs 15 --style basic --export-json times.json \
  -n harness "taskset -c $cpus $bench perf_a.db perf_b.db" \
  -n comparison "taskset -c $cpus $alone perf_a.db perf_b.db" \
  -n sqldiff "taskset -c $cpus sqldiff perf_a.db perf_b.db" >/dev/null

/usr/bin/time -f "%M" -o peak.txt "$alone" perf_a.db perf_b.db >/dev/null 2>&1
python3 - times.json <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
peer = r["sqldiff"]["median"]
print(f"{'sqldiff':35s} median {peer:.3f} s (min {r['sqldiff']['min']:.3f})")
for name, label in (("harness", "drevalon-bench"), ("comparison", "sqlite_compare_bench (information)")):
    ours = r[name]["median"]
    print(f"{label:35s} median {ours:.3f} s (min {r[name]['min']:.3f}) = {ours / peer:.2f}x sqldiff")
peak = int(open("peak.txt").read().split()[-1]) / 1024
print(f"comparison peak memory {peak:.0f} MiB (information)")
ratio = r["harness"]["median"] / peer
print(f"bar 1.0x for drevalon-bench: {'met' if ratio <= 1.0 else 'MISSED'} ({ratio:.2f}x sqldiff)")
PY
