#!/usr/bin/env bash
# Bad input for the table comparison, through the measuring harness: each case must end with the
# expected verdict or a clear error, never a crash or a hang (no answer by the tests' hang bound),
# and report its peak memory.
#
#   bench/table/bad_input.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build, DATA_DIR to /tmp/drevalon-table-bad. Like run.sh, it runs the
# measuring harness drevalon-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/test_support/hang_bound.sh"
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-table-bad}
mkdir -p "$data"
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

python3 - "$bench" "$hang_bound" <<'PY'
import json, os, random, resource, subprocess, sys
bench, hang_bound = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
MB = 1 << 20
files = {
    "binary.csv": bytes(rng.randrange(256) for _ in range(MB)),
    "text.csv": b"id,v\n1,a\n",
    "commas.csv": b"," * (20 * MB),                      # one row of 20 971 521 empty cells
    "commas_b.csv": b"," * (20 * MB - 1) + b"\n",
    "unclosed.csv": b'id,"' + b"x\n" * (10 * MB),       # one quoted field to the end of the file
    "nul.csv": b"a\0,b\0\n\0,\0\n" * MB,
    "wide_a.csv": (",".join(f"c{i}" for i in range(300_000)) + "\n" + "v\n" * 300_000).encode(),
    "wide_b.csv": (",".join(f"c{i}" for i in range(300_000)) + "\n" + "v\n" * 299_999 + "w\n").encode(),
    "reversed_a.csv": b"v\nx\n" + b"".join(b"r%d\n" % i for i in range(100_000)) + b"x\n",
    "reversed_b.csv": b"v\nx\n" + b"".join(b"r%d\n" % (99_999 - i) for i in range(100_000)) + b"x\n",
    "empty.csv": b"",
    "breaks.csv": b"\r\n" * MB,
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)

# (before, after, expected headline or "error: ..." prefix, expect truncated)
cases = [
    ("binary.csv", "text.csv", None, False),
    ("commas.csv", "commas_b.csv", "The items differ, but no specific changes were identified.", False),
    ("unclosed.csv", "text.csv", "The table changed:", False),
    ("nul.csv", "text.csv", "The table changed:", False),
    ("wide_a.csv", "wide_b.csv", "The table changed: 1 row(s) added and 1 row(s) removed.", False),
    ("reversed_a.csv", "reversed_b.csv", "The table changed:", True),
    ("empty.csv", "breaks.csv", None, False),
    ("missing.csv", "text.csv", "error:", False),
]
failed = 0
for a, b, expected, truncated in cases:
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    try:
        run = subprocess.run(["/usr/bin/time", "-f", "peak %M", bench, a, b], capture_output=True, timeout=hang_bound)
    except subprocess.TimeoutExpired:
        print(f"FAIL {a} vs {b}: no answer within {hang_bound} s")
        failed += 1
        continue
    peak = next((l for l in run.stderr.decode(errors="replace").splitlines() if l.startswith("peak ")), "peak ?")
    peak_mib = f"{int(peak.split()[1]) / 1024:.0f} MiB" if peak.split()[1].isdigit() else "?"
    if run.returncode not in (0, 1):
        print(f"FAIL {a} vs {b}: exit {run.returncode}")
        failed += 1
        continue
    if run.returncode == 1:
        message = next((l for l in run.stderr.decode(errors="replace").splitlines() if l.startswith("error:")), "")
        ok = expected == "error:" and message.startswith("error:")
        print(("ok  " if ok else "FAIL") + f" {a} vs {b}: {message} ({peak_mib})")
        failed += not ok
        continue
    result = json.loads(run.stdout)
    ok = result["comparator"] == "table" and result["truncated"] == truncated
    if expected is not None:
        ok = ok and result["headline"].startswith(expected)
    print(("ok  " if ok else "FAIL") + f" {a} vs {b}: {result['headline'][:90]} | truncated {result['truncated']} ({peak_mib})")
    failed += not ok
sys.exit(1 if failed else 0)
PY
