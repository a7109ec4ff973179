#!/usr/bin/env bash
# SVG drawings that name files outside themselves, through the measuring harness under strace:
# each hostile drawing is compared with the same drawing without the reference, and must come out
# drawn alike ("image.verdict.resavedExact") while strace shows no file it names touched (opened,
# tested or read). The files named are all called "elsewhere-..." in the data folder (the working
# folder of the runs), except the style sheet /dev/zero:
#   a nested SVG (an <image> of data:image/svg+xml) naming a picture by absolute and by relative path;
#   a nested SVG with a style-sheet instruction naming a file and naming /dev/zero;
#   an SVG in an address that says data:image/png (refused: the PNG loader cannot draw it, so the
#   drawing is not drawn whole);  "#elsewhere-hash";  "Data:elsewhere-data.png";
#   a style-sheet instruction;  a path;  a FIFO;  the same names in a plain SVG 2 href (a path, a
#   relative path, a FIFO, "#elsewhere-hash", "Data:", a nested SVG naming a FIFO by a plain href);
#   an xlink:href naming a FIFO beside a plain href holding a picture (xlink:href wins);
#   addresses outside an href: an xml:base and a relative picture, @import in a <style>, paint by
#   url() of another file, an feImage of a file beside the drawing, a <use> of another file;
#   all of them but the refused one in one drawing named .png.
# A FIFO that is opened holds the run until its time is up, and fails it.
# The guards: two drawings that differ only in an inline PNG differ, and so does a drawing with an
# inline PNG from one without it; so do two whose inline PNGs are red and blue by a plain href, and
# two gradients, red and blue, that inherit their stops by a plain href. When ui_diff_sheet lies beside the harness, the difference sheet
# is opened on the drawing named .png as well (offscreen, until both previews are loaded) and strace
# shows its previews touch none of the files either.
#
#   bench/image/svg_references.sh DREVALON_BENCH [DATA_DIR]
set -euo pipefail

for tool in python3 strace timeout; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
. "$(dirname "$0")/../../tests/test_support/hang_bound.sh"
bench=$(realpath "$1")
sheet=$(dirname "$bench")/ui_diff_sheet
data=${2:-$(mktemp -d /tmp/drevalon-svg-references.XXXXXX)}
# The picture makers shared with the other image checks.
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
mkdir -p "$data" && cd "$data" && rm -f trace-*.txt
# LeakSanitizer cannot work under ptrace: in a sanitizer build it would fail every traced run. A
# run that reads a named /dev/zero is ended at 4 GiB (by the sanitizer, or by the address-space
# limit in a plain build, which the sanitizer's reservations would not fit), and any run at the
# hang bound.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:hard_rss_limit_mb=4096"
# ldd's whole output is taken first: under load, `grep -q` stopping early made ldd fail the
# pipeline, and the address-space limit then kept the sanitizer from starting at all.
linked=$(ldd "$bench" 2>/dev/null || true)
[[ $linked == *libasan* ]] || ulimit -v $((4 << 20))

python3 - "$PWD" <<'PY'
import os, sys

from pictures import drawing, image, inherited_gradient, inline, png

here = sys.argv[1]

def sheet(href):
    return '<?xml-stylesheet type="text/css" href="' + href + '"?>\n'

red = png(8, 8, (255, 0, 0))
for name in ("elsewhere-picture.png", "elsewhere-relative.png", "elsewhere-labelled.png", "elsewhere-path.png",
             "#elsewhere-hash", "Data:elsewhere-data.png", "elsewhere-based.png", "elsewhere-filter.png"):
    open(name, "wb").write(red)
for name in ("elsewhere-sheet.css", "elsewhere-top.css", "elsewhere-import.css"):
    open(name, "w").write("rect { fill: red }\n")
for name in ("elsewhere-fifo", "elsewhere-relative-fifo", "elsewhere-nested-fifo", "elsewhere-winning-fifo"):
    if not os.path.exists(name):
        os.mkfifo(name)

