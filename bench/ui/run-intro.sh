#!/usr/bin/env bash
# Main-thread cost of the intro pictures per frame at 600 × 560, on the offscreen platform.
#
#   bench/ui/run-intro.sh [BUILD_DIR] [FRAMES]
#
# BUILD_DIR defaults to build (use a Release build). Pins the probe to two cores, prints the load,
# then one JSON line per page, and exits non-zero when a picture or a whole sheet frame takes 2 ms
# or more at the median.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
frames=${2:-600}
probe="$build/bin/ui_intro_frames"
[ -x "$probe" ] || { echo "missing $probe: build the target ui_intro_frames" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
echo "load: $(uptime)"
failed=0
while read -r line; do
  python3 - "$line" <<'PY' || failed=1
import json, sys
r = json.loads(sys.argv[1])
ok = r["pictureMedianMs"] < 2 and r["sheetMedianMs"] < 2
print(f"page {r['page']}: picture {r['pictureMedianMs']:.3f} ms (p99 {r['pictureP99Ms']:.3f}), "
      f"whole sheet {r['sheetMedianMs']:.3f} ms (p99 {r['sheetP99Ms']:.3f}), "
      f"{r['sheetOverBlank']:.1f}x an empty frame  -> {'ok' if ok else 'MISSED'} (< 2 ms)")
sys.exit(0 if ok else 1)
PY
done < <(taskset -c 6,7 "$probe" "$frames")
exit $failed
