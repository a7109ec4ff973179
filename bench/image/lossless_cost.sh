#!/usr/bin/env bash
# The cost of comparing two pictures stored without loss pixel by pixel, against a harness built
# before that comparison existed: the instructions each build executes (valgrind's callgrind, which
# a busy machine does not disturb), its CPU time (user and system, all threads) and its peak memory
# (/usr/bin/time; the median of RUNS runs each, default 7, the two builds' runs taken in turn so
# that a change of load falls on both), on the same pairs. A control, the build after run a second
# time in the same turns, is measured against itself: its ratios (ideally 1.00) show how far the
# load moves the CPU time and peak memory of two runs of one build. The pairs, 6000 x 4000 PNG
# files: a gradient with one pixel turned white, a smooth photo with a 40 x 30 patch, a grainy photo
# with the same patch, random noise with the same patch, the smooth photo with an alpha channel and
# the patch, and the smooth photo saved again at another compression level; 4000 x 3000 bands whose
# middle band is recoloured (4 million changed pixels); and a drawing of 1 000 complex paths (an
# SVG, 800 x 600) against itself with one path recoloured. Prints the ratios after/before, the
# control's, and the bounds (PNG pairs: instructions and CPU time at most 1.2x, peak memory at most
# 1.3x; the drawing: instructions at most 1.3x), with each build's headline; exits 1 when a ratio is
# over its bound, 2 when a tool is missing. CPU time is only meaningful at low load: the load is
# printed before and after. Use optimised builds. PAIRS (e.g. PAIRS="noise alpha") keeps only the
# pairs named.
#
#   bench/image/lossless_cost.sh BENCH_BEFORE BENCH_AFTER [DATA_DIR]
set -uo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
data=${3:-/tmp/drevalon-image-lossless-cost}
runs=${RUNS:-7}
only=${PAIRS:-}
convert=/usr/bin/convert
for tool in "$convert" python3 /usr/bin/time valgrind; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data"
cd "$data" || exit 2

plain=(-define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME)
patch=(-fill '#c08040' -draw 'rectangle 2000,1500 2039,1529')
if [ ! -f done-2 ]; then
  echo "== making the pairs in $data"
  "$convert" -size 6000x4000 gradient:'#505050-#b0b0b0' "${plain[@]}" PNG24:gradient-a.png
  "$convert" gradient-a.png -fill white -draw 'point 3711,2403' "${plain[@]}" PNG24:gradient-b.png
  "$convert" -size 1500x1000 -seed 11 plasma:fractal -resize 6000x4000! "${plain[@]}" PNG24:smooth-a.png
  "$convert" smooth-a.png "${patch[@]}" "${plain[@]}" PNG24:smooth-b.png
  "$convert" smooth-a.png -define png:compression-level=1 "${plain[@]}" PNG24:smooth-level1.png
  "$convert" smooth-a.png -attenuate 0.25 +noise Gaussian "${plain[@]}" PNG24:grainy-a.png
  "$convert" grainy-a.png "${patch[@]}" "${plain[@]}" PNG24:grainy-b.png
  "$convert" -size 6000x4000 -seed 5 xc: +noise Random "${plain[@]}" PNG24:noise-a.png
  "$convert" noise-a.png "${patch[@]}" "${plain[@]}" PNG24:noise-b.png
  # Opacity from a radial gradient: every pixel has its own, from opaque to nearly clear.
  "$convert" smooth-a.png \( -size 6000x4000 radial-gradient:white-'#202020' \) -alpha off -compose copy-opacity -composite \
    "${plain[@]}" PNG32:alpha-a.png
  "$convert" alpha-a.png "${patch[@]}" "${plain[@]}" PNG32:alpha-b.png
  python3 - <<'PY'
import random
random.seed(7)
def drawing(recoloured):
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600" viewBox="0 0 800 600">']
    for n in range(1000):
        x, y = random.uniform(0, 800), random.uniform(0, 600)
        d = ["M%.2f %.2f" % (x, y)]
        for _ in range(24):
            c = [random.uniform(-40, 40) for _ in range(6)]
            d.append("c%.2f %.2f %.2f %.2f %.2f %.2f" % tuple(c))
        colour = "#%06x" % random.getrandbits(24)
        if recoloured and n == 500:
            colour = "#ff00ff"
        out.append('<path d="%s z" fill="%s" fill-opacity="0.4" stroke="#%06x" stroke-width="%.1f"/>'
                   % (" ".join(d), colour, random.getrandbits(24), random.uniform(0.5, 3)))
    out.append("</svg>")
    return "\n".join(out) + "\n"
for name, recoloured in (("drawing-a.svg", False), ("drawing-b.svg", True)):
    random.seed(7)
    with open(name, "w") as f:
        f.write(drawing(recoloured))
PY
  touch done-2
fi
if [ ! -f done-bands ]; then
  "$convert" -size 4000x1000 xc:'#000000' xc:'#0055a4' xc:'#ffce00' -append "${plain[@]}" PNG24:bands-a.png
  "$convert" -size 4000x1000 xc:'#000000' xc:'#d7141a' xc:'#ffce00' -append "${plain[@]}" PNG24:bands-b.png
  touch done-bands
