#!/usr/bin/env bash
# The Markdown comparison on two ~50 MB documents (25 000 sections; 5 % of the sections with one word
# edited, 1 % renamed, 0.5 % removed) against `git diff --no-index --patience` on the same pair, in
# one run.
#
#   bench/markdown/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-markdown. Needs hyperfine,
# git and python3. The comparisons run through the measuring harness drevalon-bench.
# The Markdown comparison always diffs edited sections at word level, in quick and deep mode alike.
# Prints, and exits non-zero when a target is missed:
#   1. wall time under 3x git's;
#   2. peak memory under 4x the two files' combined size.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-markdown}
for tool in hyperfine git python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

echo "== generating the pair in $data"
expected=$(python3 "$here/generate.py" "$data" | tee /dev/stderr | tail -n 1)
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== sanity: verdict"
"$bench" a.md b.md 2>/dev/null | python3 -c '
import json, sys
removed, added, edited = (int(x) for x in sys.argv[1].split())
r = json.load(sys.stdin)
print("verdict:", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
want = f"The document changed: {added} section(s) added, {removed} section(s) removed and {edited} section(s) edited."
assert r["comparator"] == "markdown" and r["headline"] == want and not r["truncated"], (r["headline"], want)' "$expected"

echo
echo "== wall time"
# git diff exits 1 when the files differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 7 --ignore-failure --style basic --export-json times.json \
  -n markdown "$bench a.md b.md" \
  -n git "git diff --no-index --patience a.md b.md"

echo
echo "== peak memory"
peak_kib=$(python3 - "$bench" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1], "a.md", "b.md"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)

python3 - times.json "$peak_kib" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
markdown, git = (results[n]["median"] for n in ("markdown", "git"))
peak = int(sys.argv[2]) * 1024
size = os.path.getsize("a.md") + os.path.getsize("b.md")
print(f"median wall time: markdown {markdown:.3f} s, git diff --patience {git:.3f} s")
print(f"markdown / git: {markdown / git:.2f}x (target < 3x)")
print(f"peak memory: {peak / 2**20:.0f} MiB = {peak / size:.2f}x the {size / 2**20:.0f} MiB of input (target < 4x)")
ok = markdown < 3 * git and peak < 4 * size
print("all targets met" if ok else "TARGET MISSED")
sys.exit(0 if ok else 1)
PY
