#!/usr/bin/env bash
# The image comparison on a pair of 24-megapixel JPEG photos (the second re-saved at another
# quality and lightly retouched) against ImageMagick's `compare -metric RMSE` on the same pair,
# in one run: wall-time ratio and peak memory against the decoded size of one picture. Then the
# two stories of show.sh.
#
#   bench/image/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (use a Release build for timings), DATA_DIR to /tmp/drevalon-image.
# Debian 12's ImageMagick 6 has no SSIM metric; RMSE is the peer measurement. Bounds: time at
# most 0.5x the peer's, peak memory under 6x the decoded picture (24 MP x 4 bytes). Both run pinned
# to the same cores (CORES, default 0-3), with the machine's load printed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-image}
convert=/usr/bin/convert
compare=/usr/bin/compare
cores=${CORES:-0-3}
for tool in hyperfine python3 taskset "$convert" "$compare"; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

if [ ! -f photo_a.jpg ] || [ ! -f photo_b.jpg ]; then
  echo "== generating a 6000x4000 photo pair in $data"
  # Fractal landscape with grain, so the JPEG codec has real detail to work on.
  "$convert" -size 1500x1000 -seed 11 plasma:fractal -resize 6000x4000! \
    -attenuate 0.25 +noise Gaussian -quality 92 photo_a.jpg
  # Re-saved at another quality with a small retouch (a patch over 1 % of the picture).
  "$convert" photo_a.jpg -fill '#c08040' -draw 'rectangle 2000,1500 2600,1900' -quality 80 photo_b.jpg
fi

echo "== verdict"
"$bench" photo_a.jpg photo_b.jpg 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["headline"], "|", ", ".join(c["kind"] for c in r["changes"]))
assert r["comparator"] == "image", r'

echo
echo "== wall time, both on cores $cores; load before: $(uptime)"
# compare exits 1 when the pictures differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json times.json \
  -n drevalon "taskset -c $cores $bench photo_a.jpg photo_b.jpg" \
  -n "compare-rmse" "taskset -c $cores $compare -metric RMSE photo_a.jpg photo_b.jpg null:"
echo "load after: $(uptime)"

echo
echo "== peak memory"
peak_kib=$(python3 "$repo/bench/road/peak_rss.py" "$bench" photo_a.jpg photo_b.jpg)

python3 - "$peak_kib" <<'PY'
import json, sys
times = {r["command"]: r["mean"] for r in json.load(open("times.json"))["results"]}
ratio = times["drevalon"] / times["compare-rmse"]
peak = int(sys.argv[1]) * 1024
decoded = 6000 * 4000 * 4
print(f"time:   drevalon {times['drevalon']:.3f} s, compare -metric RMSE {times['compare-rmse']:.3f} s, "
      f"ratio {ratio:.2f}x (bound 0.5x) {'ok' if ratio <= 0.5 else 'OVER'}")
print(f"memory: peak {peak / 2**20:.0f} MiB = {peak / decoded:.2f}x the decoded picture (bound 6x) "
      f"{'ok' if peak < 6 * decoded else 'OVER'}")
PY

echo
echo "== stories"
"$here/show.sh" "$bench" "$data/show"
