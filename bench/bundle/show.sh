#!/usr/bin/env bash
# The app-bundle comparison's behaviour through the measuring harness, on pairs made here:
#   two ZIP archives holding Payload/Demo.app/Info.plist: "ipa"; only one holds it: "archive";
#   two .app folders: "app"; an .app folder against a plain folder: "folder";
#   a new build (1.0/10 -> 1.1/11, de.lproj and Kit.framework added): the new-build headline;
#   another identifier: the different-apps headline;  two identical copies: identical;
#   the Mach-O table (fat x86_64 + arm64, an unknown CPU, a fat header announcing one record and
#   holding none, one announcing none, a 7-byte file) read through the executable change.
#
#   bench/bundle/show.sh DREVALON_BENCH [DATA_DIR]
set -euo pipefail

bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-bundle-show.XXXXXX)}
mkdir -p "$data"
cd "$data"
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }

python3 - <<'PY'
import os, struct, zipfile

def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def plist(identifier, version, build, executable="Demo"):
    entries = {"CFBundleIdentifier": identifier, "CFBundleShortVersionString": version,
               "CFBundleVersion": build, "CFBundleExecutable": executable}
    body = "".join(f"<key>{k}</key><string>{v}</string>" for k, v in entries.items())
    return f'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>{body}</dict></plist>'

def fat(cpus, count=None):
    out = b"\xca\xfe\xba\xbe" + struct.pack(">I", len(cpus) if count is None else count)
    for i, cpu in enumerate(cpus):
        out += struct.pack(">5I", cpu, 0, 4096 * (i + 1), 4096, 12)
    return out

def thin(cpu):
    return b"\xcf\xfa\xed\xfe" + struct.pack("<I", cpu) + bytes(24)

X86_64, ARM64 = 0x01000007, 0x0100000C

def mac_app(root, identifier="com.example.demo", version="1.0", build="10", languages=("en",), frameworks=()):
    write(f"{root}/Contents/Info.plist", plist(identifier, version, build))
    write(f"{root}/Contents/MacOS/Demo", fat([X86_64, ARM64]) + b"x" * 200)
    for language in languages:
        write(f"{root}/Contents/Resources/{language}.lproj/Localizable.strings", f'"hi" = "{language}";')
    for framework in frameworks:
        write(f"{root}/Contents/Frameworks/{framework}/Versions/A/Kit", "framework")
    write(f"{root}/Contents/Resources/icon.png", "PNG")

mac_app("v1.0/Demo.app")
mac_app("v1.1/Demo.app", version="1.1", build="11", languages=("en", "de"), frameworks=("Kit.framework",))
mac_app("other/Demo.app", identifier="com.example.other", version="2.0", build="20")
os.makedirs("plain/docs", exist_ok=True)
write("plain/docs/readme.txt", "hello")

for name, info in (("a.zip", plist("com.example.demo", "1.0", "10")), ("b.zip", plist("com.example.demo", "1.1", "11"))):
    with zipfile.ZipFile(name, "w") as z:
        z.writestr("Payload/Demo.app/Info.plist", info)
        z.writestr("Payload/Demo.app/Demo", thin(ARM64))
with zipfile.ZipFile("c.zip", "w") as z:
    z.writestr("docs/readme.txt", "hello")

# Flat-layout apps whose executable sits at the top, so its change names both architecture lists.
heads = {"base": thin(ARM64), "fat": fat([X86_64, ARM64]), "unknown": thin(0x12),
         "count1": fat([], count=1), "count0": fat([], count=0), "seven": b"\xcf\xfa\xed\xfe\x0c\x00\x00"}
for name, head in heads.items():
    write(f"macho-{name}/Demo.app/Info.plist", plist("com.example.demo", "1.0", "10"))
    write(f"macho-{name}/Demo.app/Demo", head)
PY
rm -rf copy && cp -a v1.0 copy

failures=0
check() {  # check NAME A B PYTHON-ASSERTION (r = the harness's JSON)
  local name=$1 a=$2 b=$3 assertion=$4
  if "$bench" "$a" "$b" 2>/dev/null | python3 -c "
import json, sys
r = json.load(sys.stdin)
kinds = [c['kind'] for c in r['changes']]
summaries = [c['summary'] for c in r['changes']]
ok = $assertion
print(('ok   ' if ok else 'FAIL ') + sys.argv[1] + ': [' + r['comparator'] + '] ' + r['headline'] + ' | ' + ' '.join(summaries))
sys.exit(0 if ok else 1)" "$name"; then :; else failures=$((failures + 1)); fi
}

check "two app archives" a.zip b.zip "r['comparator'] == 'ipa'"
check "one app archive" a.zip c.zip "r['comparator'] == 'archive'"
check "two app folders" v1.0/Demo.app other/Demo.app "r['comparator'] == 'app'"
check "app folder and plain folder" v1.0/Demo.app plain "r['comparator'] == 'folder'"
check "new build" v1.0/Demo.app v1.1/Demo.app \
  "kinds == ['bundle.version', 'bundle.build', 'bundle.localizationAdded', 'bundle.frameworkAdded', 'bundle.resources'] and r['headline'] == 'Probably a new build of the app: version 1.0 \u2192 1.1, 1 new localization(s) and 1 new framework(s).'"
check "other identifier" v1.0/Demo.app other/Demo.app \
  "r['headline'] == 'These are two different apps: com.example.demo vs com.example.other.'"
check "identical copies" v1.0/Demo.app copy/Demo.app "r['identical'] and kinds == [] and r['headlineKey'] == 'core.verdict.identical'"

archs() {  # archs CASE EXPECTED-NEW-LIST
  check "Mach-O $1" macho-base/Demo.app "macho-$1/Demo.app" \
    "summaries == ['The app binary changed (architectures: arm64 \u2192 $2).']"
}
archs fat "x86_64, arm64"
archs unknown "cpu:0x00000012"
archs count1 "cpu:0x00000000"
archs count0 "none recognised"
archs seven "none recognised"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
