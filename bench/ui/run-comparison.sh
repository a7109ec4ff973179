#!/usr/bin/env bash
# The comparison screen with a long change list, under a virtual X display.
#
#   bench/ui/run-comparison.sh [BUILD_DIR] [CHANGES]      (BENCH_DISPLAY=:N uses a running display)
#
# BUILD_DIR defaults to build (a Release build), CHANGES to 100000. Runs the probe three times
# with English texts and three times with Greek ones (the search's slower case), pinned to two
# cores, prints the load and each run's numbers, and exits non-zero when a target is missed:
# shown, with its first rows painted, within 300 ms of the verdict, typing in the search field
# never stalls the event loop more than 50 ms, and the process grows by less than 1 KiB per
# change. On a loaded machine the stall also holds time spent waiting for a core;
# worstTypingEventCpuMs is the program's own share.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
changes=${2:-100000}
probe="$build/bin/ui_comparison_screen_bench"
[ -x "$probe" ] || { echo "missing $probe: build the target ui_comparison_screen_bench" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "missing tool: Xvfb" >&2; exit 2; }

. "$here/common.sh"
# BENCH_DISPLAY names a running display to use instead of a private Xvfb.
if [ -n "${BENCH_DISPLAY:-}" ]; then
  export DISPLAY=$BENCH_DISPLAY
else
  start_virtual_display
fi

echo "== load: $(uptime)"
status=0
for run in 1 2 3 4 5 6; do
  texts=english
  [ "$run" -gt 3 ] && texts=greek
  line=$(taskset -c 2,3 "$probe" "$changes" "$texts")
  echo "run $run: $line"
  python3 - "$line" <<'PY' || status=1
import json, sys
r = json.loads(sys.argv[1])
misses = []
if r["shownMs"] > 300: misses.append("shown after %.1f ms (target 300)" % r["shownMs"])
if r["rowsMs"] > 300: misses.append("rows painted after %.1f ms (target 300)" % r["rowsMs"])
if r["worstTypingGapMs"] > 50: misses.append("typing stalled %.1f ms (target 50)" % r["worstTypingGapMs"])
if r["bytesPerChange"] >= 1024: misses.append("%.0f bytes per change (target < 1024)" % r["bytesPerChange"])
for m in misses: print("  MISSED:", m)
sys.exit(1 if misses else 0)
PY
done
echo "== load: $(uptime)"
exit $status
