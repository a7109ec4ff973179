#!/usr/bin/env bash
# Starts `drevalon BEFORE AFTER` many times, as a user's first launch (a fresh home, so the intro
# sheet opens too) under a window manager, and counts the launches whose comparison finished.
# A comparison that finished has recorded its pair in the recents file; a launch without one
# within the time limit is a miss, and a picture of its screen is kept.
#
#   bash bench/ui/launch-loop.sh [RUNS] [KIND...]       # 50 runs of each of: pdf text image folder
#
# The program is build/bin/drevalon unless DREVALON_APP names another (an installed /usr/bin/drevalon,
# say). Needs Xvfb, a window manager (openbox, else the launches run without one and say so),
# ImageMagick and python3. LAUNCH_TIMEOUT (seconds, default 30) bounds each launch; OUT (default a
# temporary folder) keeps the pictures of the misses. Ends with status 1 when any launch missed.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-50}
shift || true
KINDS=("$@")
[ ${#KINDS[@]} -eq 0 ] && KINDS=(pdf text image folder)
APP=$(realpath "${DREVALON_APP:-build/bin/drevalon}")
TIMEOUT=${LAUNCH_TIMEOUT:-30}

WORK=$(mktemp -d)
OUT=${OUT:-$WORK/misses}
mkdir -p "$OUT"
XVFB_PID=""
WM_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ "$OUT" = "$WORK/misses" ] && [ -z "$(ls -A "$OUT")" ] && rm -rf "$WORK" || rm -rf "$WORK/home"
}
trap cleanup EXIT

# The pairs: a PDF pair with changed pages, a text pair, a picture pair and a folder pair.
FIX=$WORK/fixtures
mkdir -p "$FIX/pdf" "$FIX/folder-a/docs" "$FIX/folder-b/docs"
python3 bench/pdf/generate.py "$FIX/pdf" 24 >/dev/null
rm -f "$FIX/pdf/big-a.pdf" "$FIX/pdf/big-b.pdf"
printf 'The cat sat on the mat.\nA second line that stays.\n' > "$FIX/before.txt"
printf 'The dog sat on the mat.\nA second line that stays.\n' > "$FIX/after.txt"
convert -size 480x320 gradient:skyblue-navy -fill orange -draw "circle 160,160 160,90" "$FIX/before.png"
convert -size 480x320 gradient:skyblue-navy -fill orange -draw "circle 200,160 200,90" "$FIX/after.png"
printf 'one\n' > "$FIX/folder-a/docs/readme.txt"
printf 'two\n' > "$FIX/folder-b/docs/readme.txt"
printf 'kept\n' | tee "$FIX/folder-a/kept.txt" > "$FIX/folder-b/kept.txt"
printf 'new\n' > "$FIX/folder-b/added.txt"
pair() {
  case $1 in
    pdf) echo "$FIX/pdf/a.pdf" "$FIX/pdf/b.pdf" ;;
    text) echo "$FIX/before.txt" "$FIX/after.txt" ;;
    image) echo "$FIX/before.png" "$FIX/after.png" ;;
    folder) echo "$FIX/folder-a" "$FIX/folder-b" ;;
    *) echo "unknown kind $1" >&2; exit 2 ;;
  esac
}

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
read -r -t 10 -u "$fd" DISPLAY_NUMBER
export DISPLAY=":$DISPLAY_NUMBER"
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  WM_PID=$!
  sleep 1
else
  echo "launch-loop: no openbox; the launches run without a window manager" >&2
fi

missed_any=0
for kind in "${KINDS[@]}"; do
  read -r before after <<<"$(pair "$kind")"
  done_count=0
  times=()
  for ((i = 1; i <= RUNS; i++)); do
    home=$WORK/home/$kind-$i
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    recents=$home/data/Drevalon/recents.json
    start=$(date +%s%N)
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
      XDG_RUNTIME_DIR=$home/runtime "$APP" "$before" "$after" >"$home/out.log" 2>&1 &
    APP_PID=$!
    finished=0
    deadline=$((start + TIMEOUT * 1000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ] && kill -0 "$APP_PID" 2>/dev/null; do
      if [ -s "$recents" ]; then
        finished=1
        break
      fi
      sleep 0.05
    done
    if [ "$finished" -eq 1 ]; then
      done_count=$((done_count + 1))
      times+=($((($(date +%s%N) - start) / 1000000)))
    else
      import -window root "$OUT/$kind-$i.png" 2>/dev/null || true
      cp "$home/out.log" "$OUT/$kind-$i.log" 2>/dev/null || true
      echo "launch-loop: $kind launch $i did not compare within ${TIMEOUT}s (screen: $OUT/$kind-$i.png)" >&2
    fi
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
    rm -rf "$home"
  done
  median=$(printf '%s\n' "${times[@]:-0}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$kind: $done_count of $RUNS launches compared (median ${median} ms to the verdict)"
  [ "$done_count" -eq "$RUNS" ] || missed_any=1
done
exit "$missed_any"
