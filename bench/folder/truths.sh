#!/usr/bin/env bash
# What folder, app-bundle and disk-image results claim, on small made-up pairs and on two versions
# of a real package, checked against `cmp` / `diff -rq` on the same inputs.
#
#   bench/folder/truths.sh [BUILD_DIR] [DATA_DIR] [--scale]
#
# Each case prints one line per comparison: identical/differ, truncated or not, the headline, the
# reasons and the changes (kind, confidence). The script fails when a result gives the byte-for-byte
# reason while `cmp -s` / `diff -rq` say the inputs differ, or when deep mode misses a file that
# `diff -rq` reports. Timings: listing 1 500, 3 000 and 6 000 nested folders (the ratio shows
# whether the time grows linearly). With --scale also 1 000 005 files added (the count past the
# change cap); that writes a million files.
# BUILD_DIR defaults to build (use a Release build), DATA_DIR to /tmp/drevalon-truths.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-truths}
scale=no
[ "${3:-}" = "--scale" ] && scale=yes
bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }
for tool in python3 cmp diff dpkg-deb setpriv; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
rm -rf "$data"
mkdir -p "$data"
chmod 755 "$data"
cd "$data"
bytewise="Their contents match byte for byte."  # the core's reason for equal bytes
failures=0

# show LABEL [bench options] BEFORE AFTER: one line of what the result says, and the check that no
# byte-for-byte reason is given of inputs that differ.
show() {
  local label=$1
  shift
  local before=${*: -2:1} after=${*: -1}
  local json
  if ! json=$("$bench" "$@" 2>"$data/err"); then
    printf '%-44s error: %s\n' "$label" "$(tail -1 "$data/err" | sed 's/^error: //')"
    return
  fi
  local differ=no
  if [ -d "$before" ] && [ -d "$after" ]; then
    diff -rq --no-dereference "$before" "$after" >/dev/null 2>&1 || differ=yes
  else
    cmp -s "$before" "$after" 2>/dev/null || differ=yes
  fi
  printf '%s' "$json" | python3 "$here/truths_show.py" "$label" "$differ" || failures=$((failures + 1))
}

echo "== a file that became a folder"
mkdir -p p5/A p5/B/x && printf 'fourteen bytes' > p5/A/x
show "file x -> empty folder x" p5/A p5/B

echo "== equal size and date, other bytes"
mkdir -p p6/A p6/B && printf 'version 1.0.0' > p6/A/lib.so && printf 'version 1.0.1' > p6/B/lib.so
touch -d '2024-01-01 00:00:00' p6/A/lib.so p6/B/lib.so
show "quick" p6/A p6/B
show "deep" --deep p6/A p6/B

echo "== an unreadable subfolder (compared as an unprivileged user)"
mkdir -p p7/A/sub p7/B/sub && echo one > p7/A/sub/one.txt && echo one > p7/B/sub/one.txt
echo kept > p7/A/kept.txt && echo kept > p7/B/kept.txt
chmod -R a+rX p7 && chmod 000 p7/B/sub
unprivileged() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
json=$(unprivileged "$bench" p7/A p7/B 2>/dev/null)
printf '%s' "$json" | python3 "$here/truths_show.py" "After sub at mode 000" yes || failures=$((failures + 1))
chmod 755 p7/B/sub

echo "== paths beyond PATH_MAX: an edited and a moved file at the bottom of 25 levels of 200 bytes"
python3 - <<'PY'
import os
comp = "d" * 200
for side, files in (("A", {"edited.txt": "before", "old.txt": "moved"}), ("B", {"edited.txt": "after!", "new.txt": "moved"})):
    fd = os.open(".", os.O_RDONLY)
    for name in ("p8", side, *([comp] * 25)):
        try:
            os.mkdir(name, dir_fd=fd)
        except FileExistsError:
            pass
        nfd = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = nfd
    for name, content in files.items():
        f = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, content.encode())
        os.close(f)
    os.close(fd)
PY
show "deep" --deep p8/A p8/B

