#!/usr/bin/env bash
# XML benchmark: generates two catalogs of about SIZE_MB each deterministically (once), builds a
# Release tree without sanitizers, runs the reader and tree diff against bare expat and git diff,
# then the whole comparison through the measuring harness against `git diff --no-index` on the
# same pair, alternated in one run on the same cores, and its peak memory against the pair's size.
#
#   bench/xml/run.sh [BUILD_DIR] [SIZE_MB]
#
# SIZE_MB is the size of each file (default 25, a pair of about 50 MB); BENCH_CORES (default 0,1)
# the cores both tools are pinned to.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-bench}
SIZE_MB=${2:-25}
DATA_DIR="$BUILD_DIR/bench-data/xml-$SIZE_MB"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
  -DDREVALON_BUILD_TESTS=OFF -DDREVALON_BUILD_BENCH=ON >/dev/null
# The machine is shared: at most three compile jobs unless told otherwise.
cmake --build "$BUILD_DIR" -j "${BENCH_JOBS:-3}" --target xml_bench drevalon-bench
if [ ! -s "$DATA_DIR/after.xml" ]; then
  python3 bench/xml/generate.py "$DATA_DIR" "$SIZE_MB"
fi
"$BUILD_DIR/bin/xml_bench" "$DATA_DIR/before.xml" "$DATA_DIR/after.xml" 3

bench="$BUILD_DIR/bin/drevalon-bench"
cores=${BENCH_CORES:-0,1}
echo "load: $(uptime)"
# git diff exits 1 when the files differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json "$DATA_DIR/times.json" \
  -n drevalon "taskset -c $cores $bench $DATA_DIR/before.xml $DATA_DIR/after.xml" \
  -n git "taskset -c $cores git diff --no-index $DATA_DIR/before.xml $DATA_DIR/after.xml"
# Peak resident set, which does not depend on the machine's load.
peak_kb=$(/usr/bin/time -f %M "$bench" "$DATA_DIR/before.xml" "$DATA_DIR/after.xml" 2>&1 >/dev/null | tail -n 1)
python3 - "$DATA_DIR/times.json" "$peak_kb" "$DATA_DIR/before.xml" "$DATA_DIR/after.xml" <<'PY'
import json, os, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
pair = os.path.getsize(sys.argv[3]) + os.path.getsize(sys.argv[4])
peak = int(sys.argv[2]) * 1024
print(f"comparison: {times['drevalon']:.2f} s, git diff --no-index: {times['git']:.2f} s, "
      f"ratio {times['drevalon'] / times['git']:.2f}x")
print(f"peak memory: {peak / 2**20:.0f} MiB for a {pair / 2**20:.0f} MiB pair, {peak / pair:.2f}x its size")
PY
