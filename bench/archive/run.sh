#!/usr/bin/env bash
# The archive comparison against `zipcmp` on the same two archives, in one run.
#
#   bench/archive/run.sh [BUILD_DIR] [DATA_DIR]
#
# Two 20 000-entry archives of 1 GB each, 1 % of the entries changed and 50 renamed: the ratio of
# median wall times (drevalon-bench / zipcmp; target at most 0.5x) and the peak memory of each,
# against the archive size and the entry count. Both run pinned to the same cores (CORES, default
# 0-3), with the machine's load. Also printed: the comparison's own time inside the process (the
# "elapsedSeconds" of drevalon-bench, without the program's start), the start of drevalon-bench
# on two empty files, which the process ratio includes, and the processor time of each (the
# fairer figure on a loaded machine). BUILD_DIR defaults to build (use a Release build), DATA_DIR
# to /tmp/drevalon-archive (about 2 GB). Needs hyperfine, zipcmp (Debian package zipcmp) and
# python3. BASELINE=OTHER_BUILD_DIR adds that build's drevalon-bench to the same run (say, one of
# the commit before a change), with its ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-archive}
cores=${CORES:-0-3}
for tool in hyperfine zipcmp python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
if [ -n "${BASELINE:-}" ]; then
  other="$(cd "$BASELINE" && pwd)/bin/drevalon-bench"
  [ -x "$other" ] || { echo "missing $other" >&2; exit 2; }
fi

echo "== generating the pair in $data"
python3 "$here/generate.py" "$data"
cd "$data"

echo "== sanity: the verdict"
"$bench" a.zip b.zip 2>/dev/null | python3 -c '
import json, sys, collections
r = json.load(sys.stdin)
kinds = collections.Counter(c["kind"] for c in r["changes"])
print(r["comparator"], "|", r["headline"], "|", dict(kinds))
assert r["comparator"] == "archive", r
assert kinds == {"archive.entryModified": 200, "archive.entryRenamed": 50}, kinds'

echo
echo "== wall time, both on cores $cores; load before: $(uptime)"
: > empty-a.txt
: > empty-b.txt
# zipcmp exits 1 when the archives differ, hence --ignore-failure.
baseline=()
if [ -n "${BASELINE:-}" ]; then
  "$other" a.zip b.zip > /dev/null 2>&1 || { echo "the baseline fails on the pair" >&2; exit 2; }
  baseline=(-n baseline "taskset -c $cores $other a.zip b.zip")
  taskset -c "$cores" "$other" --repeat 10 a.zip b.zip > inside-baseline.json 2>/dev/null
fi
hyperfine --warmup 2 --runs 10 --ignore-failure --style basic --export-json times.json \
  -n drevalon "taskset -c $cores $bench a.zip b.zip" -n zipcmp "taskset -c $cores zipcmp -q a.zip b.zip" \
  -n "drevalon start" "taskset -c $cores $bench empty-a.txt empty-b.txt" "${baseline[@]}"
taskset -c "$cores" "$bench" --repeat 10 a.zip b.zip > inside.json 2>/dev/null
echo "load after: $(uptime)"

echo
echo "== peak memory"
/usr/bin/time -f "%M" -o peak-drevalon.txt "$bench" a.zip b.zip >/dev/null 2>&1
/usr/bin/time -f "%M" -o peak-zipcmp.txt zipcmp -q a.zip b.zip >/dev/null 2>&1 || true

python3 - <<'PY'
import json, os
results = json.load(open("times.json"))["results"]
t = {r["command"]: r["median"] for r in results}
cpu = {r["command"]: r["user"] + r["system"] for r in results}
ours, peer, start = t["drevalon"], t["zipcmp"], t["drevalon start"]
print(f"speed: drevalon {ours * 1000:.1f} ms vs zipcmp {peer * 1000:.1f} ms = {ours / peer:.2f}x (target <= 0.5x)")
# On a loaded machine the wall time mostly measures the wait for a core; the processor time
# (mean user + system, all threads) shows the work each tool does.
print(f"  processor time: drevalon {cpu['drevalon'] * 1000:.1f} ms vs zipcmp {cpu['zipcmp'] * 1000:.1f} ms "
      f"= {cpu['drevalon'] / cpu['zipcmp']:.2f}x; drevalon's start {cpu['drevalon start'] * 1000:.1f} ms")
inside = sorted(json.load(open("inside.json"))["elapsedSeconds"])
median = inside[len(inside) // 2]
print(f"  of which drevalon-bench's own start (two empty files): {start * 1000:.1f} ms")
print(f"  the comparison inside the process: median {median * 1000:.1f} ms = {median / peer:.2f}x zipcmp's whole run")
if "baseline" in t:
    inside = sorted(json.load(open("inside-baseline.json"))["elapsedSeconds"])
    before = inside[len(inside) // 2]
    print(f"baseline: {t['baseline'] * 1000:.1f} ms = {t['baseline'] / peer:.2f}x zipcmp, processor time "
          f"{cpu['baseline'] * 1000:.1f} ms; inside the process: median {before * 1000:.1f} ms")
size = os.path.getsize("a.zip") + os.path.getsize("b.zip")
for name in ("drevalon", "zipcmp"):
    kb = int(open(f"peak-{name}.txt").read().split()[-1])
    print(f"peak memory {name}: {kb / 1024:.0f} MiB for {size / 2**30:.1f} GiB of archives "
          f"({kb * 1024 / 40000:.0f} bytes per entry)")
PY