echo "== a 1 GiB file whose date alone differs, then moved (quick mode)"
mkdir -p p9/A p9/B && truncate -s 1G p9/A/big.bin p9/B/big.bin && touch -d '2024-01-02' p9/B/big.bin
show "date differs" p9/A p9/B
mv p9/B/big.bin p9/B/moved.bin
show "moved" p9/A p9/B
show "moved, deep" --deep p9/A p9/B

echo "== two names of one NFC form in one folder"
mkdir -p nfc/A nfc/B
for side in A B; do printf 'precomposed' > "nfc/$side/caf$(printf '\xc3\xa9').txt"; done
printf 'decomposed!' > "nfc/A/cafe$(printf '\xcc\x81').txt"
printf 'DECOMPOSED!' > "nfc/B/cafe$(printf '\xcc\x81').txt"
touch -d '2024-01-01' nfc/A/* nfc/B/*
show "quick" nfc/A nfc/B
show "deep" --deep nfc/A nfc/B

echo "== app bundles"
python3 - <<'PY'
import os
def app(root, plist=True, exe=b"\xca\xfe\xba\xbe\x00\x00\x00\x01\x01\x00\x00\x0c" + b"\0" * 40):
    os.makedirs(f"{root}/Contents/MacOS", exist_ok=True)
    if plist:
        open(f"{root}/Contents/Info.plist", "w").write(
            '<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.demo</string>'
            '<key>CFBundleShortVersionString</key><string>1.0</string><key>CFBundleExecutable</key><string>Demo</string></dict></plist>')
    if exe is not None:
        open(f"{root}/Contents/MacOS/Demo", "wb").write(exe)
app("app/A/Demo.app"); app("app/B/Demo.app")
app("app/fifo-exe/Demo.app", exe=None); os.mkfifo("app/fifo-exe/Demo.app/Contents/MacOS/Demo")
app("app/fifo-plist/Demo.app", plist=False); os.mkfifo("app/fifo-plist/Demo.app/Contents/Info.plist")
for side, content in (("A", b"precomposed"), ("B", b"precomposed")):
    os.makedirs(f"app/{side}/Demo.app/Contents/Resources", exist_ok=True)
    open(f"app/{side}/Demo.app/Contents/Resources/caf\u00e9.txt", "wb").write(content)
open("app/A/Demo.app/Contents/Resources/cafe\u0301.txt", "wb").write(b"decomposed!")
open("app/B/Demo.app/Contents/Resources/cafe\u0301.txt", "wb").write(b"DECOMPOSED, longer")
os.mkfifo("app/Fake.app")
PY
show "NFC pair, one edited" app/A/Demo.app app/B/Demo.app
show "executable replaced by a FIFO" app/A/Demo.app app/fifo-exe/Demo.app
show "Info.plist replaced by a FIFO" app/A/Demo.app app/fifo-plist/Demo.app
show "a FIFO named .app (After)" app/A/Demo.app app/Fake.app

echo "== disk images"
python3 - <<'PY'
import struct
def image(size, checksum=0xdeadbeef, fill=b"Z"):
    body = bytearray(fill * (size - 512))
    t = bytearray(512); t[0:4] = b"koly"; t[4:8] = struct.pack(">I", 4); t[32:40] = struct.pack(">Q", size - 512)
    t[352:356] = struct.pack(">I", 2); t[356:360] = struct.pack(">I", 32); t[360:364] = struct.pack(">I", checksum)
    t[492:500] = struct.pack(">Q", 1)
    return bytes(body + t)
open("a.dmg", "wb").write(image(4096)); open("b.dmg", "wb").write(image(4096, fill=b"Y"))
open("c.dmg", "wb").write(image(4096, checksum=1)); open("small.dmg", "wb").write(b"x" * 100)
open("plain.dmg", "wb").write(b"x" * 4096)
PY
show "same checksum, other bytes" a.dmg b.dmg
show "other checksum" a.dmg c.dmg
show "Before too small" small.dmg a.dmg
show "After without trailer" a.dmg plain.dmg

echo
echo "== a real package at two versions, every file dated alike"
debs=$(ls /var/cache/apt/archives/libmagickcore-6.q16-6_*.deb 2>/dev/null || true)
if [ "$(printf '%s\n' $debs | grep -c .)" -ne 2 ]; then
  echo "two cached versions of libmagickcore-6.q16-6 are needed in /var/cache/apt/archives; skipped"
else
  set -- $debs
  mkdir -p pkg/A pkg/B
  dpkg-deb -x "$1" pkg/A && dpkg-deb -x "$2" pkg/B
  echo "before: $(basename "$1"), after: $(basename "$2")"
  find pkg -exec touch -h -d '2024-01-01 00:00:00' {} +
  # What differs by bytes, according to diff -rq, against what each depth reports.
  diff -rq --no-dereference pkg/A pkg/B | sed -n 's|^Files pkg/A/\(.*\) and pkg/B/.* differ$|\1|p' | sort > pkg/diff-rq.txt || true
  for depth in quick deep; do
    opt=(); [ "$depth" = deep ] && opt=(--deep)
    "$bench" "${opt[@]}" pkg/A pkg/B > "pkg/$depth.json"
    python3 - "$depth" "pkg/$depth.json" pkg/diff-rq.txt "$bytewise" <<'PY' || failures=$((failures + 1))
import json, sys
depth, path, truth, bytewise = sys.argv[1:]
r = json.load(open(path))
differ = set(open(truth).read().split())
modified = {c["summary"][len("Changed "):-1] for c in r["changes"] if c["kind"] == "folder.fileModified"}
print(f"{depth}: {'identical' if r['identical'] else 'differ'} | {r['headline']} | reasons {r['reasoning'][:2]}")
missed = sorted(differ - modified)
print(f"{depth}: diff -rq finds {len(differ)} file(s) with other bytes; reported changed: {len(modified & differ)}; "
      f"not reported: {len(missed)} {missed[:3]}{' …' if len(missed) > 3 else ''}")
ok = not any(bytewise in x for x in r["reasoning"])
if depth == "deep":
    ok = ok and differ <= modified
sys.exit(0 if ok else 1)
PY
  done
  echo "-- one installed copy against itself with one file edited at equal size, every date alike"
  rm -rf pkg/C && cp -a pkg/B pkg/C
  target=$(find pkg/C -type f -name '*.so*' -print -quit)
  python3 - "$target" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read()); b[len(b) // 2] ^= 0xff
open(p, "wb").write(b)
PY
  find pkg/C -exec touch -h -d '2024-01-01 00:00:00' {} +
  show "quick, one file edited at equal size" pkg/B pkg/C
  show "deep, one file edited at equal size" --deep pkg/B pkg/C
fi

echo
echo "== listing nested folders (deep mode, two empty chains)"
for n in 1500 3000 6000; do
  python3 - "$n" <<'PY'
import os, sys
n = int(sys.argv[1])
for side in ("A", "B"):
    fd = os.open(".", os.O_RDONLY)
    for name in (f"chain{n}", side, *(["d"] * n)):
        os.mkdir(name, dir_fd=fd) if not os.path.exists(f"/proc/self/fd/{fd}/{name}") else None
        nfd = os.open(name, os.O_RDONLY, dir_fd=fd); os.close(fd); fd = nfd
    os.close(fd)
PY
  start=$(date +%s.%N)
  "$bench" --deep "chain$n/A" "chain$n/B" > /dev/null
  end=$(date +%s.%N)
  printf '%5d levels: %.2f s\n' "$n" "$(echo "$end - $start" | bc)"
done

if [ "$scale" = yes ]; then
  echo
  echo "== 1 000 005 files added (the change cap keeps 1 000 000; the headline counts them all)"
  mkdir -p cap/A cap/B
  python3 -c '
import os
for i in range(1000005):
    d = f"cap/B/{i // 10000:03d}"
    if i % 10000 == 0: os.mkdir(d)
    open(f"{d}/{i}", "w").close()'
  "$bench" cap/A cap/B | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["headline"], "| truncated:", r["truncated"], "| kept:", len(r["changes"]))'
fi

echo
[ "$failures" -eq 0 ] && echo "no byte-for-byte claim about inputs that differ; deep mode missed nothing" || {
  echo "$failures failure(s)"
  exit 1
}
