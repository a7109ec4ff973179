#!/usr/bin/env bash
# The cost of comparing two 24-megapixel PNG files pixel by pixel, against a harness built before
# that comparison: wall time and peak memory (/usr/bin/time) of each build on the same pairs, the
# builds taking turns, the median of RUNS runs (default 5). The pairs, 6000 x 4000: a gradient with
# one pixel turned white, a smooth photo with a 40 x 30 patch, a grainy photo with the same patch,
# and the smooth photo saved again at another compression level. Prints the ratios after/before and
# the bounds (time at most 1.2x, peak memory at most 1.3x; the CPU time's ratio is printed beside
# the wall time's, which a loaded machine makes noisy); exits 1 when a ratio is over its bound.
# Use optimised builds for the times.
#
#   bench/image/lossless_cost.sh BENCH_BEFORE BENCH_AFTER [DATA_DIR]
set -uo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
data=${3:-/tmp/drevalon-image-lossless-cost}
runs=${RUNS:-5}
convert=/usr/bin/convert
for tool in "$convert" python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data"
cd "$data"

plain=(-define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME)
if [ ! -f done ]; then
  echo "== making the pairs in $data"
  "$convert" -size 6000x4000 gradient:'#505050-#b0b0b0' "${plain[@]}" PNG24:gradient-a.png
  "$convert" gradient-a.png -fill white -draw 'point 3711,2403' "${plain[@]}" PNG24:gradient-b.png
  "$convert" -size 1500x1000 -seed 11 plasma:fractal -resize 6000x4000! "${plain[@]}" PNG24:smooth-a.png
  "$convert" smooth-a.png -fill '#c08040' -draw 'rectangle 2000,1500 2039,1529' "${plain[@]}" PNG24:smooth-b.png
  "$convert" smooth-a.png -define png:compression-level=1 "${plain[@]}" PNG24:smooth-level1.png
  "$convert" smooth-a.png -attenuate 0.25 +noise Gaussian "${plain[@]}" PNG24:grainy-a.png
  "$convert" grainy-a.png -fill '#c08040' -draw 'rectangle 2000,1500 2039,1529' "${plain[@]}" PNG24:grainy-b.png
  touch done
fi

# measure BENCH A B: one run's "seconds KiB user system", after checking that it gave a verdict.
measure() {
  /usr/bin/time -f "%e %M %U %S" -o time.txt "$1" "$2" "$3" >out.json 2>/dev/null || { echo "failed: $1 $2 $3" >&2; return 1; }
  cat time.txt
}

status=0
pair() {  # pair LABEL A B
  local b a
  : >before.txt
  : >after.txt
  for _ in $(seq "$runs"); do
    measure "$before" "$2" "$3" >>before.txt || return 1
    measure "$after" "$2" "$3" >>after.txt || return 1
  done
  local headline
  headline=$(python3 -c 'import json; print(json.load(open("out.json"))["headline"])')
  python3 - "$1" "$headline" <<'PY' || status=1
import statistics, sys
def load(name):
    rows = [line.split() for line in open(name) if line.strip()]
    return (statistics.median(float(r[0]) for r in rows), statistics.median(int(r[1]) for r in rows),
            statistics.median(float(r[2]) + float(r[3]) for r in rows))
(tb, mb, cb), (ta, ma, ca) = load("before.txt"), load("after.txt")
time_ratio, memory_ratio = ta / tb, ma / mb
ok = time_ratio <= 1.2 and memory_ratio <= 1.3
print("%-28s time %5.2f s -> %5.2f s = %.2fx (bound 1.2x; CPU %.2fx)   peak %4.0f MiB -> %4.0f MiB = %.2fx (bound 1.3x)  %s"
      % (sys.argv[1], tb, ta, time_ratio, ca / cb, mb / 1024, ma / 1024, memory_ratio, "ok" if ok else "OVER"))
print("%-28s after: %s" % ("", sys.argv[2]))
sys.exit(0 if ok else 1)
PY
}

echo "== $runs runs each, builds taking turns; load before: $(uptime)"
pair "gradient, one pixel"      gradient-a.png gradient-b.png
pair "smooth photo, patch"      smooth-a.png smooth-b.png
pair "grainy photo, patch"      grainy-a.png grainy-b.png
pair "smooth photo, re-saved"   smooth-a.png smooth-level1.png
echo "load after: $(uptime)"
exit $status
