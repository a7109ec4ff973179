#!/usr/bin/env bash
# Checks the measuring harness's interface: the keys of its JSON object, the events, one elapsed time
# per run, and "error: ..." with exit 1 on bad input, without hanging. Run by ctest.
#
#   harness_test.sh BUILD_BIN_DIR/drevalon-bench
set -euo pipefail
. "$(dirname "$0")/../../tests/test_support/hang_bound.sh"
bench=${1:?usage: harness_test.sh PATH_TO_DREVALON_BENCH}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A control byte first: the content is no text, so nothing but the byte comparator claims the pair.
printf '\001ello\n' > "$dir/a.bin"
printf '\001ellO\n' > "$dir/b.bin"
cp "$dir/a.bin" "$dir/same.bin"
: > "$dir/empty"
mkfifo "$dir/pipe"
mkdir "$dir/folder"

# A different pair of files that no format claims (.bin): every top-level key, in order, and the
# generic comparator's events.
out=$("$bench" "$dir/a.bin" "$dir/b.bin" 2>/dev/null) || fail "different pair exited $?"
keys=$(printf '%s\n' "$out" | sed -n 's/^  "\([A-Za-z]*\)":.*/\1/p' | tr '\n' ' ')
expected="comparator identical truncated headline headlineKey confidence reasoning insights changes payload events elapsedSeconds "
[ "$keys" = "$expected" ] || fail "keys were '$keys'"
for field in '"kind": "core.binaryContent"' '"category": "content"' '"impact": "major"' '"confidence": "certain"' \
             '"summary": "The file contents differ."' '"location": null' '"name": "first differing byte"' \
             '"new": "4"' '"progress:core.progress.hashing"' '"verdict"' '"identical": false' '"payload": null'; do
  grep -qF "$field" <<<"$out" || fail "different pair lacks $field"
done

# An identical pair with --repeat 3: the shortcut's single event and three elapsed times.
out=$("$bench" --repeat 3 --deep --locale en "$dir/a.bin" "$dir/same.bin" 2>/dev/null) || fail "identical pair exited $?"
grep -qF '"identical": true' <<<"$out" || fail "identical pair not identical"
times=$(printf '%s\n' "$out" | sed -n '/"elapsedSeconds"/,/]/p' | grep -cE '^ +[0-9.e-]+,?$' || true)
[ "$times" = 3 ] || fail "expected 3 elapsed times, got $times"
events=$(printf '%s\n' "$out" | sed -n '/"events"/,/]/p' | grep -c '"' || true)
[ "$events" = 2 ] || fail "identical pair should have exactly the verdict event"

# Bad input: exit 1, one "error: " line naming the file, nothing on standard output, no hang. Nothing
# writes to the FIFO, so a run that waits on it never ends; the hang bound only has to end that one,
# and is far beyond any run on a busy machine.
check_error() {  # check_error NAME_IN_MESSAGE ARGS...
  local name=$1; shift
  local stdout stderr code=0
  stdout=$(timeout "$hang_bound" "$bench" "$@" 2>"$dir/stderr") || code=$?
  stderr=$(grep '^error: ' "$dir/stderr" || true)
  [ "$code" = 1 ] || fail "'$*' exited $code, not 1"
  [ -z "$stdout" ] || fail "'$*' printed to standard output"
  case "$stderr" in *"$name"*) ;; *) fail "'$*' error does not name $name: $stderr" ;; esac
}
check_error "missing.bin" "$dir/a.bin" "$dir/missing.bin"
check_error "pipe" "$dir/pipe" "$dir/a.bin"
check_error "/dev/null" "$dir/a.bin" /dev/null
check_error "folder" "$dir/folder" "$dir/a.bin"
check_error "usage" "$dir/a.bin"
check_error "--repeat" --repeat 0 "$dir/a.bin" "$dir/b.bin"

# --help (or -h) is answered with the usage and the options on standard output and exit 0, with
# operands or without; after "--" it is a file's name.
for args in "--help" "-h" "--deep --help $dir/a.bin $dir/b.bin"; do
  code=0
  # shellcheck disable=SC2086 # the words of a case are its arguments
  out=$("$bench" $args 2>/dev/null) || code=$?
  [ "$code" = 0 ] || fail "'$args' exited $code, not 0"
  case "$out" in "usage: drevalon-bench [--deep]"*"BEFORE AFTER"*"--render FORMAT"*) ;; *) fail "'$args' printed '$out'" ;; esac
done
check_error "--help" -- --help "$dir/a.bin"

# A user rules file goes through the engine assembly; a missing one only means no user rules.
cat > "$dir/rules.json" <<'JSON'
{"version": 1, "rules": [{"id": "bench", "comparator": "*", "when": {}, "headline": {"en": "Harness rule headline"}}]}
JSON
# The harness's output is taken whole before it is searched: the object is written piece by piece,
# and `grep -q` stopping at the first match would end the harness with SIGPIPE and fail the pipeline.
out=$("$bench" --rules "$dir/rules.json" "$dir/a.bin" "$dir/b.bin" 2>/dev/null || true)
[[ $out == *'"headline": "Harness rule headline"'* ]] || fail "--rules did not apply the user rule"
"$bench" --rules "$dir/no-rules.json" "$dir/a.bin" "$dir/b.bin" >/dev/null 2>&1 || fail "--rules with a missing file failed"

