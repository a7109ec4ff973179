#!/usr/bin/env bash
# The archive comparison against `zipcmp` on the same two archives, in one run.
#
#   bench/archive/run.sh [BUILD_DIR] [DATA_DIR]
#
# Two 20 000-entry archives of 1 GB each, 1 % of the entries changed and 50 renamed: the ratio of
# median wall times (drevalon-bench / zipcmp; target at most 0.5x) and the peak memory of each,
# against the archive size and the entry count. BUILD_DIR defaults to build (use a Release build),
# DATA_DIR to /tmp/drevalon-archive (about 2 GB). Needs hyperfine, zipcmp (Debian package zipcmp)
# and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-archive}
for tool in hyperfine zipcmp python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== generating the pair in $data"
python3 "$here/generate.py" "$data"
cd "$data"

echo "== sanity: the verdict"
"$bench" a.zip b.zip 2>/dev/null | python3 -c '
import json, sys, collections
r = json.load(sys.stdin)
kinds = collections.Counter(c["kind"] for c in r["changes"])
print(r["comparator"], "|", r["headline"], "|", dict(kinds))
assert r["comparator"] == "archive", r
assert kinds == {"archive.entryModified": 200, "archive.entryRenamed": 50}, kinds'

echo
echo "== wall time"
# zipcmp exits 1 when the archives differ, hence --ignore-failure.
hyperfine --warmup 2 --runs 10 --ignore-failure --style basic --export-json times.json \
  -n drevalon "$bench a.zip b.zip" -n zipcmp "zipcmp -q a.zip b.zip"

echo
echo "== peak memory"
/usr/bin/time -f "%M" -o peak-drevalon.txt "$bench" a.zip b.zip >/dev/null 2>&1
/usr/bin/time -f "%M" -o peak-zipcmp.txt zipcmp -q a.zip b.zip >/dev/null 2>&1 || true

python3 - <<'PY'
import json, os
t = {r["command"]: r["median"] for r in json.load(open("times.json"))["results"]}
ours, peer = t["drevalon"], t["zipcmp"]
print(f"speed: drevalon {ours * 1000:.1f} ms vs zipcmp {peer * 1000:.1f} ms = {ours / peer:.2f}x (target <= 0.5x)")
size = os.path.getsize("a.zip") + os.path.getsize("b.zip")
for name in ("drevalon", "zipcmp"):
    kb = int(open(f"peak-{name}.txt").read().split()[-1])
    print(f"peak memory {name}: {kb / 1024:.0f} MiB for {size / 2**30:.1f} GiB of archives "
          f"({kb * 1024 / 40000:.0f} bytes per entry)")
PY
