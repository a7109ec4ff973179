# Screens of the difference views, on real fixture pairs compared by the engine: text, structured
# tree, image (three modes), PDF pages and a page's detail, folder list and the generic preview.
# Sourced by scripts/screenshots.sh once per language. The sheet is shown by the bench tool
# ui_diff_sheet (DREVALON_DIFF_SHEET names another build of it).
VIEWS_APP=$(realpath "${DREVALON_DIFF_SHEET:-$(dirname "$APP")/ui_diff_sheet}")
VIEWS=$WORK/views
if [ ! -d "$VIEWS" ]; then
  mkdir -p "$VIEWS/folder-a/docs" "$VIEWS/folder-b/docs" "$VIEWS/folder-b/archive"
  python3 - "$VIEWS" <<'PY'
import json, sys
d = sys.argv[1]
before = ["Drevalon compares two files and explains what changed.",
          "This paragraph stays exactly the same in both versions.",
          "The quick brown fox jumps over the lazy dog near the river bank.",
          "A paragraph that the new version removes entirely.",
          "Closing words of the document."]
after = ["Drevalon compares two files and explains what changed.",
         "This paragraph stays exactly the same in both versions.",
         "The quick red fox leaps over the lazy dog near the old river bank.",
         "Closing words of the document, now longer and with a second sentence that wraps onto another line.",
         "A brand new paragraph at the end."]
open(d + "/before.txt", "w").write("\n\n".join(before) + "\n")
open(d + "/after.txt", "w").write("\n\n".join(after) + "\n")
old = {"name": "Drevalon", "version": "1.0", "features": ["text", "json", "images"],
       "settings": {"theme": "light", "fontSize": 13, "recent": {"max": 10, "keep": True}},
       "authors": [{"name": "Ann", "role": "lead"}, {"name": "Bo", "role": "<b>dev</b>"}], "legacy": True}
new = {"name": "Drevalon", "version": "1.1", "features": ["text", "json", "images", "pdf"],
       "settings": {"theme": "dark", "fontSize": 13, "recent": {"max": 20, "keep": True}},
       "authors": [{"name": "Ann", "role": "lead"}, {"name": "Bo", "role": "<b>dev</b>"}], "license": "MIT"}
json.dump(old, open(d + "/before.json", "w"), indent=2)
json.dump(new, open(d + "/after.json", "w"), indent=2)
PY
  convert -size 480x320 gradient:skyblue-navy -fill orange -draw "circle 160,160 160,90" "$VIEWS/before.png"
  convert -size 480x320 gradient:skyblue-navy -fill orange -draw "circle 160,160 160,90" \
    -fill green -draw "rectangle 330,40 440,140" "$VIEWS/after.png"
  convert -size 480x400 xc:white -fill teal -draw "rectangle 40,40 300,300" "$VIEWS/taller.png"
  # Transparent pictures: each side of the slider must show its own picture only.
  convert -size 400x300 xc:none -fill red -draw "rectangle 20,20 80,80" "$VIEWS/clear-before.png"
  convert -size 400x300 xc:none -fill green -draw "rectangle 40,120 160,220" "$VIEWS/clear-after.png"
  python3 bench/pdf/generate.py "$VIEWS/pdf" 24 >/dev/null
  for f in readme.txt docs/guide.txt docs/notes.txt; do echo "same $f" > "$VIEWS/folder-a/$f"; done
  cp -r "$VIEWS/folder-a/." "$VIEWS/folder-b/"
  echo "changed" >> "$VIEWS/folder-b/docs/guide.txt"
  echo "gone" > "$VIEWS/folder-a/old-plan.txt"
  echo "moved content that is long enough to be recognised" > "$VIEWS/folder-a/docs/report.txt"
  mv "$VIEWS/folder-b/docs/notes.txt" "$VIEWS/folder-b/docs/notes-renamed.txt"
  echo "moved content that is long enough to be recognised" > "$VIEWS/folder-b/archive/report.txt"
  echo "new" > "$VIEWS/folder-b/<b>new file.txt"
  # Bytes of no known kind, so the generic preview shows them (with a ZIP signature they would be a
  # damaged archive, whose comparison fails).
  printf '\000\001\002\003 odd bytes of no known kind' > "$VIEWS/odd.bin"
  printf '\000\001\002\003 odd bytes of no known kind, changed' > "$VIEWS/odd2.bin"
fi

views_shot() {  # NAME SECONDS ARGS...: a shot of the difference-sheet probe
  SHOT_APP=$VIEWS_APP shot "$@"
}

views_shot "$lang-views-1-text" 9 "$VIEWS/before.txt" "$VIEWS/after.txt"
views_shot "$lang-views-2-tree" 9 "$VIEWS/before.json" "$VIEWS/after.json"
views_shot "$lang-views-3-image-split" 9 "$VIEWS/before.png" "$VIEWS/after.png"
views_shot "$lang-views-4-image-slider" 9 --mode slider --wipe 0.4 "$VIEWS/before.png" "$VIEWS/after.png"
views_shot "$lang-views-4b-image-slider-transparent" 9 --mode slider --wipe 0.5 "$VIEWS/clear-before.png" \
  "$VIEWS/clear-after.png"
views_shot "$lang-views-5-image-map" 9 --mode heatmap "$VIEWS/before.png" "$VIEWS/after.png"
views_shot "$lang-views-6-image-aspect" 9 "$VIEWS/before.png" "$VIEWS/taller.png"
views_shot "$lang-views-7-pdf" 9 "$VIEWS/pdf/a.pdf" "$VIEWS/pdf/b.pdf"
views_shot "$lang-views-8-pdf-page" 9 --page 3 "$VIEWS/pdf/a.pdf" "$VIEWS/pdf/b.pdf"
views_shot "$lang-views-9-folder" 9 "$VIEWS/folder-a" "$VIEWS/folder-b"
views_shot "$lang-views-10-generic" 9 "$VIEWS/odd.bin" "$VIEWS/odd2.bin"
[ -f "$VIEWS/same.png" ] || cp "$VIEWS/before.png" "$VIEWS/same.png"
views_shot "$lang-views-11-generic-pictures" 9 "$VIEWS/before.png" "$VIEWS/same.png"
# Paragraphs of both directions in one text: each is aligned by its own direction, in a window of
# either direction.
if [ ! -f "$VIEWS/mixed-before.txt" ]; then
  python3 - "$VIEWS" <<'PY'
import sys
d = sys.argv[1]
before = ["An English paragraph that keeps its place.",
          "فقرة عربية لا تتغير بين النسختين.",
          "The English sentence about the quarterly report.",
          "פסקה בעברית על הדוח הרבעוני.",
          "2024 - 12 - 15",
          "An English line and, under it in the same paragraph,\nسطر عربي في الفقرة نفسها.",
          "فقرة عربية طويلة تلتف على أكثر من سطر واحد في العرض، " * 4]
after = list(before)
after[2] = "The English sentence about the revised quarterly report."
after[3] = "פסקה בעברית על הדוח השנתי."
open(d + "/mixed-before.txt", "w").write("\n\n".join(before) + "\n")
open(d + "/mixed-after.txt", "w").write("\n\n".join(after) + "\n")
PY
fi
views_shot "$lang-views-12-text-mixed" 9 "$VIEWS/mixed-before.txt" "$VIEWS/mixed-after.txt"