fi

# instructions BENCH A B: the instructions one run executes, all threads together.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" "$3" >/dev/null 2>callgrind.$$.$4.txt ||
    { echo "failed under callgrind: $1 $2 $3" >&2; return 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.$$.$4.txt
}

# measure A B: RUNS runs of each build and of the control (the build after again), taken in turn;
# prints the median peak resident memory (KiB) and the median CPU time (seconds) of the build
# before, then of the build after, then of the control, and leaves each build's last report in
# before.$$.json, after.$$.json and control.$$.json.
measure() {
  local side bench out
  : >runs.$$.before.txt
  : >runs.$$.after.txt
  : >runs.$$.control.txt
  for _ in $(seq "$runs"); do
    for side in before after control; do
      if [ $side = before ]; then bench=$before; else bench=$after; fi
      out=$side.$$.json
      /usr/bin/time -f "%M %U %S" -o time.$$.txt "$bench" "$1" "$2" >"$out" 2>/dev/null || { echo "failed: $bench $1 $2" >&2; return 1; }
      cat time.$$.txt >>runs.$$.$side.txt
    done
  done
  for side in before after control; do
    python3 - runs.$$.$side.txt <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
print(int(statistics.median(int(r[0]) for r in rows)), "%.3f" % statistics.median(float(r[1]) + float(r[2]) for r in rows))
PY
  done
}

status=0
pair() {  # pair NAME LABEL A B INSTRUCTION_BOUND MEMORY_BOUND CPU_BOUND (0: none)
  if [ -n "$only" ] && [[ " $only " != *" $1 "* ]]; then return 0; fi
  local ib ia measured
  # The two builds run under callgrind side by side; their counts do not depend on each other.
  instructions "$before" "$3" "$4" before >ib.$$.txt &
  instructions "$after" "$3" "$4" after >ia.$$.txt
  wait $! || { status=1; return; }
  ib=$(cat ib.$$.txt) ia=$(cat ia.$$.txt)
  [ -n "$ib" ] && [ -n "$ia" ] || { echo "no instruction count for $2" >&2; status=1; return; }
  measured=$(measure "$3" "$4") || { status=1; return; }
  python3 - "$2" "$ib" "$ia" $measured "$5" "$6" "$7" "$$" <<'PY' || status=1
import json, sys
label, ib, ia, mb, cb, ma, ca, mc, cc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
    float(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7]), int(sys.argv[8]), float(sys.argv[9])
ibound, mbound, cbound = float(sys.argv[10]), float(sys.argv[11]), float(sys.argv[12])
run = sys.argv[13]
ri, rm, rc = ia / ib, ma / mb, ca / max(cb, 1e-3)
ok = ri <= ibound and (mbound == 0 or rm <= mbound) and (cbound == 0 or rc <= cbound)
print("%-24s instructions %6.2f G -> %6.2f G = %.2fx (bound %.1fx)   cpu %6.2f s -> %6.2f s = %.2fx%s   "
      "peak %5.0f MiB -> %5.0f MiB = %.2fx%s  %s"
      % (label, ib / 1e9, ia / 1e9, ri, ibound, cb, ca, rc, " (bound %.1fx)" % cbound if cbound else "",
         mb / 1024, ma / 1024, rm, " (bound %.1fx)" % mbound if mbound else "", "ok" if ok else "OVER"))
print("%-24s control, the build after against itself: cpu %6.2f s -> %6.2f s = %.2fx   peak %5.0f MiB -> %5.0f MiB = %.2fx"
      % ("", ca, cc, cc / max(ca, 1e-3), ma / 1024, mc / 1024, mc / ma))
for side in ("before", "after"):
    print("%-24s %-6s %s" % ("", side, json.load(open("%s.%s.json" % (side, run)))["headline"]))
sys.exit(0 if ok else 1)
PY
}

echo "== instructions under callgrind; CPU time and peak memory the medians of $runs runs; load before: $(uptime)"
pair gradient "gradient, one pixel"    gradient-a.png gradient-b.png   1.2 1.3 1.2
pair smooth   "smooth photo, patch"    smooth-a.png   smooth-b.png     1.2 1.3 1.2
pair grainy   "grainy photo, patch"    grainy-a.png   grainy-b.png     1.2 1.3 1.2
pair noise    "noise, patch"           noise-a.png    noise-b.png      1.2 1.3 1.2
pair alpha    "alpha photo, patch"     alpha-a.png    alpha-b.png      1.2 1.3 1.2
pair resaved  "smooth photo, re-saved" smooth-a.png   smooth-level1.png 1.2 1.3 1.2
pair bands    "bands, one recoloured"  bands-a.png    bands-b.png      1.2 1.3 1.2
pair drawing  "drawing, 1000 paths"    drawing-a.svg  drawing-b.svg    1.3 0 0
rm -f callgrind.$$.*.txt ib.$$.txt ia.$$.txt time.$$.txt runs.$$.*.txt before.$$.json after.$$.json control.$$.json
echo "load after: $(uptime)"
exit $status