at = here + "/"
hostile = {
    "nested-path": image(inline("image/svg+xml", drawing(image(at + "elsewhere-picture.png")))),
    "nested-relative": image(inline("image/svg+xml", drawing(image("elsewhere-relative.png")))),
    "nested-sheet": image(inline("image/svg+xml", drawing("", sheet(at + "elsewhere-sheet.css")))),
    "nested-dev-zero": image(inline("image/svg+xml", drawing("", sheet("/dev/zero")))),
    "labelled-png": image(inline("image/png", drawing(image(at + "elsewhere-labelled.png")))),
    "hash": image("#elsewhere-hash"),
    "Data": image("Data:elsewhere-data.png"),
    "path": image(at + "elsewhere-path.png"),
    "fifo": image(at + "elsewhere-fifo"),
    "href-path": image(at + "elsewhere-path.png", "href"),
    "href-relative": image("elsewhere-relative.png", "href"),
    "href-fifo": image(at + "elsewhere-fifo", "href"),
    "href-relative-fifo": image("elsewhere-relative-fifo", "href"),
    "href-hash": image("#elsewhere-hash", "href"),
    "href-Data": image("Data:elsewhere-data.png", "href"),
    "href-nested-fifo": image(inline("image/svg+xml", drawing(image(at + "elsewhere-nested-fifo", "href"))), "href"),
    # Addresses outside an href: a base to resolve against, a style sheet imported, paint, a filter's
    # picture and a <use> in another file. Unresolved, each draws nothing.
    "xml-base": '<g xml:base="' + at + '">' + image("elsewhere-based.png") + '</g>',
    "css-import": '<style>@import url("' + at + 'elsewhere-import.css"); @import url("elsewhere-import.css");</style>',
    "paint-elsewhere": ('<rect width="64" height="48" fill="url(' + at + 'elsewhere-paint.svg#p)"/><rect width="9" '
                        'height="9" style="fill:url(elsewhere-paint.svg#p)"/>'),
    "filter-picture": ('<filter id="f"><feImage xlink:href="elsewhere-filter.png"/></filter><rect width="64" height="48" '
                       'filter="url(#f)"/>'),
    "use-elsewhere": '<use xlink:href="' + at + 'elsewhere-use.svg#x"/><use href="elsewhere-use.svg#x"/>',
    "xlink-wins": ('<image width="64" height="48" xlink:href="' + at + 'elsewhere-winning-fifo" href="' +
                   inline("image/png", red) + '"/>'),
}
for name, inside in hostile.items():
    open(name + ".svg", "w").write(drawing(inside))
for name in ("elsewhere-paint.svg", "elsewhere-use.svg"):
    open(name, "w").write('<svg xmlns="http://www.w3.org/2000/svg"><linearGradient id="p"><stop stop-color="red"/>'
                          '</linearGradient><rect id="x" width="64" height="48" fill="red"/></svg>')
open("top-sheet.svg", "w").write(drawing("", sheet(at + "elsewhere-top.css")))
# The SVG labelled as a PNG is handed to the PNG loader, which refuses it: that drawing is not drawn
# whole, and is checked alone.
open("everything.png", "w").write(drawing("".join(v for k, v in hostile.items() if k != "labelled-png"),
                                          sheet(at + "elsewhere-top.css")))
open("plain.svg", "w").write(drawing())
open("inline-red.svg", "w").write(drawing(image(inline("image/png", red))))
open("inline-green.svg", "w").write(drawing(image(inline("image/png", png(8, 8, (0, 255, 0))))))
open("href-red.svg", "w").write(drawing(image(inline("image/png", red), "href")))
open("href-blue.svg", "w").write(drawing(image(inline("image/png", png(8, 8, (0, 0, 255))), "href")))
open("gradient-red.svg", "w").write(drawing(inherited_gradient("#ff0000")))
open("gradient-blue.svg", "w").write(drawing(inherited_gradient("#0000ff")))
PY

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# touched TRACE: the lines of TRACE that name a file the drawings name.
touched() { grep -E 'elsewhere-|/dev/zero' "$1" || true; }

