#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs from there: they must
# find the string bundles and the preview plug-in in the installed layout, not in the build tree.
#   install_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../test_support/hang_bound.sh"
build=$1
prefix=$(mktemp -d)
work=$(mktemp -d)
host=""
# What the test started ends with it, however it ends.
trap 'if [ -n "$host" ]; then kill "$host" 2>/dev/null; wait "$host" 2>/dev/null; fi; rm -rf "$prefix" "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$prefix" --component bench >/dev/null

for f in bin/drevalon bin/drevalon-preview bin/drevalon-thumbnailer bin/drevalon-bench lib/drevalon/drevalon-pdf-worker \
         lib/drevalon/drevalon-svg-worker \
         libexec/drevalon/libdrevalon-report-preview.so \
         share/drevalon/DrevalonKit_DrevalonUI.bundle/de.json \
         share/drevalon/DrevalonKit_DrevalonPreview.bundle/de.json \
         share/applications/com.drevalon.Drevalon.desktop \
         share/applications/com.drevalon.Drevalon.Preview.desktop \
         share/mime/packages/drevalon.xml share/thumbnailers/drevalon.thumbnailer \
         share/kio/servicemenus/drevalon-compare.desktop share/nemo/actions/drevalon-compare.nemo_action \
         "share/drevalon/integrations/nautilus/Compare with Drevalon" \
         share/drevalon/integrations/thunar/drevalon-uca.xml; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/share/drevalon/integrations/nautilus/Compare with Drevalon" ] || fail "the Nautilus script is not executable"

# The installed programs run with nothing of the build tree in reach. A program started in the
# background goes through env_exec, which the background job becomes (exec): $! is then the program
# itself, not a shell running a function with the program under it, and ending $! ends the program.
env_run() { env -u DREVALON_TEST_SOURCE_DIR -C "$work" "$@"; }
env_exec() { exec env -u DREVALON_TEST_SOURCE_DIR -C "$work" "$@"; }
printf 'The cat sat on the mat.\n' > "$work/a.txt"
printf 'The dog sat on the mat.\n' > "$work/b.txt"
env_run "$prefix/bin/drevalon-bench" --locale en --report "$work/en.drevalon" a.txt b.txt > "$work/en.json" ||
  fail "drevalon-bench did not run from the prefix"
env_run "$prefix/bin/drevalon-bench" --locale de --report "$work/de.drevalon" a.txt b.txt > "$work/de.json" ||
  fail "drevalon-bench --locale de did not run from the prefix"
en=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["headline"])' "$work/en.drevalon")
de=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["headline"])' "$work/de.drevalon")
[ -n "$en" ] && [ "$en" != "$de" ] || fail "the German headline is not translated: '$en' / '$de'"

# The installed harness draws SVG drawings with the installed worker: a red and a blue square differ.
for colour in red blue; do
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" fill="%s"/></svg>\n' \
    "$colour" > "$work/$colour.svg"
done
env_run "$prefix/bin/drevalon-bench" --locale en red.svg blue.svg > "$work/svg.json" 2> "$work/svg.err" ||
  fail "drevalon-bench did not compare two drawings from the prefix: $(cat "$work/svg.err")"
grep -q '"headlineKey": *"image.verdict.pixelStory"' "$work/svg.json" ||
  fail "the installed SVG worker did not draw: $(cat "$work/svg.json")"

QT_QPA_PLATFORM=offscreen env_run "$prefix/bin/drevalon-thumbnailer" -s 128 "$work/de.drevalon" "$work/t.png" ||
  fail "the installed thumbnailer failed"
[ "$(head -c 8 "$work/t.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG written"

# The preview host finds its plug-in and its German strings in the prefix.
# A report it cannot show still gets its line on standard error, and a window with the reason that
# stays until it is closed (here: until the line is seen, and a moment later). The line is waited
# for as long as the host takes to start on a busy machine; only one that prints nothing by the hang
# bound (three minutes) is taken to hang.
QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 env_exec "$prefix/bin/drevalon-preview" \
  "$work/gone.drevalon" > "$work/gone.out" 2>&1 &
host=$!
for ((tenths = 0; tenths < hang_bound * 10; tenths++)); do
  grep -q "kann nicht gelesen werden" "$work/gone.out" && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
sleep 1
out=$(cat "$work/gone.out")
set +e
if kill -0 "$host" 2>/dev/null; then
  kill "$host"
  wait "$host"
  host=""
else
  wait "$host"
  status=$?
  host=""
  fail "drevalon-preview ended by itself: status $status: $out"
fi
set -e
case "$out" in *"Der Bericht"*"kann nicht gelesen werden"*) ;; *) fail "drevalon-preview: $out" ;; esac
# The window of a good report stays open: the host is watched for three seconds and then ended. This
# waits for no event; on a busy machine it only sees less of the host's life, and never fails for that.
set +e
QT_QPA_PLATFORM=offscreen env_run timeout 3 "$prefix/bin/drevalon-preview" "$work/en.drevalon"
status=$?
set -e
[ "$status" -eq 124 ] || fail "the preview window of a good report ended by itself (status $status)"

set +e
out=$(env_run env -u DISPLAY -u WAYLAND_DISPLAY LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 XDG_CONFIG_HOME="$work/config" \
      "$prefix/bin/drevalon" --services a.txt 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] || fail "drevalon --services: status $status: $out"
case "$out" in *"Wählen Sie genau zwei Dateien oder Ordner zum Vergleichen aus."*) ;; *) fail "drevalon --services: $out" ;; esac

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix"/share/applications/*.desktop
fi
echo "install test: ok"
