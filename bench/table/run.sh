#!/usr/bin/env bash
# The table comparison on three generated pairs (bench/table/generate.py) against
# `git diff --no-index` on the same files, in one run, with the ratio per pair and peak memory.
#
#   bench/table/run.sh [BUILD_DIR] [DATA_DIR] [SIZE_MB]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-table, SIZE_MB (each of
# the keyed and positional pairs, both files together) to 50. Needs hyperfine, git, python3 and
# /usr/bin/time. The comparisons run through the measuring harness drevalon-bench, pinned with git
# to the same cores (BENCH_CORES, default 0,1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-table}
size_mb=${3:-50}
cores=${BENCH_CORES:-0,1}
for tool in hyperfine git python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

echo "== generating the pairs in $data"
python3 "$here/generate.py" "$data" "$size_mb"
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== sanity: verdicts"
for pair in keyed lines wide; do
  "$bench" "${pair}_a.csv" "${pair}_b.csv" 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(sys.argv[1] + ":", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
assert r["comparator"] == "table" and not r["truncated"], r' "$pair"
done

echo
echo "== wall time (load: $(uptime))"
# git diff exits 1 when the files differ, hence --ignore-failure.
pin="taskset -c $cores"
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json times.json \
  -n keyed "$pin $bench keyed_a.csv keyed_b.csv" -n git-keyed "$pin git diff --no-index keyed_a.csv keyed_b.csv" \
  -n lines "$pin $bench lines_a.csv lines_b.csv" -n git-lines "$pin git diff --no-index lines_a.csv lines_b.csv" \
  -n wide "$pin $bench wide_a.csv wide_b.csv" -n git-wide "$pin git diff --no-index wide_a.csv wide_b.csv"

echo
echo "== peak memory"
for pair in keyed lines wide; do
  /usr/bin/time -f "%M" -o "peak_$pair.txt" "$bench" "${pair}_a.csv" "${pair}_b.csv" >/dev/null 2>&1
done

python3 - times.json <<'PY'
import json, os, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for pair in ("keyed", "lines", "wide"):
    peak = int(open(f"peak_{pair}.txt").read().split()[-1]) * 1024
    size = os.path.getsize(f"{pair}_a.csv") + os.path.getsize(f"{pair}_b.csv")
    ours, git = results[pair], results[f"git-{pair}"]
    print(f"{pair}: median {ours:.3f} s vs git diff --no-index {git:.3f} s = {ours / git:.2f}x; "
          f"peak memory {peak / 2**20:.0f} MiB = {peak / size:.1f}x the {size / 2**20:.0f} MiB of input")
PY
