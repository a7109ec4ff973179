# Sourced by the image checks that compare pairs through the measuring harness and match each
# headline against the story expected of it. Expects $bench (the harness) and $data (the folder the
# pairs are made in); checks the tools, lets the scripts' Python import the shared picture makers,
# enters $data, and defines `row` and the exit status it keeps.
#
#   row LABEL EXPECTED A B    EXPECTED: changed, re-saved, re-encoded, or unchanged (either of the last two)
convert=/usr/bin/convert
for tool in "$convert" python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
# The picture makers shared with the other image checks.
export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
mkdir -p "$data"
cd "$data" || exit 2

status=0
row() {
  local headline
  headline=$("$bench" "$3" "$4" 2>/dev/null | python3 -c 'import json, sys; print(json.load(sys.stdin)["headline"])' 2>/dev/null) ||
    headline="error: $("$bench" "$3" "$4" 2>&1 >/dev/null | tail -n 1)"
  local mark=ok
  case "$2:$headline" in
    changed:"The image content changed"*) ;;
    re-saved:"The image is unchanged — the file was only re-saved.") ;;
    re-encoded:"The image looks unchanged — the file was re-encoded.") ;;
    unchanged:"The image looks unchanged — the file was re-encoded." | unchanged:"The image is unchanged — the file was only re-saved.") ;;
    *) mark=MISMATCH status=1 ;;
  esac
  printf '%-40s %-10s %-8s %s\n' "$1" "$2" "$mark" "$headline"
}
