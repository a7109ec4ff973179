#!/usr/bin/env bash
# The folder comparison against `diff -rq` on the same folders, in one run.
#
#   bench/folder/run.sh [BUILD_DIR] [DATA_DIR] [--scale | --deep]
#
# Speed: 20 000 files (1 GB) against a copy with new dates, 10 files edited, 5 renamed, 5 moved;
# the ratio of median wall times (drevalon-bench / diff -rq), with the page cache warm for both,
# both pinned to the same cores (CORES, default 0-3), with the machine's load.
# Scale (only with --scale: it writes 2 000 000 files and takes minutes): 1 000 000 empty files on
# each side: wall time, peak memory per entry, the progress events with their times, and how fast
# a dropped comparison stops (folder-cancel-probe).
# Deep (only with --deep): chains of 12 000 and 24 000 folders whose bottom file differs: peak memory
# and wall time of a deep comparison, which grow linearly with the depth.
# BUILD_DIR defaults to build (use a Release build), DATA_DIR to /tmp/drevalon-folder (about 2 GB).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-folder}
scale=no
deep=no
[ "${3:-}" = "--scale" ] && scale=yes
[ "${3:-}" = "--deep" ] && deep=yes
cores=${CORES:-0-3}
if [ "$deep" = yes ]; then
  bench="$build/bin/drevalon-bench"
  [ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
  echo "== generating the deep chains in $data/deep"
  python3 "$here/generate.py" "$data" deep
  for levels in 12000 24000; do
    /usr/bin/time -f "%M %e" -o "$data/deep/peak.txt" "$bench" --deep "$data/deep/$levels/A" "$data/deep/$levels/B" \
      > "$data/deep/verdict.json" 2>/dev/null
    python3 - "$levels" "$data/deep/peak.txt" "$data/deep/verdict.json" <<'PY'
import json, sys
levels, peak, verdict = sys.argv[1:]
kb, seconds = open(peak).read().split()[-2:]
r = json.load(open(verdict))
assert [c["kind"] for c in r["changes"]] == ["folder.fileModified"], r["changes"]
print(f"deep: {levels} levels: {r['headline']} | peak memory {int(kb) / 1024:.0f} MiB, {float(seconds):.2f} s")
PY
  done
  exit 0
fi

for tool in hyperfine diff python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
probe="$build/bin/folder-cancel-probe"
for exe in "$bench" "$probe"; do
  [ -x "$exe" ] || { echo "missing $exe: build the targets drevalon-bench and folder-cancel-probe" >&2; exit 2; }
done

echo "== generating the speed pair in $data/speed"
python3 "$here/generate.py" "$data" speed
cd "$data/speed"

echo "== sanity: the verdict"
"$bench" A B 2>/dev/null | python3 -c '
import json, sys, collections
r = json.load(sys.stdin)
kinds = collections.Counter(c["kind"] for c in r["changes"])
print(r["comparator"], "|", r["headline"], "|", dict(kinds))
assert r["comparator"] == "folder" and not r["truncated"], r
assert kinds == {"folder.fileModified": 10, "folder.fileRenamed": 5, "folder.fileMoved": 5}, kinds'

echo
echo "== wall time (speed pair), both on cores $cores; load before: $(uptime)"
# diff exits 1 when the folders differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json "$data/speed-times.json" \
  -n drevalon "taskset -c $cores $bench A B" -n "diff -rq" "taskset -c $cores diff -rq A B"
echo "load after: $(uptime)"
python3 - "$data/speed-times.json" <<'PY'
import json, sys
t = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ratio = t["drevalon"] / t["diff -rq"]
print(f"speed: drevalon {t['drevalon']:.3f} s vs diff -rq {t['diff -rq']:.3f} s = {ratio:.2f}x (target <= 1.0x)")
PY

[ "$scale" = yes ] || exit 0

echo
echo "== generating the scale pair in $data/scale (1 000 000 empty files per side)"
python3 "$here/generate.py" "$data" scale
cd "$data/scale"
echo "== scale: one full comparison, wall time and peak memory"
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o peak.txt "$bench" A B > verdict.json 2>/dev/null
end=$(date +%s.%N)
hyperfine --runs 1 --ignore-failure --style basic --export-json "$data/scale-times.json" -n "diff -rq" "diff -rq A B" >/dev/null
python3 - "$start" "$end" peak.txt verdict.json "$data/scale-times.json" <<'PY'
import json, sys
start, end, peak, verdict, times = sys.argv[1:]
r = json.load(open(verdict))
kb = int(open(peak).read().split()[-1])
entries = 2 * 1_001_000
diff = json.load(open(times))["results"][0]["median"]
wall = float(end) - float(start)
print(f"scale: {r['headline']} | {wall:.1f} s vs diff -rq {diff:.1f} s = {wall / diff:.2f}x")
print(f"scale: peak memory {kb / 1024:.0f} MiB = {kb * 1024 / entries:.0f} bytes per entry (target < 1024)")
PY
echo "== scale: progress events and a drop after 1.5 s"
"$probe" A B 1.5 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
for e in r["events"]:
    seconds, name = e["seconds"], e["event"]
    print(f"  {seconds:7.3f} s  {name}")
drop, finished = r["dropSeconds"], r["finished"]
print(f"drop: stopped {drop:.3f} s after the drop (target < 1 s); finished first: {finished}")'
