# A journey by keyboard alone, with a picture of each step: the Before well has the focus at
# launch, Space opens its menu, Down and Return choose a file, the Open dialog takes a typed path;
# the same for After; Tab to Compare and Return; on the result, Tab to Export Report and Return (the
# Save dialog), Escape; Tab to Show Differences and Return (the sheet), Escape; Shift+Tab to New
# Comparison and Return, then one Tab on the picker. Sourced by scripts/screenshots.sh once per
# language.
if command -v xdotool >/dev/null; then
  # KEY... : pressed in the focused window, then a pause for the screen to settle. A key that closes
  # a dialog ends its group: the keys after it wait until the window has the keyboard again.
  keys() {
    focus_program
    xdotool key --delay 80 "$@"
    sleep 1.2
  }
  keys_shot() {
    import -window root "$OUT/$lang-8-keyboard-$1.png"
    echo "saved $OUT/$lang-8-keyboard-$1.png"
  }

  start_program false "$APP"
  focus_program
  sleep 0.5
  keys_shot 1-before-well
  keys space
  keys Down Return
  keys_shot 2-open-dialog
  xdotool type --delay 20 "$WORK/before.txt"
  keys Return
  keys Tab space
  keys Down Return
  xdotool type --delay 20 "$WORK/after.txt"
  keys Return
  keys Tab Tab
  keys_shot 3-compare-focused
  keys Return
  sleep 2
  keys_shot 4-result
  # The result screen's Tab order: Filter, search, the change, New Comparison, Export Report.
  keys Tab Tab Tab Tab Tab
  keys_shot 5-export-focused
  keys Return
  keys_shot 6-save-dialog
  keys Escape
  keys Tab
  keys_shot 7-show-differences-focused
  keys Return
  keys_shot 8-differences
  keys Escape
  keys shift+Tab shift+Tab Return
  keys Tab
  keys_shot 9-picker-after-new-comparison
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
fi
