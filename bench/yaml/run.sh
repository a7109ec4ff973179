#!/usr/bin/env bash
# The YAML comparison on two ~16 MB configuration files (50 000 services, 1.6 % of them edited)
# against `git diff --no-index` on the same pair in one run (and PyYAML's load of the half-size pair).
#
#   bench/yaml/run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build (a Release build), DATA_DIR to /tmp/drevalon-yaml. Needs hyperfine,
# git and python3 (PyYAML optional). The comparisons run through the measuring harness
# drevalon-bench.
# Prints the ratios, and exits non-zero when a target is missed:
#   1. the parsed comparison: wall time at most 1x git diff's on the same pair (both pinned to the
#      same two cores, BENCH_CORES, default 0,1), and peak memory (resident set) at most 4x the
#      pair's size;
#   2. scaling: the full pair takes at most 3x the half-size pair (a quadratic step would give 4x);
#   3. the text fallback (one anchor in b) gives the "yaml.parseLimited" change last.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-yaml}
for tool in hyperfine git python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

echo "== generating the pairs in $data"
python3 "$here/generate.py" "$data"
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

echo "== sanity: verdicts"
"$bench" a.yaml b.yaml 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print("parsed:  ", r["comparator"], "|", r["headline"], "| truncated:", r["truncated"])
assert r["comparator"] == "yaml" and r["headline"].startswith("Data changed:"), r["headline"]'
"$bench" fallback_a.yaml fallback_b.yaml 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
kinds = [c["kind"] for c in r["changes"]]
print("fallback:", r["comparator"], "|", r["headline"], "| last change:", kinds[-1])
assert r["comparator"] == "yaml" and kinds[-1] == "yaml.parseLimited", kinds[-3:]'


echo
echo "== wall time"
echo "load: $(uptime)"
cores=${BENCH_CORES:-0,1}
# git diff exits 1 when the files differ, hence --ignore-failure.
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json times.json \
  -n yaml "taskset -c $cores $bench a.yaml b.yaml" \
  -n half "taskset -c $cores $bench half_a.yaml half_b.yaml" \
  -n fallback "taskset -c $cores $bench fallback_a.yaml fallback_b.yaml" \
  -n git "taskset -c $cores git diff --no-index a.yaml b.yaml"
peak_kb=$(/usr/bin/time -f %M "$bench" a.yaml b.yaml 2>&1 >/dev/null | tail -n 1)
pair_bytes=$(( $(stat -c %s a.yaml) + $(stat -c %s b.yaml) ))

# PyYAML's pure-Python loader takes tens of seconds here: one run, on the half-size pair.
if python3 -c 'import yaml' 2>/dev/null; then
  hyperfine --runs 1 --style basic --export-json pyyaml.json -n pyyaml \
    "python3 -c 'import yaml; L=getattr(yaml, \"CSafeLoader\", yaml.SafeLoader); a=yaml.load(open(\"half_a.yaml\"), Loader=L); b=yaml.load(open(\"half_b.yaml\"), Loader=L); print(a == b)'"
else
  echo '{"results": []}' > pyyaml.json
fi

python3 - "$peak_kb" "$pair_bytes" times.json pyyaml.json <<'PY'
import json, sys
peak, pair = int(sys.argv[1]) * 1024, int(sys.argv[2])
results = {r["command"]: r["median"] for f in sys.argv[3:] for r in json.load(open(f))["results"]}
yaml, half, fallback, git = (results[n] for n in ("yaml", "half", "fallback", "git"))
print(f"median wall time: yaml {yaml:.3f} s, half-size {half:.3f} s, text fallback {fallback:.3f} s, git diff {git:.3f} s")
if "pyyaml" in results:
    print(f"PyYAML load of the half-size pair: {results['pyyaml']:.3f} s; half-size yaml / PyYAML: {half / results['pyyaml']:.3f}x")
print(f"yaml / git:       {yaml / git:.2f}x (target <= 1x)")
print(f"peak memory:      {peak / 2**20:.0f} MiB for a {pair / 2**20:.1f} MiB pair, {peak / pair:.2f}x its size (target <= 4x)")
print(f"fallback / git:   {fallback / git:.2f}x")
print(f"full / half size: {yaml / half:.2f}x (target <= 3x; a quadratic step would give 4x)")
ok = yaml <= git and peak <= 4 * pair and yaml <= 3 * half
print("all targets met" if ok else "TARGET MISSED")
sys.exit(0 if ok else 1)
PY
