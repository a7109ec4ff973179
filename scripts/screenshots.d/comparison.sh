# Screens of a finished comparison (text, JSON and folder results, a long change list, an expanded
# row) and of an opened report. The expanded row is the last change of the JSON pair that has
# details ("$.server.tls"): after scrolling to the end of the screen, its chevron is found in a
# picture of the screen and its header clicked, so the click follows the layout of each language.
# Sourced by scripts/screenshots.sh once per language.

if [ ! -d "$WORK/comparison" ]; then
  mkdir -p "$WORK/comparison"
  python3 - "$WORK/comparison" <<'PY'
import json, os, sys
root = sys.argv[1]
# Text: a few edited paragraphs.
before = ["Paragraph %d of the quarterly notes, written before the review." % i for i in range(12)]
after = list(before)
after[2] = "Paragraph 2 of the quarterly notes, rewritten after the review."
after[7] = "A new seventh paragraph about the budget & <b>risks</b>."
del after[10]
open(os.path.join(root, "notes-before.txt"), "w").write("\n\n".join(before) + "\n")
open(os.path.join(root, "notes-after.txt"), "w").write("\n\n".join(after) + "\n")
# JSON: changed, added and removed values.
a = {"server": {"host": "example.org", "port": 8080, "tls": False}, "users": ["ann", "bob"], "retries": 3}
b = {"server": {"host": "example.net", "port": 8443, "tls": True}, "users": ["ann", "bob", "cy"], "timeout": 30}
json.dump(a, open(os.path.join(root, "config-before.json"), "w"), indent=2)
json.dump(b, open(os.path.join(root, "config-after.json"), "w"), indent=2)
# Folders: added, removed and changed files.
for side in ("before", "after"):
    os.makedirs(os.path.join(root, "site-" + side, "pages"), exist_ok=True)
open(os.path.join(root, "site-before", "index.html"), "w").write("<h1>Home</h1>\n")
open(os.path.join(root, "site-after", "index.html"), "w").write("<h1>Welcome home</h1>\n")
open(os.path.join(root, "site-before", "pages", "old.html"), "w").write("old\n")
open(os.path.join(root, "site-after", "pages", "new.html"), "w").write("new\n")
open(os.path.join(root, "site-before", "style.css"), "w").write("body{}\n")
open(os.path.join(root, "site-after", "style.css"), "w").write("body{}\n")
# A long change list: every paragraph edited.
before = ["Line %d says the old thing about item %d." % (i, i) for i in range(600)]
after = ["Line %d says the new thing about item %d." % (i, i) for i in range(600)]
open(os.path.join(root, "long-before.txt"), "w").write("\n\n".join(before) + "\n")
open(os.path.join(root, "long-after.txt"), "w").write("\n\n".join(after) + "\n")
# A saved report, as the export writes it.
report = {
    "changes": [{"category": "content", "confidence": 2, "details": [], "impact": 2, "kind": "text.paragraphEdited",
                 "location": "paragraph %d" % i, "summary": "Paragraph %d was reworded." % i} for i in range(1, 40)],
    "comparator": "text", "confidence": "likely", "elapsedSeconds": 0.25, "formatVersion": 1,
    "headline": "The wording changed in 39 paragraphs",
    "identical": False,
    "itemA": {"byteSize": 2048, "contentType": "public.plain-text", "name": "contract-v1.txt"},
    "itemB": {"byteSize": 2100, "contentType": "public.plain-text", "name": "contract-v2.txt"},
    "reasoning": ["39 paragraphs differ in their words.", "No paragraph was added or removed."],
    "truncated": False,
}
json.dump(report, open(os.path.join(root, "contract.drevalon"), "w"), indent=2, sort_keys=True)
PY
fi

# Prints "X Y" of the header of the lowest change-list row with a chevron in a picture of the
# screen, or fails. Rows lie on the list's own background; between the end of a summary and the
# row's right padding only the chevron is drawn. With --mirrored (a right-to-left language) the
# picture is flipped first, so the chevron and the scroll bar stand where they do left to right.
cat > "$WORK/find-chevron.py" <<'PY'
import re, subprocess, sys

flip = ["-flop"] if "--mirrored" in sys.argv[2:] else []
out = subprocess.run(["convert", sys.argv[1], *flip, "-colorspace", "gray", "-depth", "8", "txt:-"],
                     capture_output=True, text=True, check=True).stdout
pixels = {}
for line in out.splitlines()[1:]:
    m = re.match(r"(\d+),(\d+):\s*\((\d+)", line)
    if m:
        pixels[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
width = max(x for x, _ in pixels) + 1
height = max(y for _, y in pixels) + 1
# The list's background starts inside the column's 24-pixel margin; x = 5 shows the window's.
inside = [y for y in range(height) if pixels[(30, y)] != pixels[(5, y)] and pixels[(30, y)] < 250]
if not inside:
    sys.exit(1)
background = max(set(pixels[(30, y)] for y in inside), key=[pixels[(30, y)] for y in inside].count)
rows = {y for y in inside if pixels[(30, y)] == background}
middle = sorted(rows)[len(rows) // 2]
right = max(x for x in range(width) if pixels[(x, middle)] == background) + 1
band = range(right - 18, right - 12)
runs, start = [], None
for y in range(height + 1):
    dark = y in rows and any(pixels[(x, y)] < background - 40 for x in band)
    if dark and start is None:
        start = y
    if not dark and start is not None:
        runs.append((start, y))
        start = None
chevrons = [(a + b) // 2 for a, b in runs if 3 <= b - a <= 12]
if not chevrons:
    sys.exit(1)
print(width // 2, chevrons[-1])
PY

# Starts the program, scrolls the screen to its end, clicks the header of the lowest row with
# details and saves the screen.
shot_expanded_row() {  # NAME SECONDS ARGS...
  local name=$1 wait=$2 target
  shift 2
  "$APP" "$@" >/dev/null 2>&1 &
  APP_PID=$!
  sleep "$wait"
  xdotool mousemove 360 300
  for _ in $(seq 40); do xdotool click 5; done
  sleep 1
  import -window root "$WORK/before-click.png"
  local mirrored=()
  case $lang in ar|ur) mirrored=(--mirrored) ;; esac
  if target=$(python3 "$WORK/find-chevron.py" "$WORK/before-click.png" "${mirrored[@]}"); then
    # shellcheck disable=SC2086
    xdotool mousemove $target click 1
    sleep 1
  else
    echo "no row with details found on the screen: $OUT/$name.png shows none expanded" >&2
  fi
  import -window root "$OUT/$name.png"
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  echo "saved $OUT/$name.png"
}

C="$WORK/comparison"
shot "$lang-comparison-1-text" 5 "$C/notes-before.txt" "$C/notes-after.txt"
shot "$lang-comparison-2-json" 5 "$C/config-before.json" "$C/config-after.json"
shot "$lang-comparison-3-folder" 5 "$C/site-before" "$C/site-after"
shot "$lang-comparison-4-long" 6 "$C/long-before.txt" "$C/long-after.txt"
shot_expanded_row "$lang-comparison-5-expanded" 5 "$C/config-before.json" "$C/config-after.json"
shot "$lang-report-viewer" 4 "$C/contract.drevalon"
