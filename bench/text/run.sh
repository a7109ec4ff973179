#!/usr/bin/env bash
# The text comparison on two ~50 MB texts (500 000 paragraphs, 1 % edited) against
# `git diff --no-index --patience` on the same pair, in one run.
#
#   bench/text/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-text. Needs hyperfine,
# git and python3. The comparisons run through the measuring harness drevalon-bench.
# Prints, and exits non-zero when a target is missed:
#   1. quick mode: wall time at most 1.5x git's;
#   2. deep mode (word level on): wall time under 4x git's;
#   3. quick mode: peak memory under 3x the two files' combined size.
# Then the time of a document rewritten throughout (5 000 paragraphs, all edited and all alike, so
# one run of 5 000 removed and 5 000 added paragraphs is paired exactly), with git's on that pair.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-text}
for tool in hyperfine git python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

echo "== generating the pair in $data"
python3 "$here/generate.py" "$data"
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== sanity: verdicts"
"$bench" a.txt b.txt 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("quick:", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
assert r["comparator"] == "text" and r["headline"] == "Text changed: 5000 paragraph(s) edited." and r["truncated"], r["headline"]'
"$bench" --deep a.txt b.txt 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("deep: ", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
assert r["comparator"] == "text" and r["headline"] == "Text changed: 5000 paragraph(s) edited." and not r["truncated"], r["headline"]'

echo
echo "== wall time"
# git diff exits 1 when the files differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 7 --ignore-failure --style basic --export-json times.json \
  -n quick "$bench a.txt b.txt" \
  -n deep "$bench --deep a.txt b.txt" \
  -n git "git diff --no-index --patience a.txt b.txt"

echo
echo "== peak memory of the quick run"
peak_kib=$(python3 - "$bench" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "a.txt", "b.txt"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)

status=0
python3 - times.json "$peak_kib" <<'PY' || status=$?
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
quick, deep, git = (results[n]["median"] for n in ("quick", "deep", "git"))
peak = int(sys.argv[2]) * 1024
size = os.path.getsize("a.txt") + os.path.getsize("b.txt")
print(f"median wall time: quick {quick:.3f} s, deep {deep:.3f} s, git diff --patience {git:.3f} s")
print(f"quick / git: {quick / git:.2f}x (target <= 1.5x)")
print(f"deep / git:  {deep / git:.2f}x (target < 4x)")
print(f"quick peak memory: {peak / 2**20:.0f} MiB = {peak / size:.2f}x the {size / 2**20:.0f} MiB of input (target < 3x)")
ok = quick <= 1.5 * git and deep < 4 * git and peak < 3 * size
print("all targets met" if ok else "TARGET MISSED")
sys.exit(0 if ok else 1)
PY

echo
echo "== a document rewritten throughout: 5000 removed and 5000 added paragraphs in one run"
python3 "$here/rewritten.py" "$data" 5000
"$bench" --deep c.txt d.txt 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("deep: ", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
assert r["headline"] == "Text changed: 5000 paragraph(s) edited." and not r["truncated"], r["headline"]'
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json rewritten.json \
  -n deep "$bench --deep c.txt d.txt" \
  -n git "git diff --no-index --patience c.txt d.txt"
python3 - rewritten.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
deep, git = results["deep"]["median"], results["git"]["median"]
print(f"rewritten document, median wall time: deep {deep:.3f} s, git diff --patience {git:.3f} s ({deep / git:.1f}x)")
PY
exit "$status"
