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
cmake --build "$BUILD_DIR" --target json_parse_bench structured_diff_bench
if [ ! -s "$DATA_DIR/after.json" ]; then
  python3 bench/json/generate.py "$DATA_DIR" "$SIZE_MB"
fi
"$BUILD_DIR/bin/json_parse_bench" "$DATA_DIR/before.json" "$DATA_DIR/after.json" 3
"$BUILD_DIR/bin/structured_diff_bench" "$DATA_DIR/before.json" "$DATA_DIR/after.json" 3
