#!/usr/bin/env bash
# Bad input for the text comparison, through the measuring harness: each case must end with the
# expected verdict or a clear error, never a crash or a hang (every run has a time limit). A file
# that is no text is compared as bytes.
#
#   bench/text/bad_input.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build, DATA_DIR to /tmp/drevalon-text-bad. The last case writes two 1 GiB
# files (and needs about 5 GiB of memory). Like run.sh, it runs the measuring harness drevalon-bench.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=${2:-/tmp/drevalon-text-bad}
mkdir -p "$data"
cd "$data"

bench="$build/bin/drevalon-bench"
[ -x "$bench" ] || { echo "missing $bench: build the target drevalon-bench" >&2; exit 2; }

python3 - <<'PY'
import random
rng = random.Random(1)
open("binary.txt", "wb").write(bytes(rng.randrange(256) for _ in range(4096)) + b"\0")
open("text.txt", "w").write("A line of text.\n")
open("truncated16.txt", "wb").write(b"\xff\xfe" + "Hello world".encode("utf-16-le") + b"H")
open("overlong.txt", "wb").write(b"ab\xc0\xafcd\n")
open("surrogate.txt", "wb").write(b"ab\xed\xa0\x80cd\n")
open("abcd.txt", "w").write("abcd\n")
open("empty.txt", "w").write("")
open("newlines.txt", "w").write("\n" * 10000)
lines = "".join(f"line {i} of the file\n" for i in range(1000000))
open("lines_lf.txt", "w", newline="").write(lines)
open("lines_crlf.txt", "w", newline="").write(lines.replace("\n", "\r\n"))
PY

status=0
# run NAME SECONDS EXPECTATION BEFORE AFTER
#   EXPECTATION: "verdict:<headline>", "verdict" (any verdict) or "error:<text in the message>";
#   "verdict-or-error" accepts either.
run() {
  local name=$1 limit=$2 expect=$3 before=$4 after=$5 out err code
  out=$(mktemp) err=$(mktemp)
  set +e
  timeout "$limit" "$bench" "$before" "$after" >"$out" 2>"$err"
  code=$?
  set -e
  local got
  if [ $code -eq 0 ]; then
    got="verdict:$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["headline"])' "$out")"
  elif [ $code -eq 1 ]; then
    got="error:$(grep '^error: ' "$err" | head -1 | cut -c8-)"
  elif [ $code -eq 124 ]; then
    got="hang (no result in ${limit}s)"
  else
    got="crash (exit $code)"
  fi
  local ok=no
  case "$expect" in
    verdict-or-error) [[ "$got" == verdict:* || "$got" == error:?* ]] && ok=yes ;;
    verdict:*) [ "$got" = "$expect" ] && ok=yes ;;
    error:*) [[ "$got" == error:*"${expect#error:}"* ]] && ok=yes ;;
  esac
  printf '%-4s %-34s %s\n' "$([ $ok = yes ] && echo ok || echo FAIL)" "$name" "$got"
  [ $ok = yes ] || status=1
  rm -f "$out" "$err"
}

# No text: compared as bytes, which is no error.
run "binary file named .txt" 60 "verdict:Found 2 change(s)." binary.txt text.txt
run "truncated UTF-16" 60 "verdict:Found 2 change(s)." truncated16.txt text.txt
run "overlong UTF-8" 60 verdict-or-error overlong.txt abcd.txt
run "surrogate UTF-8" 60 verdict-or-error surrogate.txt abcd.txt
run "0-byte file against a 1-line file" 60 "verdict:Text changed: 1 paragraph(s) added." empty.txt text.txt
run "only newlines against a 1-line file" 60 "verdict:Text changed: 1 paragraph(s) added." newlines.txt text.txt
# One pass over both sides: a million lines re-saved with CRLF take about a second, not minutes.
run "1 000 000 lines, LF against CRLF" 10 \
  "verdict:The text is unchanged — the file was re-saved with different encoding or line endings." \
  lines_lf.txt lines_crlf.txt

if [ ! -f single_a.txt ] || [ "$(stat -c %s single_a.txt)" -ne 1073741824 ]; then
  python3 - <<'PY'
import random
rng = random.Random(2)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(50000)]
chunk = (" ".join(rng.choice(words) for _ in range(200000)) + " ").encode()
size = 1 << 30
with open("single_a.txt", "wb") as f:
    written = 0
    while written < size:
        piece = chunk[: size - written]
        f.write(piece)
        written += len(piece)
with open("single_a.txt", "rb") as f:
    data = bytearray(f.read())
data[size // 2 : size // 2 + 5] = b"XXXXX"
with open("single_b.txt", "wb") as f:
    f.write(data)
PY
fi
run "1 GiB single-line files" 600 "verdict:Text changed: 1 paragraph(s) edited." single_a.txt single_b.txt
run "1 GiB single line against 1 line" 600 "verdict:Text changed: 1 paragraph(s) added and 1 paragraph(s) removed." single_a.txt text.txt
exit $status