# --report writes the saved report; --render prints only the report writer's text, without a final
# line feed. Rendering JSON gives the same bytes as the report file of the same verdict.
out=$("$bench" --report "$dir/report.drevalon" --render text "$dir/a.bin" "$dir/b.bin" 2>/dev/null) || fail "--render text exited $?"
case "$out" in *'  - The file contents differ.') ;; *) fail "--render text gave '$out'" ;; esac
case "$out" in *'"comparator"'*) fail "--render text also printed the harness object" ;; esac
grep -qF '"formatVersion": 1' "$dir/report.drevalon" || fail "--report did not write a saved report"
grep -qF '"kind": "core.binaryContent"' "$dir/report.drevalon" || fail "--report lacks the change"
last=$("$bench" --render text "$dir/a.bin" "$dir/b.bin" 2>/dev/null | tail -c 1 | od -An -tx1 | tr -d ' ')
[ "$last" != "0a" ] || fail "--render text ended with a line feed"
md=$("$bench" --render markdown "$dir/a.bin" "$dir/b.bin" 2>/dev/null) || fail "--render markdown exited $?"
for line in '**a.bin** → **b.bin**  ' 'Comparator: `generic` · Confidence: certain' '## Changes (1)' \
            '| Change | Category | Location |' '| The file contents differ. | content |  |'; do
  grep -qxF -- "$line" <<<"$md" || fail "--render markdown lacks the line '$line'"
done
head -n 1 <<<"$md" | grep -q '^# ' || fail "--render markdown does not open with the headline"
"$bench" --report "$dir/again.drevalon" --render json "$dir/a.bin" "$dir/b.bin" > "$dir/rendered.json" 2>/dev/null ||
  fail "--render json exited $?"
cmp -s "$dir/rendered.json" "$dir/again.drevalon" || fail "--render json differs from the report file"
check_error "--render" --render Markdown "$dir/a.bin" "$dir/b.bin"
check_error "folder" --report "$dir/folder" "$dir/a.bin" "$dir/b.bin"

# Empty against non-empty, and two empty files: results, not errors.
out=$("$bench" "$dir/empty" "$dir/a.bin" 2>/dev/null || true)
[[ $out == *'"kind": "core.fileSize"'* ]] || fail "empty vs non-empty"
out=$("$bench" "$dir/empty" "$dir/empty" 2>/dev/null || true)
[[ $out == *'"identical": true'* ]] || fail "two empty files"

# The object is written piece by piece: nested objects, empty arrays and escaped texts still make
# one valid JSON object with the usual two-space layout.
printf '{"a":[1,{"b":"x\\u0001\\"y\\t\\u00e9\\\\"}],"c":{}}' > "$dir/before.json"
printf '{"a":[1,{"b":"x\\u0002\\"y\\t\\u00e9\\\\"}],"c":{},"d":[]}' > "$dir/after.json"
out=$("$bench" "$dir/before.json" "$dir/after.json" 2>/dev/null) || fail "JSON pair exited $?"
grep -qxF '      "details": [' <<<"$out" || fail "JSON pair lacks an indented details array"
printf '%s\n' "$out" | tail -n 1 | grep -qxF '}' || fail "JSON pair does not end with the closing brace"
if command -v python3 >/dev/null; then
  printf '%s\n' "$out" | python3 -c 'import json, sys; json.load(sys.stdin)' ||
    fail "JSON pair is not valid JSON"
  # The texts read back exactly: control characters, quotes, backslashes and non-ASCII letters.
  printf '%s\n' "$out" | python3 -c '
import json, sys
changes = json.load(sys.stdin)["changes"]
details = [d for c in changes if c["location"] == "$.a[1].b" for d in c["details"]]
sys.exit(0 if details and details[0]["old"] == "\"x\x01\"y\t\u00e9\\\"" and details[0]["new"] == "\"x\x02\"y\t\u00e9\\\"" else 1)' ||
    fail "JSON pair texts did not read back: $(printf '%s\n' "$out" | grep -F '"old"' | head -2)"
fi

# Running out of memory ends with a clear error and exit 1, never an abort: three million distinct
# texts of a hundred characters each, more text than a 300 MB address-space limit can hold however the
# reader stores or shares it. Sanitizers reserve far more address space than that and
# report out-of-memory themselves, so the case runs only in builds without them.
# The run fills its 300 MB before it fails, most of that time in the kernel handing it pages: alone it
# takes a second, but it is by far the longest run here and slows the most when the machine is busy
# and short of memory (18 to 25 s beside a CPU load of ten processes a core, where the other runs took
# 3 s), so a bound of 60 s could end it at a load of 30; only the hang bound decides that it hangs.
# ldd's whole output is taken first: `grep -q` stopping early would end ldd with SIGPIPE, which
# pipefail turns into a failed test of the condition.
linked=$(ldd "$bench" 2>/dev/null || true)
if grep -qE 'lib(a|ub|t)san' <<<"$linked"; then
  echo "harness: out-of-memory case skipped (sanitizer build)"
else
  awk 'BEGIN { pad = sprintf("%0100d", 0); printf "["; for (i = 0; i < 3000000; i++) printf "\"%d%s\",", i, pad; printf "1]" }' > "$dir/huge.json"
  printf '[1]' > "$dir/one.json"
  code=0
  (ulimit -v 300000; timeout "$hang_bound" "$bench" "$dir/one.json" "$dir/huge.json" >/dev/null 2>"$dir/stderr") || code=$?
  [ "$code" = 1 ] || fail "out of memory exited $code, not 1$([ "$code" = 124 ] && echo ": no end in $hang_bound s")"
  grep -qx 'error: out of memory: the comparison needs more memory than is available' "$dir/stderr" ||
    fail "out of memory gave: $(grep -v '^com\.' "$dir/stderr" | head -3)"
  rm -f "$dir/huge.json"
fi

if [ "$failures" -eq 0 ]; then echo "harness: 1 passed, 0 failed"; exit 0; fi
echo "harness: 0 passed, 1 failed ($failures checks)"
exit 1
