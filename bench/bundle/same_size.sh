#!/usr/bin/env bash
# Bundle folders whose files keep their sizes but not their bytes, through the measuring harness:
# a file of one size on both sides must be read before the verdict calls the content untouched,
# and each that differs is named. One line per pair (quick and --deep), then whether it holds.
#
#   meta-only:  a new version, every other file the same: "Only metadata changed"
#   exe+res:    a new version, the executable and a resource of the same size with other bytes
#               (macOS layout: the executable counts among the resources): resources ~2
#   ios-exe:    the same in the iOS layout, the executable beside the Info.plist: the app binary
#               changed, resources ~1
#   same-plist: the same Info.plist, a resource of the same size with other bytes: resources ~1,
#               not identical
#   copy:       two copies with the same bytes: identical
#
#   bench/bundle/same_size.sh DREVALON_BENCH [DATA_DIR]
# Exit 1 when a pair reads otherwise (so a build from before the change fails here, by design).
set -euo pipefail

bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-bundle-same-size.XXXXXX)}
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

python3 - <<'PY'
import os, shutil, struct

def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def plist(version):
    entries = {"CFBundleIdentifier": "com.example.demo", "CFBundleShortVersionString": version,
               "CFBundleVersion": "10", "CFBundleExecutable": "Demo"}
    body = "".join(f"<key>{k}</key><string>{v}</string>" for k, v in entries.items())
    return f'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>{body}</dict></plist>'

head = b"\xca\xfe\xba\xbe" + struct.pack(">I", 2) + struct.pack(">5I", 0x01000007, 3, 4096, 100, 12) \
     + struct.pack(">5I", 0x0100000C, 0, 8192, 100, 14)

def app(root, version="1.0", filler=b"x", icon=b"PNG-bytes", ios=False):
    top = root if ios else root + "/Contents"
    shutil.rmtree(root, ignore_errors=True)
    write(f"{top}/Info.plist", plist(version))
    write(f"{top}/Demo" if ios else f"{top}/MacOS/Demo", head + filler * 200)
    write(f"{top}/icon.png" if ios else f"{top}/Resources/icon.png", icon)

app("a/Demo.app")
app("meta/Demo.app", version="1.1")
app("exe-res/Demo.app", version="1.1", filler=b"y", icon=b"PNG-bytez")
app("ios-a/Demo.app", ios=True)
app("ios-exe/Demo.app", version="1.1", filler=b"y", icon=b"PNG-bytez", ios=True)
app("same-plist/Demo.app", icon=b"PNG-bytez")
app("copy/Demo.app")
PY

failures=0
row() {  # row NAME A B PYTHON-ASSERTION [--deep]
  local name=$1 a=$2 b=$3 assertion=$4
  shift 4
  if "$bench" "$@" "$a" "$b" 2>/dev/null | python3 -c "
import json, sys
r = json.load(sys.stdin)
kinds = [c['kind'] for c in r['changes']]
summaries = [c['summary'] for c in r['changes']]
ok = $assertion
print('%-4s %-18s %-24s %s | %s' % ('ok' if ok else 'FAIL', sys.argv[1], r['headlineKey'], r['headline'], ' '.join(summaries)))
sys.exit(0 if ok else 1)" "$name${1:+ $1}"; then :; else failures=$((failures + 1)); fi
}

for mode in "" --deep; do
  row meta-only a/Demo.app meta/Demo.app \
    "kinds == ['bundle.version'] and r['headlineKey'] == 'core.verdict.metadataOnly'" $mode
  row exe+res a/Demo.app exe-res/Demo.app \
    "kinds == ['bundle.version', 'bundle.resources'] and summaries[1] == 'Bundle resources changed: +0 \u22120 ~2 file(s).' and r['headlineKey'] != 'core.verdict.metadataOnly'" $mode
  row ios-exe ios-a/Demo.app ios-exe/Demo.app \
    "kinds == ['bundle.version', 'bundle.executable', 'bundle.resources'] and summaries[2] == 'Bundle resources changed: +0 \u22120 ~1 file(s).'" $mode
  row same-plist a/Demo.app same-plist/Demo.app \
    "kinds == ['bundle.resources'] and not r['identical']" $mode
  row copy a/Demo.app copy/Demo.app "r['identical'] and kinds == []" $mode
done

if [ "$failures" -ne 0 ]; then
  echo "$failures pair(s) read otherwise"
  exit 1
fi
echo "all pairs read as they must"
