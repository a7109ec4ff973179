#!/usr/bin/env bash
# JSON benchmarks: generates two ~100 MB documents deterministically (once), builds a Release
# tree without sanitizers, and runs the reader and diff benchmarks, each printing its ratio.
#
#   bench/json/run.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-bench}
SIZE_MB=${2:-100}
DATA_DIR="$BUILD_DIR/bench-data/json-$SIZE_MB"

# GCC 12 reports a false -Wrestrict inside std::string at -O3 (GCC bug 105329): keep it a warning here.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
  -DDREVALON_BUILD_TESTS=OFF -DDREVALON_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target json_parse_bench structured_diff_bench drevalon-bench
if [ ! -s "$DATA_DIR/after.json" ]; then
  python3 bench/json/generate.py "$DATA_DIR" "$SIZE_MB"
fi
"$BUILD_DIR/bin/json_parse_bench" "$DATA_DIR/before.json" "$DATA_DIR/after.json" 3
"$BUILD_DIR/bin/structured_diff_bench" "$DATA_DIR/before.json" "$DATA_DIR/after.json" 3

# The whole comparison through the measuring harness against `git diff --no-index` on the same
# pair, alternated in one run on the same two cores, then its peak memory (resident set, which
# does not depend on the machine's load) against the size of the pair.
bench="$BUILD_DIR/bin/drevalon-bench"
cores=${BENCH_CORES:-0,1}
echo "load: $(uptime)"
hyperfine --runs 3 --ignore-failure --style basic --export-json "$DATA_DIR/times.json" \
  -n drevalon "taskset -c $cores $bench $DATA_DIR/before.json $DATA_DIR/after.json" \
  -n git "taskset -c $cores git diff --no-index $DATA_DIR/before.json $DATA_DIR/after.json"
peak_kb=$(/usr/bin/time -f %M "$bench" "$DATA_DIR/before.json" "$DATA_DIR/after.json" 2>&1 >/dev/null | tail -n 1)
python3 - "$DATA_DIR/times.json" "$peak_kb" "$DATA_DIR/before.json" "$DATA_DIR/after.json" <<'PY'
import json, os, sys
times = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
pair = os.path.getsize(sys.argv[3]) + os.path.getsize(sys.argv[4])
peak = int(sys.argv[2]) * 1024
print(f"comparison: {times[0]:.2f} s, git diff --no-index: {times[1]:.2f} s, ratio {times[0] / times[1]:.2f}x")
print(f"peak memory: {peak / 2**20:.0f} MiB for a {pair / 2**20:.0f} MiB pair, {peak / pair:.2f}x its size")
PY
