#!/usr/bin/env bash
# Logs that are not regular files, through the measuring harness: two SQLite databases of the same
# bytes, one of them with a FIFO, a character device, a folder, or a link to one of them at its
# "-wal" or "-journal" name, on either side. Each comparison must fail at once (exit 1) with a
# message naming the side, the database and the log; none may read as identical. An empty regular
# file at a log's name is no log (the pair stays identical) and shows what is refused is the kind.
#
#   bench/sqlite/log_kinds.sh DREVALON_BENCH [DATA_DIR]
#
# Prints one line per case: what the harness answered and whether that is right; exits 1 when any
# case is wrong. A device node is made with mknod; where that is not permitted those cases are
# skipped (said), and the links to /dev/null still stand for a device. No comparison is given a
# short bound: each runs under the tests' hang bound (three minutes), which only a comparison
# waiting on a FIFO reaches.
set -euo pipefail

. "$(dirname "$0")/../../tests/test_support/hang_bound.sh"
bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-sqlite-log-kinds.XXXXXX)}
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }
rm -rf "$data"
mkdir -p "$data"
data=$(realpath "$data")
cd "$data"

python3 - <<'PY'
import sqlite3
db = sqlite3.connect("made.db")
db.executescript("CREATE TABLE t(x); INSERT INTO t VALUES (1);")
db.close()
PY

failures=0
skipped=0
index=0
printf '%-34s %-6s %-9s %-6s %-5s %s\n' "case" "side" "log" "exit" "right" "answer"
for kind in fifo device folder link-to-fifo link-to-device link-to-folder empty-file; do
  for suffix in -wal -journal; do
    for side in Before After; do
      index=$((index + 1))
      mkdir -p "$index/a" "$index/b"
      cp made.db "$index/a/x.db"
      cp made.db "$index/b/x.db"
      [ "$side" = Before ] && db="$data/$index/a/x.db" || db="$data/$index/b/x.db"
      log="$db$suffix"
      case $kind in
        fifo) mkfifo "$log" ;;
        device)
          if ! mknod "$log" c 1 3 2>/dev/null; then
            printf '%-34s %-6s %-9s %-6s %s\n' "$kind" "$side" "$suffix" "-" "skipped: mknod is not permitted"
            skipped=$((skipped + 1))
            continue
          fi ;;
        folder) mkdir "$log" ;;
        link-to-fifo) mkfifo "$data/$index/pipe" && ln -s "$data/$index/pipe" "$log" ;;
        link-to-device) ln -s /dev/null "$log" ;;
        link-to-folder) mkdir "$data/$index/aside" && ln -s "$data/$index/aside" "$log" ;;
        empty-file) : > "$log" ;;
      esac
      status=0
      timeout "$hang_bound" "$bench" "$index/a/x.db" "$index/b/x.db" > out.json 2> err.txt || status=$?
      if [ "$status" = 0 ]; then
        answer=$(python3 -c 'import json,sys; r=json.load(open("out.json")); print(("identical: " if r["identical"] else "differ: ") + r["headline"] + " " + " ".join(r["reasoning"]))')
      elif [ "$status" = 124 ]; then
        answer="still running after 300 s"
      else
        answer=$(tail -1 err.txt)
      fi
      if [ "$kind" = empty-file ]; then
        [ "$status" = 0 ] && [[ "$answer" == identical:* ]] && verdict=right || verdict=WRONG
      else
        want="error: The $side database “$db” cannot be read: its journal “$log” is not a regular file."
        [ "$status" = 1 ] && [ "$answer" = "$want" ] && verdict=right || verdict=WRONG
      fi
      [ "$verdict" = WRONG ] && failures=$((failures + 1))
      printf '%-34s %-6s %-9s %-6s %-5s %s\n' "$kind" "$side" "$suffix" "$status" "$verdict" "${answer//$data\//}"
    done
  done
done
echo "wrong: $failures; skipped: $skipped"
[ "$failures" = 0 ]
