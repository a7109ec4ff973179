# Intro sheet pages and the Settings window (sourced by scripts/screenshots.sh once per language).
# Uses xdotool to press keys in the running program. The program runs from a copy of its folder
# beside which a stand-in command-line tool lies, so the intro has its fifth page.
if command -v xdotool >/dev/null; then
  intro_prefix="$WORK/intro-prefix"
  if [ ! -x "$intro_prefix/bin/drevalon" ]; then
    mkdir -p "$intro_prefix/bin" "$intro_prefix/libexec/drevalon"
    cp "$APP" "$intro_prefix/bin/drevalon"
    for bundle in "$(dirname "$APP")"/DrevalonKit_*.bundle; do
      [ -e "$bundle" ] && ln -sfn "$bundle" "$intro_prefix/bin/$(basename "$bundle")"
    done
    printf '#!/bin/sh\nexit 0\n' > "$intro_prefix/libexec/drevalon/drevalon"
    chmod +x "$intro_prefix/libexec/drevalon/drevalon"
  fi

  intro_keys() {  # NAME-PREFIX: shows the intro and saves each page, pressing Return (Next) between
    start_program true "$intro_prefix/bin/drevalon"
    local page
    for page in 1 2 3 4 5; do
      import -window root "$OUT/$1-$page.png"
      echo "saved $OUT/$1-$page.png"
      focus_program
      xdotool key Return
      sleep 1.2
    done
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
  }
  intro_keys "$lang-6-intro"

  start_program false "$APP"
  focus_program
  xdotool key ctrl+comma
  sleep 1.5
  import -window root "$OUT/$lang-7-settings.png"
  echo "saved $OUT/$lang-7-settings.png"
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
else
  echo "intro screenshots skipped: xdotool is not installed" >&2
fi
