#!/usr/bin/env bash
# The app-bundle comparison against peer tools on the same data, in one run.
#
#   bench/bundle/run.sh [BUILD_DIR] [DATA_DIR]
#
# 1. Two identical copies of a 5 000-file, 500 MB .app folder: the comparison finds no change and
#    then reads every file of both sides to tell that they are identical. Ratio of median wall times
#    against `diff -rq` (which also reads both sides whole).
# 2. Two 20 000-entry .ipa archives, a new build of the same app: read from the archives'
#    directories alone. Ratio against `zipcmp -q`.
# Both tools are pinned to the same two cores (taskset -c 2,3); the load is printed with the numbers.
# BUILD_DIR defaults to build (use a Release build), DATA_DIR to /tmp/drevalon-bundle (about 1.2 GB).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-bundle}
for tool in hyperfine zipcmp diff python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

echo "== generating the pairs in $data"
python3 - <<'PY'
import os, random, struct, zipfile

def plist(version, build):
    return ('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
            '<key>CFBundleIdentifier</key><string>com.example.big</string>'
            f'<key>CFBundleShortVersionString</key><string>{version}</string>'
            f'<key>CFBundleVersion</key><string>{build}</string>'
            '<key>CFBundleExecutable</key><string>Big</string></dict></plist>')

head = b"\xca\xfe\xba\xbe" + struct.pack(">I", 2) + struct.pack(">5I", 0x01000007, 3, 4096, 100, 12) \
     + struct.pack(">5I", 0x0100000C, 0, 8192, 100, 14)
if not os.path.exists("A/Big.app/Contents/Info.plist"):
    rng = random.Random(7)
    for i in range(5000):
        path = f"A/Big.app/Contents/Resources/d{i % 50}/file{i}.bin"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(100_000))
    os.makedirs("A/Big.app/Contents/MacOS", exist_ok=True)
    with open("A/Big.app/Contents/MacOS/Big", "wb") as f:
        f.write(head + bytes(1_000_000))
    with open("A/Big.app/Contents/Info.plist", "w") as f:
        f.write(plist("1.0", "10"))
if not os.path.exists("b.ipa"):
    rng = random.Random(8)
    blobs = [rng.randbytes(2_000) for _ in range(20_000)]
    for name, version, build in (("a.ipa", "1.0", "10"), ("b.ipa", "1.1", "11")):
        with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("Payload/Big.app/Info.plist", plist(version, build))
            z.writestr("Payload/Big.app/Big", head + bytes(100_000))
            for i, blob in enumerate(blobs):
                if name == "b.ipa" and i % 100 == 0:
                    blob = blob[::-1]
                z.writestr(f"Payload/Big.app/res/d{i % 50}/f{i}.bin", blob)
PY
[ -d B ] || cp -a A B

echo "== sanity: the verdicts"
"$bench" A/Big.app B/Big.app 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["comparator"], "|", r["identical"], "|", r["headline"])
assert r["comparator"] == "app" and r["identical"], r'
"$bench" a.ipa b.ipa 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["comparator"], "|", r["headline"], "|", [c["summary"] for c in r["changes"]])
assert r["comparator"] == "ipa" and r["headlineKey"] == "bundle.verdict.newBuild", r'

echo
echo "== load before measuring: $(uptime)"
hyperfine --warmup 1 --runs 5 --ignore-failure --style basic --export-json app-times.json \
  -n drevalon "taskset -c 2,3 $bench A/Big.app B/Big.app" -n "diff -rq" "taskset -c 2,3 diff -rq A/Big.app B/Big.app"
hyperfine --warmup 2 --runs 10 --ignore-failure --style basic --export-json ipa-times.json \
  -n drevalon "taskset -c 2,3 $bench a.ipa b.ipa" -n zipcmp "taskset -c 2,3 zipcmp -q a.ipa b.ipa"
echo "== load after measuring: $(uptime)"

python3 - <<'PY'
import json
for name, peer in (("app", "diff -rq"), ("ipa", "zipcmp")):
    t = {r["command"]: r["median"] for r in json.load(open(f"{name}-times.json"))["results"]}
    ours, theirs = t["drevalon"], t[peer]
    print(f"{name}: drevalon {ours:.3f} s vs {peer} {theirs:.3f} s = {ours / theirs:.2f}x")
PY
