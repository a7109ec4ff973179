#!/usr/bin/env bash
# Files taken for text that are no text, through the measuring harness: random bytes whose first
# 262 hold no NUL (they start 25 C3 92 76, so their start looks like text). Each must end with a
# verdict of the byte comparison (comparator "generic"), never with "Not a decodable text file";
# small cases in both orders of sides, then one large pair under /usr/bin/time -v for its time and
# peak memory.
#
#   bench/text/not_text.sh DREVALON_BENCH [SIZE_MIB] [DATA_DIR]
#
# SIZE_MIB (default 64) is the size of each file of the large pair. Prints one line per case and
# whether it is right; exits 1 when any is wrong.
set -euo pipefail

bench=$(realpath "$1")
size_mib=${2:-64}
data=${3:-/tmp/drevalon-text-not-text}
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing tool: /usr/bin/time" >&2; exit 2; }
mkdir -p "$data"
cd "$data"

python3 - "$size_mib" <<'PY'
import os, random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(5)
def start():
    # The first bytes of the reported pair, then random bytes without NUL up to byte 262.
    head = bytes([0x25, 0xC3, 0x92, 0x76])
    return head + bytes(rng.randrange(1, 256) for _ in range(262 - len(head)))
def random_file(path, length, seed):
    r = random.Random(seed)
    with open(path, "wb") as f:
        f.write(start())
        left = length - 262
        while left > 0:
            n = min(left, 1 << 20)
            f.write(r.randbytes(n))
            left -= n
open("late_nul.bin", "wb").write(start() + b"\0" + bytes(rng.randrange(256) for _ in range(4096)))
open("late_nul2.bin", "wb").write(start() + b"\0" + bytes(rng.randrange(256) for _ in range(4097)))
# Valid UTF-8 past the first 64 KiB, then a NUL and a byte no UTF-8 holds.
open("nul_past_64k.bin", "wb").write(b"a" * 70000 + b"\0\xff")
open("text.bin", "w").write("A line of text.\n")
for name, seed in (("large_a.bin", 11), ("large_b.bin", 12)):
    if not os.path.exists(name) or os.path.getsize(name) != size:
        random_file(name, size, seed)
PY

failures=0
printf '%-40s %-6s %s\n' "case" "right" "answer"
# check NAME BEFORE AFTER [TIMED]
check() {
  local name=$1 before=$2 after=$3 timed=${4:-} status=0 answer verdict
  if [ -n "$timed" ]; then
    /usr/bin/time -v -o time.txt timeout 600 "$bench" "$before" "$after" >out.json 2>err.txt || status=$?
  else
    timeout 600 "$bench" "$before" "$after" >out.json 2>err.txt || status=$?
  fi
  if [ "$status" != 0 ]; then
    answer="exit $status: $(grep -v '^\s' err.txt | tail -1)"
    verdict=WRONG
  else
    answer=$(python3 - <<'PY'
import json
r = json.load(open("out.json"))
right = r["comparator"] == "generic" and not r["identical"]
print(("right" if right else "WRONG") + " " + r["comparator"] + ": " + r["headline"] + " " +
      " ".join(c["kind"] for c in r["changes"]))
PY
)
    verdict=${answer%% *}
    answer=${answer#* }
  fi
  if [ -n "$timed" ]; then
    answer="$answer | peak $(awk -F': ' '/Maximum resident/ {printf "%.0f MiB", $2 / 1024}' time.txt), wall $(awk -F': ' '/Elapsed \(wall/ {print $2}' time.txt)"
  fi
  [ "$verdict" = WRONG ] && failures=$((failures + 1))
  printf '%-40s %-6s %s\n' "$name" "$verdict" "$answer"
}

check "NUL at byte 262, Before" late_nul.bin text.bin
check "NUL at byte 262, After" text.bin late_nul.bin
check "NUL at byte 262 on both sides" late_nul.bin late_nul2.bin
check "NUL past the first 64 KiB, Before" nul_past_64k.bin text.bin
check "NUL past the first 64 KiB, After" text.bin nul_past_64k.bin
check "two random ${size_mib} MiB files" large_a.bin large_b.bin timed
echo "wrong: $failures"
[ "$failures" = 0 ]
