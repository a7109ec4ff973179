#!/usr/bin/env bash
# The movie comparison's behaviour on ffmpeg-made pairs, through the measuring harness:
#   remux MP4 -> MOV: only "av.remuxed", the remuxed-only headline;  a re-edit: the content headline;
#   3.0 s vs 3.5 s: no duration change;  3.0 s vs 3.51 s: one;  other pictures: "k of 5", k >= 1;
#   sound only: no frame change;  1920x1080 vs 1280x720: "1920×1080" -> "1280×720";
#   a changed title: one metadata change;  an HLS or concat list renamed .mp4 that names a local file:
#   a clear error, and strace shows the named file never opened.
#
#   bench/av/must_show.sh DREVALON_BENCH [DATA_DIR]
set -euo pipefail

bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-av-show.XXXXXX)}
mkdir -p "$data"
cd "$data"
for tool in ffmpeg python3 strace; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

make() {  # make NAME ARGS... : ffmpeg ARGS NAME, unless NAME exists
  local name=$1; shift
  [ -s "$name" ] || ffmpeg -v error -nostdin -y "$@" "$name"
}
pattern() {  # pattern SOURCE SIZE RATE SECONDS
  echo "$1=size=$2:rate=$3"
}
make base.mp4 -f lavfi -i "$(pattern testsrc2 320x240 25)" -f lavfi -i sine=frequency=440 -t 3 \
  -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac
make base.mov -i base.mp4 -c copy
# The middle second replaced by other pictures: same length, other content.
make reedit.mp4 -i base.mp4 -f lavfi -i "$(pattern mandelbrot 320x240 25)" -filter_complex \
  "[0:v]trim=0:1,setpts=PTS-STARTPTS[a];[1:v]trim=0:1,setpts=PTS-STARTPTS,format=yuv420p[b];[0:v]trim=2:3,setpts=PTS-STARTPTS[c];[a][b][c]concat=n=3:v=1:a=0[v]" \
  -map "[v]" -map 0:a -c:v libx264 -pix_fmt yuv420p -g 25 -c:a copy
make other.mp4 -f lavfi -i "$(pattern mandelbrot 320x240 25)" -f lavfi -i sine=frequency=440 -t 3 \
  -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac
for seconds in 3 3.5 3.51; do
  make "len-$seconds.mp4" -f lavfi -i "$(pattern testsrc2 160x120 100)" -t "$seconds" -c:v libx264 -pix_fmt yuv420p -bf 0
done
make tone-a.mp4 -f lavfi -i sine=frequency=440 -t 3 -c:a aac
make tone-b.mp4 -f lavfi -i sine=frequency=880 -t 3 -c:a aac
make hd.mp4 -f lavfi -i "$(pattern testsrc2 1920x1080 25)" -t 2 -c:v libx264 -pix_fmt yuv420p -g 25
make sd.mp4 -i hd.mp4 -vf scale=1280:720 -c:v libx264 -pix_fmt yuv420p -g 25
make titled.mp4 -i base.mp4 -c copy -metadata title=Holiday
make retitled.mp4 -i base.mp4 -c copy -metadata title=Trip
cp base.mp4 secret.mp4
printf '#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n%s\n#EXT-X-ENDLIST\n' "$PWD/secret.mp4" > hls.mp4
printf "ffconcat version 1.0\nfile '%s'\n" "$PWD/secret.mp4" > concat.mp4

failures=0
check() {  # check NAME A B PYTHON-ASSERTION (r = the harness's JSON)
  local name=$1 a=$2 b=$3 assertion=$4
  if "$bench" "$a" "$b" 2>/dev/null | python3 -c "
import json, sys
r = json.load(sys.stdin)
kinds = [c['kind'] for c in r['changes']]
ok = $assertion
print(('ok   ' if ok else 'FAIL ') + sys.argv[1] + ': ' + r['headline'] + ' | ' + ', '.join(c['summary'] for c in r['changes']))
sys.exit(0 if ok else 1)" "$name"; then :; else failures=$((failures + 1)); fi
}

check "remux MP4 -> MOV" base.mp4 base.mov \
  "r['comparator'] == 'movie' and kinds == ['av.remuxed'] and r['headlineKey'] == 'av.verdict.remuxedOnly'"
check "re-edit" base.mp4 reedit.mp4 \
  "'av.content' in kinds and r['headlineKey'] == 'av.verdict.contentChanged'"
check "3.0 s vs 3.5 s" len-3.mp4 len-3.5.mp4 "'av.duration' not in kinds"
check "3.0 s vs 3.51 s" len-3.mp4 len-3.51.mp4 "kinds.count('av.duration') == 1"
check "other pictures" base.mp4 other.mp4 \
  "any(c['kind'] == 'av.content' and ' of 5 ' in c['summary'] and not c['summary'].startswith('The video content differs (0 ') for c in r['changes'])"
check "sound only" tone-a.mp4 tone-b.mp4 "r['comparator'] == 'movie' and 'av.content' not in kinds and 'av.remuxed' not in kinds"
check "1920x1080 vs 1280x720" hd.mp4 sd.mp4 \
  "any(c['kind'] == 'av.resolution' and c['summary'] == 'Resolution changed from 1920\u00d71080 to 1280\u00d7720.' for c in r['changes'])"
check "title changed" titled.mp4 retitled.mp4 "kinds.count('av.metadata') == 1"

for list in hls.mp4 concat.mp4; do
  if strace -f -qq -e trace=open,openat,openat2,stat,newfstatat,statx,access -o "trace-$list.txt" \
       "$bench" "$list" base.mp4 > /dev/null 2> "error-$list.txt"; then
    echo "FAIL $list: compared instead of failing"; failures=$((failures + 1)); continue
  fi
  if grep -q "secret.mp4" "trace-$list.txt"; then
    echo "FAIL $list: the named file was touched"; grep "secret.mp4" "trace-$list.txt"; failures=$((failures + 1)); continue
  fi
  echo "ok   $list: $(head -1 "error-$list.txt") | secret.mp4 never touched"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all movie checks passed"
