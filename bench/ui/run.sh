#!/usr/bin/env bash
# The window's responsiveness and start-up, measured under a virtual X display in one run.
#
#   bench/ui/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-ui. Needs Xvfb,
# hyperfine and python3. Prints, and exits non-zero when a target is missed:
#   1. while the window compares a 1 GiB pair and a 50 MB text pair, the event loop never stalls
#      more than 50 ms (worst gap of a 10 ms timer);
#   2. Cancel brings the picker back, painted, within 100 ms;
#   3. launch to the first painted window takes at most 2x a minimal Qt Widgets window.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-ui}
for tool in Xvfb hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
probe="$build/bin/ui_responsiveness"
startup="$build/bin/ui_startup_probe"
for exe in "$probe" "$startup"; do
  [ -x "$exe" ] || { echo "missing $exe: build the targets ui_responsiveness and ui_startup_probe" >&2; exit 2; }
done

mkdir -p "$data"
echo "== data in $data"
python3 "$repo/bench/text/generate.py" "$data/text" >/dev/null
if [ ! -f "$data/big-a.bin" ] || [ "$(stat -c %s "$data/big-a.bin")" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom > "$data/big-a.bin"
  cp "$data/big-a.bin" "$data/big-b.bin"
  printf 'x' | dd of="$data/big-b.bin" bs=1 seek=1073741823 conv=notrunc status=none
fi

. "$here/common.sh"
start_virtual_display
export XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config"
mkdir -p "$XDG_CONFIG_HOME/Drevalon"
printf '[General]\ndrevalon.showIntroOnLaunch=false\n' > "$XDG_CONFIG_HOME/Drevalon/Drevalon.conf"

echo "== responsiveness while comparing"
sync
line=$("$probe" "$data/big-a.bin" "$data/big-b.bin")
check "1 GiB pair" "$line" 'outcome == "finished" and worstGapMs <= 50'
line=$("$probe" "$data/text/a.txt" "$data/text/b.txt")
check "50 MB text pair" "$line" 'outcome == "finished" and worstGapMs <= 50'

echo "== cancel"
line=$("$probe" --cancel-after 400 "$data/big-a.bin" "$data/big-b.bin")
check "cancel, 1 GiB pair" "$line" 'outcome == "cancelled" and cancelMs <= 100 and worstGapMs <= 50'
line=$("$probe" --cancel-after 400 "$data/text/a.txt" "$data/text/b.txt")
check "cancel, 50 MB text pair" "$line" 'outcome == "cancelled" and cancelMs <= 100 and worstGapMs <= 50'

echo "== start-up to the first painted window"
hyperfine --warmup 3 --runs 20 --export-json "$data/startup.json" \
  -n minimal "$startup --minimal" -n drevalon "$startup" >/dev/null
python3 - "$data/startup.json" <<'PY' || failed=1
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["drevalon"] / r["minimal"]
ok = ratio <= 2.0
print(f"start-up: drevalon {r['drevalon']*1000:.1f} ms, minimal window {r['minimal']*1000:.1f} ms, "
      f"ratio {ratio:.2f}x  -> {'ok' if ok else 'MISSED'} (<= 2x)")
sys.exit(0 if ok else 1)
PY
exit $failed
