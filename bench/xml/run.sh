#!/usr/bin/env bash
# XML benchmark: generates two ~50 MB catalogs deterministically (once), builds a Release tree
# without sanitizers, and runs the reader and tree diff against bare expat and git diff.
#
#   bench/xml/run.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-bench}
SIZE_MB=${2:-50}
DATA_DIR="$BUILD_DIR/bench-data/xml-$SIZE_MB"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
  -DDREVALON_BUILD_TESTS=OFF -DDREVALON_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target xml_bench
if [ ! -s "$DATA_DIR/after.xml" ]; then
  python3 bench/xml/generate.py "$DATA_DIR" "$SIZE_MB"
fi
"$BUILD_DIR/bin/xml_bench" "$DATA_DIR/before.xml" "$DATA_DIR/after.xml" 3
