#!/usr/bin/env bash
# The comparison road on large files, against the peer tools on the same data, in one run.
#
#   bench/road/run.sh [BUILD_DIR] [DATA_DIR] [SIZE_MIB]
#
# BUILD_DIR defaults to build (a Release build: cmake -DCMAKE_BUILD_TYPE=Release), DATA_DIR to
# /tmp/drevalon-road, SIZE_MIB to 1024. Needs hyperfine, sha256sum, cmp, openssl and python3.
# Prints, and exits non-zero when a target is missed:
#   1. identical pair: drevalon-bench wall time vs `sha256sum a b` (target <= 0.5x) and `cmp a b` (<= 2x);
#   2. different pairs: peak memory above the process baseline (target < 64 MiB), for the full-size
#      pair and for the 512 MiB pair that the first-difference search reads end to end;
#   3. cancellation: dropping the stream while the pair is hashed ends all work within 100 ms and
#      leaves no open file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-road}
size_mib=${3:-1024}
bench="$build/bin/drevalon-bench"
cancel="$build/bin/drevalon-bench-cancel"
for tool in "$bench" "$cancel"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets drevalon-bench and drevalon-bench-cancel" >&2; exit 2; }
done
for tool in hyperfine sha256sum cmp openssl python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

echo "== generating ${size_mib} MiB pairs in $data"
"$here/generate.sh" "$data" "$size_mib"
cd "$data"
status=0

echo
echo "== 1. identical pair (${size_mib} MiB each)"
# Sanity: the harness must see the pair as identical, through the shortcut.
"$bench" a.bin same.bin 2>/dev/null | python3 -c 'import json,sys; r=json.load(sys.stdin); assert r["identical"] and r["events"]==["verdict"], r'
hyperfine --warmup 2 --runs 10 --style basic --export-json identical.json \
  -n drevalon-bench "$bench a.bin same.bin" \
  -n sha256sum "sha256sum a.bin same.bin" \
  -n cmp "cmp a.bin same.bin"
python3 - identical.json <<'PY' || status=1
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = results["drevalon-bench"]["median"]
sha = results["sha256sum"]["median"]
cmp = results["cmp"]["median"]
print(f"median wall time: drevalon-bench {ours:.3f} s, sha256sum {sha:.3f} s, cmp {cmp:.3f} s")
print(f"ratio vs sha256sum: {ours / sha:.3f}x (target <= 0.5x)")
print(f"ratio vs cmp:       {ours / cmp:.3f}x (target <= 2x)")
sys.exit(0 if ours <= 0.5 * sha and ours <= 2 * cmp else 1)
PY

echo
echo "== 2. different pairs: peak memory"
baseline=$(python3 "$here/peak_rss.py" "$bench" tiny_a.bin tiny_b.bin)
full=$(python3 "$here/peak_rss.py" "$bench" a.bin diff.bin)
half=$(python3 "$here/peak_rss.py" "$bench" half_a.bin half_b.bin)
"$bench" half_a.bin half_b.bin 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
first = [d["new"] for c in r["changes"] for d in c["details"] if d["name"] == "first differing byte"]
print("512 MiB pair: first differing byte", first[0] if first else "absent")'
python3 - "$baseline" "$full" "$half" "$size_mib" <<'PY' || status=1
import sys
baseline, full, half, size = (int(v) for v in sys.argv[1:])
ok = True
for name, peak in ((f"{size} MiB pair (differs mid-file)", full), ("512 MiB pair (differs at the last byte)", half)):
    above = (peak - baseline) / 1024
    ok &= above < 64
    print(f"{name}: peak {peak / 1024:.1f} MiB, baseline {baseline / 1024:.1f} MiB, above baseline {above:.1f} MiB (target < 64 MiB)")
sys.exit(0 if ok else 1)
PY

echo
echo "== 3. cancellation while hashing the ${size_mib} MiB pair"
"$cancel" a.bin diff.bin > cancel.json
python3 - cancel.json <<'PY' || status=1
import json, sys
r = json.load(open(sys.argv[1]))
print(f"hashing observed before the drop: {r['hashingObserved']}")
print(f"drop to end of all work: {r['dropSeconds'] * 1000:.2f} ms (target <= 100 ms)")
print(f"files still open after the drop: {r['openFilesAfter']} (target 0)")
sys.exit(0 if r["hashingObserved"] and r["dropSeconds"] <= 0.1 and r["openFilesAfter"] == 0 else 1)
PY

echo
[ "$status" -eq 0 ] && echo "road: all targets met" || echo "road: a target was missed"
exit "$status"