check() {  # check NAME BEFORE AFTER PYTHON-ASSERTION (r = the harness's JSON)
  local name=$1 a=$2 b=$3 assertion=$4 trace="trace-$1.txt"
  local output
  if ! output=$(strace -f -qq -e trace=%file -o "$trace" timeout "$hang_bound" "$bench" "$a" "$b" 2>/dev/null); then
    fail "$name: the comparison did not end with a verdict"; return
  fi
  if [ -n "$(touched "$trace")" ]; then
    fail "$name: a named file was touched"; touched "$trace" | head -5; return
  fi
  if python3 -c "
import json, sys
r = json.loads(sys.argv[2])
kinds = [c['kind'] for c in r['changes']]
ok = $assertion
print(('ok   ' if ok else 'FAIL ') + sys.argv[1] + ': ' + r['headline'] + ' | nothing named was touched')
sys.exit(0 if ok else 1)" "$name" "$output"; then :; else failures=$((failures + 1)); fi
}

# refused NAME BEFORE AFTER: the comparison ends with "could not be drawn in full" (a picture the
# drawing holds was not given back whole), and no file named is touched.
refused() {
  local name=$1 a=$2 b=$3 trace="trace-$1.txt" status=0
  local output
  output=$(strace -f -qq -e trace=%file -o "$trace" timeout "$hang_bound" "$bench" "$a" "$b" 2>&1 >/dev/null) || status=$?
  if [ "$status" -eq 0 ] || [[ "$output" != *"could not be drawn in full"* ]]; then
    fail "$name: not refused as not drawn in full (status $status): $(echo "$output" | tail -n 1)"; return
  fi
  if [ -n "$(touched "$trace")" ]; then
    fail "$name: a named file was touched"; touched "$trace" | head -5; return
  fi
  echo "ok   $name: not drawn in full | nothing named was touched"
}

same="r['comparator'] == 'image' and r['headlineKey'] == 'image.verdict.resavedExact'"
refused labelled-png plain.svg labelled-png.svg
for name in nested-path nested-relative nested-sheet nested-dev-zero hash Data path fifo href-path \
    href-relative href-fifo href-relative-fifo href-hash href-Data href-nested-fifo xml-base css-import \
    paint-elsewhere filter-picture use-elsewhere xlink-wins; do
  check "$name" plain.svg "$name.svg" "$same"
done
check top-sheet plain.svg top-sheet.svg "$same"
check "everything, named .png" plain.svg everything.png "$same"
differ="r['comparator'] == 'image' and 'image.pixels' in kinds"
check "inline red PNG vs inline green PNG" inline-red.svg inline-green.svg "$differ"
check "plain vs inline red PNG" plain.svg inline-red.svg "$differ"
check "inline red PNG vs inline blue PNG, by a plain href" href-red.svg href-blue.svg "$differ"
check "red vs blue gradient, inherited by a plain href" gradient-red.svg gradient-blue.svg "$differ"

if [ -x "$sheet" ]; then
  # The sheet closes itself once it has compared and loaded both previews, however long that takes
  # on a busy machine; one that has not by the hang bound is taken to hang.
  sheet_status=0
  QT_QPA_PLATFORM=offscreen strace -f -qq -e trace=%file -o trace-sheet.txt \
    timeout -s INT "$hang_bound" "$sheet" --until-loaded plain.svg everything.png > /dev/null 2>&1 || sheet_status=$?
  reads=$(grep -c 'open[a-z0-9]*(.*everything\.png' trace-sheet.txt || true)  # the harness reads it once
  if [ -n "$(touched trace-sheet.txt)" ]; then
    fail "difference sheet: a named file was touched"; touched trace-sheet.txt | head -5
  elif [ "$sheet_status" -ne 0 ] || [ "$reads" -lt 2 ]; then
    fail "difference sheet: the previews were not loaded (status $sheet_status, $reads opening(s) of everything.png)"
  else
    echo "ok   difference sheet on everything.png: compared and previewed, nothing named was touched"
  fi
else
  echo "skip difference sheet: build the target ui_diff_sheet to check its previews too"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all SVG reference checks passed"
