#!/usr/bin/env bash
# A program that shows no window loads none of Qt's libraries: the image and PDF modules work on
# plain pixels, and Qt comes in only with their backends, opened when a picture or a PDF is read.
#
#   tests/image/links_no_qt_test.sh PROGRAM
set -euo pipefail
program=$1
[ -x "$program" ] || { echo "missing program: $program" >&2; exit 2; }
# ldd's whole output is taken first, so that an early stop of grep cannot fail the pipeline.
linked=$(ldd "$program")
[ -n "$linked" ] || { echo "ldd listed nothing for $program" >&2; exit 1; }
if grep -E 'libQt6' <<<"$linked"; then
  echo "$(basename "$program") loads Qt's libraries at start (listed above)" >&2
  exit 1
fi
echo "$(basename "$program"): $(wc -l <<<"$linked") libraries, none of Qt's"
