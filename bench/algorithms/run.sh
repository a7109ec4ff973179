#!/usr/bin/env bash
# Side-by-side run of the algorithm benchmarks.
#
#   bench/algorithms/run.sh [BUILD_DIR]     (default: build-bench, configured here as a Release build)
#
# 1. Generates a deterministic 100 000-line pair with 1 % of the lines edited, then times our patience
#    line diff (reading, splitting, diffing and printing the changed lines) against
#    `git diff --no-index --patience` on the same two files, and prints the ratio.
# 2. Runs the Google Benchmark suite (Myers on 200 000 elements, the pathological word diff under
#    its budget, pHash, SSIM).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-bench}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDREVALON_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target algorithms_diff_lines algorithms_bench -j3 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/algorithms_diff_lines" generate "$work/old.txt" "$work/new.txt" 100000 0.01

# Both tools must agree that the files differ; each run's output goes to a file so that printing
# costs the same for both.
runs=15
best() {  # best wall time in microseconds of $runs runs of the command
  local best_us=0
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >"$work/out" || [[ $? -eq 1 ]]
    t1=$(date +%s%N)
    local us=$(((t1 - t0) / 1000))
    if ((best_us == 0 || us < best_us)); then best_us=$us; fi
  done
  echo "$best_us"
}

ours=$(best "$build/bin/algorithms_diff_lines" "$work/old.txt" "$work/new.txt")
ours_changes=$(wc -l <"$work/out")
git_us=$(best git diff --no-index --patience --no-color "$work/old.txt" "$work/new.txt")
git_changes=$(grep -c '^[-+][^-+]' "$work/out" || true)

echo "100 000-line pair, 1 % edited lines ($(wc -l <"$work/old.txt") -> $(wc -l <"$work/new.txt") lines)"
awk -v o="$ours" -v g="$git_us" -v oc="$ours_changes" -v gc="$git_changes" 'BEGIN {
  printf "  ours (patience, reading included): %8.2f ms   %d changed lines\n", o / 1000, oc
  printf "  git diff --no-index --patience:    %8.2f ms   %d changed lines\n", g / 1000, gc
  printf "  ratio ours / git: %.2f (target: at most 1.00)\n", o / g
}'
echo

"$build/bin/algorithms_bench" --benchmark_counters_tabular=true
