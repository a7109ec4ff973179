#!/usr/bin/env bash
# Starts the real program under a virtual X display on small fixture pairs and saves a PNG of each
# screen (picker, a filled well, progress, failure, finished) for review.
#
#   bash scripts/screenshots.sh OUTDIR [LANGUAGE...]      # languages default to: en de
#
# Each scripts/screenshots.d/*.sh is sourced once per language after the basic screens; it may use
# `shot NAME SECONDS ARGS...`, `start_program`, `focus_program` (for xdotool keys), $WORK (a
# scratch folder), $OUT and $lang.
#
# The program is build/bin/drevalon unless DREVALON_APP names another. Needs Xvfb and ImageMagick;
# SCREENSHOT_DISPLAY names a running display to use instead of a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: bash scripts/screenshots.sh OUTDIR [LANGUAGE...]" >&2
  exit 2
fi
OUT=$1
shift
LANGUAGES=("$@")
[ ${#LANGUAGES[@]} -eq 0 ] && LANGUAGES=(en de)
APP=$(realpath "${DREVALON_APP:-build/bin/drevalon}")
mkdir -p "$OUT"
OUT=$(realpath "$OUT")

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Fixtures: a small text pair; a large text pair that keeps the engine busy for a while; a pair
# whose Before file is missing.
printf 'The cat sat on the mat.\nA second line that stays.\n' > "$WORK/before.txt"
printf 'The dog sat on the mat.\nA second line that stays.\n' > "$WORK/after.txt"
# The large pair is about 200 MB a side, so the engine is still at work when the progress shot is
# taken (a pair of a few tens of MB is done before the window has settled on a fast machine).
python3 - "$WORK" <<'PY'
import random, sys
random.seed(7)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda".split()
base = [" ".join(random.choice(words) for _ in range(12)) for _ in range(100000)]
blocks = range(28)
with open(sys.argv[1] + "/large-before.txt", "w") as f:
    for b in blocks:
        f.write("\n\n".join(f"{b} {line}" for line in base) + "\n\n")
with open(sys.argv[1] + "/large-after.txt", "w") as f:
    for b in blocks:
        f.write("\n\n".join(f"{b} {line.upper() if i % 7 == 0 else line}" for i, line in enumerate(base)) + "\n\n")
PY

if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
  # A display of the caller's (with a window manager, say); its whole screen is saved.
  export DISPLAY=$SCREENSHOT_DISPLAY
else
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 720x560x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 10 -u "$fd" DISPLAY_NUMBER
  export DISPLAY=":$DISPLAY_NUMBER"
fi

# Gives the keyboard to the running program's newest visible window (there may be no window manager).
focus_program() {
  local window
  window=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | tail -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# Starts PROGRAM in $lang, with the intro at launch or not (true/false), and waits for its window.
start_program() {  # SHOW_INTRO PROGRAM
  printf '[General]\ndrevalon.languageOverride=%s\ndrevalon.showIntroOnLaunch=%s\n' "$lang" "$1" \
    > "$XDG_CONFIG_HOME/Drevalon/Drevalon.conf"
  "$2" >/dev/null 2>&1 &
  APP_PID=$!
  sleep 3
}

shot() {  # NAME SECONDS ARGS...      (the program is $SHOT_APP when set, else the application)
  local name=$1 wait=$2
  shift 2
  "${SHOT_APP:-$APP}" "$@" >/dev/null 2>&1 &
  APP_PID=$!
  sleep "$wait"
  import -window root "$OUT/$name.png"
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  echo "saved $OUT/$name.png"
}

for lang in "${LANGUAGES[@]}"; do
  export XDG_DATA_HOME="$WORK/data-$lang" XDG_CONFIG_HOME="$WORK/config-$lang"
  mkdir -p "$XDG_CONFIG_HOME/Drevalon"
  printf '[General]\ndrevalon.languageOverride=%s\ndrevalon.showIntroOnLaunch=false\n' "$lang" \
    > "$XDG_CONFIG_HOME/Drevalon/Drevalon.conf"
  shot "$lang-1-picker" 3
  shot "$lang-2-finished" 5 "$WORK/before.txt" "$WORK/after.txt"
  shot "$lang-3-picker-recents-filled" 3 "$WORK/before.txt"
  shot "$lang-4-progress" 3 "$WORK/large-before.txt" "$WORK/large-after.txt"
  shot "$lang-5-failure" 3 "$WORK/missing.txt" "$WORK/after.txt"
  for extra in scripts/screenshots.d/*.sh; do
    [ -e "$extra" ] || continue
    # shellcheck source=/dev/null
    source "$extra"
  done
done
