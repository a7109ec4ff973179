#!/usr/bin/env bash
# The difference views on large results, under a virtual X display, in one run.
#
#   bench/ui/run-views.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build with the target ui_diff_sheet), DATA_DIR to
# /tmp/drevalon-ui-views. Compares each pair with the real engine, then times the view alone.
# Prints one line per view and exits non-zero when a target is missed:
#   text view of the 50 MB pair: opens within 500 ms, no page of a top-to-bottom scroll over 50 ms;
#   tree view of the 100 MB JSON pair: opens within 1 s, collapsing or expanding the root under 50 ms
#   (openCpuMs beside it is the processor time the opening took, apart from waiting for a core);
#   folder view of 1 000 000 rows: opens within 1 s, no page of the scroll over 50 ms.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-ui-views}
probe="$build/bin/ui_diff_sheet"
[ -x "$probe" ] || { echo "missing $probe: build the target ui_diff_sheet" >&2; exit 2; }
for tool in Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

mkdir -p "$data"
[ -f "$data/text/a.txt" ] || python3 "$repo/bench/text/generate.py" "$data/text" >/dev/null
[ -f "$data/json/before.json" ] || python3 "$repo/bench/json/generate.py" "$data/json" 100 >/dev/null

. "$here/common.sh"
start_virtual_display
export XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config"

echo "== load: $(uptime)"
cores=${DREVALON_BENCH_CORES:-2,3}
for run in 1 2 3; do
  line=$(taskset -c "$cores" "$probe" --time "$data/text/a.txt" "$data/text/b.txt")
  check "text view, 50 MB pair, run $run" "$line" 'openMs <= 500 and worstStepMs <= 50'
  # The tree is not scrolled through: its 200 000 pages would take the run ten minutes.
  line=$(taskset -c "$cores" "$probe" --time --open-only "$data/json/before.json" "$data/json/after.json")
  check "tree view, 100 MB JSON pair, run $run" "$line" 'openMs <= 1000 and toggleMs <= 50'
  line=$(taskset -c "$cores" "$probe" --time-folder 1000000)
  check "folder view, 1 000 000 rows, run $run" "$line" 'openMs <= 1000 and worstStepMs <= 50'
done
echo "== load: $(uptime)"
exit $failed
