#!/usr/bin/env bash
# Pairs that differ everywhere: peak memory and wall time of one comparison each, and what the
# result says (truncated, number of changes kept, headline).
#
#   bench/hostile/run.sh [BUILD_DIR] [DATA_DIR] [LIMIT_MIB]
#
# BUILD_DIR defaults to build (a Release build with -DDREVALON_BUILD_BENCH=ON), DATA_DIR to
# /tmp/drevalon-hostile, LIMIT_MIB (the peak memory each comparison must stay within) to 2048.
# Needs /usr/bin/time (GNU time) and python3. Exits non-zero when a comparison fails, goes past
# the limit or keeps more changes than the cap without saying it is truncated.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-hostile}
limit_mib=${3:-2048}
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

echo "== generating the pairs in $data"
python3 "$here/generate.py" "$data"

status=0
printf '%-14s %10s %9s %9s %10s  %s\n' case peak_MiB wall_s truncated changes headline
for case in json_array json_keys xml_attrs xml_elements csv_rows; do
  a=$(ls "$data/${case}_a".*)
  b=$(ls "$data/${case}_b".*)
  out="$data/$case.out.json"
  timing="$data/$case.time"
  if ! /usr/bin/time -v -o "$timing" "$bench" "$a" "$b" >"$out" 2>"$data/$case.err"; then
    echo "$case: drevalon-bench failed: $(tail -1 "$data/$case.err")"
    status=1
    continue
  fi
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timing")
  wall=$(awk -F': ' '/Elapsed \(wall clock\) time/ {print $2}' "$timing")
  python3 - "$out" "$case" "$peak_kib" "$wall" "$limit_mib" <<'PY' || status=1
import sys

path, case, peak_kib, wall, limit_mib = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
# The output is a stream of one change per few lines; read it by line, not as one document.
truncated = headline = None
changes = 0
with open(path) as f:
    for line in f:
        s = line.strip()
        if truncated is None and s.startswith('"truncated":'):
            truncated = s.split(":", 1)[1].strip().rstrip(",") == "true"
        elif headline is None and s.startswith('"headline":'):
            headline = s.split(":", 1)[1].strip().rstrip(",")
        elif s.startswith('"kind":'):
            changes += 1
minutes, _, seconds = wall.rpartition(":")
wall_s = (float(minutes.rpartition(":")[2] or 0) * 60 + float(seconds)) if minutes else float(seconds)
peak_mib = peak_kib / 1024
print(f"{case:<14} {peak_mib:10.0f} {wall_s:9.1f} {str(truncated):>9} {changes:10d}  {headline}")
ok = peak_mib <= limit_mib and changes <= 1_000_000 and (changes < 1_000_000 or truncated)
sys.exit(0 if ok else 1)
PY
done
exit $status
