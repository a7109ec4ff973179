#!/usr/bin/env bash
# Checks each limit that README's "What it does not do" states with the smallest input that shows it,
# through the measuring harness, and prints each sentence's case and result.
#   bench/readme/run.sh [BUILD_DIR] [DATA_DIR]      (BUILD_DIR defaults to build)
# Exit status: 0 when every case held, 1 when one mismatched, 2 when a tool is missing or a case
# could not be checked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
for tool in python3 ffmpeg qpdf sqlite3 tar; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
exec python3 "$here/cases.py" "$build/bin/drevalon-bench" ${2:+"$2"}
