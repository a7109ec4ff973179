#!/usr/bin/env bash
# Cancel and Quit in the middle of a comparison of a 200 MB text pair, in the real window.
#
#   bench/ui/run-cancel.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-ui. Uses the display in
# DISPLAY when one is set, else starts a private Xvfb. Three runs each, cancelling 1.5 s and
# 3 s into the comparison; prints each run and exits non-zero when a target is missed:
#   1. after Cancel every thread of the comparison has ended within 100 ms;
#   2. after Quit the program has ended within 0.5 s.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-ui}
probe="$build/bin/ui_cancel_stop"
[ -x "$probe" ] || { echo "missing $probe: build the target ui_cancel_stop" >&2; exit 2; }
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }

mkdir -p "$data"
if [ ! -f "$data/text200/a.txt" ]; then
  echo "== data: a 200 MB text pair in $data/text200"
  python3 "$repo/bench/text/generate.py" "$data/text200" 2100000
fi
ls -l "$data/text200"

. "$here/common.sh"
[ -n "${DISPLAY:-}" ] || start_virtual_display
export XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config"
mkdir -p "$XDG_CONFIG_HOME/Drevalon"
printf '[General]\ndrevalon.showIntroOnLaunch=false\n' > "$XDG_CONFIG_HOME/Drevalon/Drevalon.conf"

echo "== load: $(uptime)"
echo "== cancel"
for after in 1500 3000 1500 3000; do
  line=$("$probe" "$data/text200/a.txt" "$data/text200/b.txt" --after "$after" | head -n 1)
  check "cancel at ${after} ms" "$line" 'outcome == "cancelled" and stopMs <= 100'
done

echo "== quit"
for after in 1500 3000 1500 3000; do
  line=$(python3 - "$probe" "$data/text200/a.txt" "$data/text200/b.txt" "$after" <<'PY'
import json, subprocess, sys, time
probe, a, b, after = sys.argv[1:]
p = subprocess.Popen([probe, a, b, "--after", after, "--quit"], stdout=subprocess.PIPE, text=True)
first = json.loads(p.stdout.readline())
p.wait()
ended = time.monotonic_ns()  # the same clock as the probe's steady clock
if first.get("outcome") == "quit":
    first["quitMs"] = round((ended - first["quitAtNs"]) / 1e6, 1)
    del first["quitAtNs"]
print(json.dumps(first))
PY
)
  check "quit at ${after} ms" "$line" 'outcome == "quit" and quitMs <= 500'
done
exit $failed
