#!/usr/bin/env bash
# Folder items that are not files, through the measuring harness: two folders that each hold one
# item "dev" (a FIFO, or a device node made with mknod), with one date or two, compared quick and
# deep. Such an item is never read: devices with other numbers, or items of other kinds, are a
# change; two of one kind and numbers are the same item, and the reason of an identical result
# says they were compared by their kind and device numbers, never that their contents match alone.
# A change is detailed by both sides' kinds when the kind changed and, for a device, its major and
# minor numbers when they changed (printed after the change's kind), never by its size alone, and
# never by a detail that reads the same on both sides.
#
#   bench/folder/node_items.sh DREVALON_BENCH [DATA_DIR]
#
# Prints one line per comparison and whether it is right; exits 1 when any is wrong, 2 (skipped)
# when this process may not make device nodes.
set -euo pipefail

. "$(dirname "$0")/../../tests/test_support/hang_bound.sh"
bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-folder-node-items.XXXXXX)}
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 2; }
rm -rf "$data"
mkdir -p "$data"
cd "$data"
if ! mknod probe c 1 3 2>/dev/null; then
  echo "skipped: this process may not make device nodes (mknod is not permitted)"
  exit 2
fi
rm probe

failures=0
index=0
printf '%-34s %-10s %-6s %-6s %s\n' "case" "dates" "mode" "right" "answer"
# name | Before's item | After's item | same item
while IFS='|' read -r name before after same; do
  for dates in one two; do
    index=$((index + 1))
    python3 - "$index" "$before" "$after" "$dates" <<'PY'
import os, stat, sys
index, before, after, dates = sys.argv[1:]
def make(path, what):
    if what == "fifo":
        os.mkfifo(path, 0o600)
    else:
        kind, major, minor = what.split(":")
        mode = stat.S_IFCHR if kind == "char" else stat.S_IFBLK
        os.mknod(path, mode | 0o600, os.makedev(int(major), int(minor)))
for side, what, seconds in (("A", before, 1_700_000_000), ("B", after, 1_700_000_000 + (dates == "two"))):
    os.makedirs(f"{index}/{side}")
    make(f"{index}/{side}/dev", what)
    # Dated without opening the item.
    os.utime(f"{index}/{side}/dev", (seconds, seconds), follow_symlinks=False)
PY
    for mode in quick deep; do
      flag=()
      [ "$mode" = deep ] && flag=(--deep)
      status=0
      timeout "$hang_bound" "$bench" "${flag[@]}" "$index/A" "$index/B" > out.json 2> err.txt || status=$?
      if [ "$status" != 0 ]; then
        answer="exit $status: $(tail -1 err.txt)"
        verdict=WRONG
      else
        answer=$(python3 - "$same" "$before" "$after" <<'PY'
import json, sys
same = sys.argv[1] == "yes"
r = json.load(open("out.json"))
kinds = [c["kind"] for c in r["changes"]]
def words(what):
    if what == "fifo":
        return "FIFO (named pipe)", None
    kind, major, minor = what.split(":")
    return ("character device" if kind == "char" else "block device"), f"major {major}, minor {minor}"
(old_kind, old_device), (new_kind, new_device) = words(sys.argv[2]), words(sys.argv[3])
# Only what changed is a detail.
wanted = []
if old_kind != new_kind:
    wanted.append({"name": "kind", "old": old_kind, "new": new_kind})
if old_device != new_device:
    wanted.append({"name": "device", "old": old_device, "new": new_device})
details = [{k: d.get(k) for k in ("name", "old", "new")} for c in r["changes"] for d in c.get("details", [])]
by_kind = any("compared by their kind and device numbers" in x for x in r["reasoning"])
bytewise = any("byte for byte" in x for x in r["reasoning"])
if same:
    right = r["identical"] and not r["truncated"] and by_kind
else:
    right = not r["identical"] and kinds == ["folder.fileModified"] and not bytewise and details == wanted
state = "identical" if r["identical"] else "differ"
shown = "; ".join(d["name"] + " " + (d["old"] or "") + " \u2192 " + (d["new"] or "") for d in details)
print(("right" if right else "WRONG") + " " + state + ": " + r["headline"] + " " + " ".join(r["reasoning"]) +
      (" " + str(kinds) if kinds else "") + (" [" + shown + "]" if shown else ""))
PY
)
        verdict=${answer%% *}
        answer=${answer#* }
      fi
      [ "$verdict" = WRONG ] && failures=$((failures + 1))
      printf '%-34s %-10s %-6s %-6s %s\n' "$name" "$dates" "$mode" "$verdict" "$answer"
    done
  done
done <<'CASES'
devices 1,3 and 1,5|char:1:3|char:1:5|no
devices 1,3 and 1,3|char:1:3|char:1:3|yes
a FIFO and a device|fifo|char:1:3|no
character and block device 1,3|char:1:3|block:1:3|no
two FIFOs|fifo|fifo|yes
CASES
echo "wrong: $failures"
[ "$failures" = 0 ]
