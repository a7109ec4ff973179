# Shared by the interface benchmarks (sourced, not run).
#
#   start_virtual_display          # a private Xvfb, stopped when the script exits; exports DISPLAY
#   check LABEL JSON EXPRESSION    # prints the probe's line with ok/MISSED; a miss sets failed=1

start_virtual_display() {
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  read -r -t 10 -u "$fd" number
  export DISPLAY=":$number"
}

failed=0
check() {  # LABEL JSON EXPRESSION
  python3 - "$1" "$2" "$3" <<'PY' || failed=1
import json, sys
label, line, expr = sys.argv[1], sys.argv[2], sys.argv[3]
r = json.loads(line)
ok = eval(expr, {}, r)
print(f"{label}: {line}  -> {'ok' if ok else 'MISSED'} ({expr})")
sys.exit(0 if ok else 1)
PY
}
