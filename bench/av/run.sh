#!/usr/bin/env bash
# The movie comparison on two 1-minute 1080p H.264 files with different pictures, against decoding
# one of them whole with `ffmpeg -v error -i a.mp4 -f null -`, in one run; the bound is 0.25x.
# A second pair with x264's default key-frame interval (250 frames) shows the cost of long GOPs,
# where each sample must decode forward from a key frame up to 8 s before it.
#
#   bench/av/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build with the target drevalon-bench), DATA_DIR to
# /tmp/drevalon-av. Needs ffmpeg, hyperfine and python3. Generating the files takes a few minutes
# the first time; they are kept in DATA_DIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-av}
for tool in ffmpeg hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

make() {  # make NAME SOURCE GOP
  [ -s "$1" ] && return
  echo "   making $1"
  ffmpeg -v error -nostdin -y -f lavfi -i "$2=size=1920x1080:rate=30" -t 60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p ${3:+-g $3} "tmp-$1"
  mv "tmp-$1" "$1"
}
echo "== generating the pairs in $data"
make a.mp4 testsrc2 60        # a key frame every 2 s, as cameras and phones write
make b.mp4 testsrc 60
make a-long.mp4 testsrc2 ""   # x264's default: a key frame every 250 frames
make b-long.mp4 testsrc ""

echo "== sanity: verdicts"
for pair in "a.mp4 b.mp4" "a-long.mp4 b-long.mp4"; do
  # shellcheck disable=SC2086
  "$bench" $pair 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(sys.argv[1] + ":", r["comparator"], "|", r["headline"], "|", "; ".join(c["summary"] for c in r["changes"]))
assert r["comparator"] == "movie" and any(c["kind"] == "av.content" for c in r["changes"]), r' "$pair"
done

echo
echo "== wall time"
hyperfine --warmup 1 --runs 5 --style basic --export-json times.json \
  -n ours "$bench a.mp4 b.mp4" -n ffmpeg-decode "ffmpeg -v error -nostdin -i a.mp4 -f null -" \
  -n ours-long "$bench a-long.mp4 b-long.mp4" -n ffmpeg-decode-long "ffmpeg -v error -nostdin -i a-long.mp4 -f null -"

python3 - times.json <<'PY'
import json, sys
t = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ratio = t["ours"] / t["ffmpeg-decode"]
print(f"2 s GOP: comparing both {t['ours']:.3f} s vs decoding one whole {t['ffmpeg-decode']:.3f} s = {ratio:.2f}x "
      f"(bound 0.25x: {'met' if ratio <= 0.25 else 'MISSED'})")
long = t["ours-long"] / t["ffmpeg-decode-long"]
print(f"250-frame GOP: comparing both {t['ours-long']:.3f} s vs decoding one whole {t['ffmpeg-decode-long']:.3f} s = {long:.2f}x")
PY
