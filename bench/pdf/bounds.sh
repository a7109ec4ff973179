#!/usr/bin/env bash
# Hostile PDFs against a plain one-page PDF: each comparison's verdict, wall time and peak memory
# through drevalon-bench, and how fast a cancelled comparison of each stops (pdf_cancel_bench);
# then two sparse 1 GiB PDFs, a .docx against a sparse 1 GiB text file, and a 1 GiB file of zeros.
#
#   bench/pdf/bounds.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build-rel (a Release build with the targets drevalon-bench and
# pdf_cancel_bench), DATA_DIR to /tmp/drevalon-pdf-bounds. Needs python3 and GNU time. Prints one
# line per run and exits non-zero when a target is missed: each hostile comparison ends in under
# 10 s (5 s for the four single-page ones of the media set) below 1 GB, reports the hostile page as
# unreadable, and stops within 1 s when cancelled; the sparse files peak under 1.5 GB or are
# refused by name.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build-rel}" && pwd)
data=${2:-/tmp/drevalon-pdf-bounds}
bench="$build/bin/drevalon-bench"
cancel="$build/bin/pdf_cancel_bench"
for tool in "$bench" "$cancel" /usr/bin/time python3; do
  [ -x "$tool" ] || command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

echo "== generating the files in $data"
python3 "$here/hostile.py" "$data"
cd "$data"
failed=0

# name, file, seconds allowed, whether its page is to be reported unreadable
runs=(
  "one million q operators|q-million.pdf|10|yes"
  "content inflating twice to 4 GiB of spaces|spaces.pdf|5|yes"
  "forms 10 deep, each drawn 10 times|forms.pdf|5|yes"
  "tiling pattern with a 0.001-point cell|fine-pattern.pdf|5|yes"
  "60000 x 60000 one-bit CCITT picture|ccitt.pdf|5|yes"
  "100000 x 100000 picture of 7 KB|huge-image.pdf|10|yes"
  "a pattern that paints itself|self-pattern.pdf|10|yes"
  "100000 blank pages|blank-100k.pdf|10|no"
  "a 2-point hatch pattern over a square (a real page)|fine-hatch.pdf|10|no"
  "the 0.001-point pattern under text|fine-pattern-text.pdf|5|yes"
  "a 0.0001-point pattern painting itself, under text|self-pattern-fine.pdf|5|yes"
  "a fine pattern filled in the next content stream|pattern-next-stream.pdf|5|yes"
  "a fine pattern filled by a form|pattern-in-form.pdf|5|yes"
  "a triangle mesh of 100 KB of noise|mesh-100k.pdf|5|yes"
  "a triangle mesh of 1 MB of noise|mesh-1m.pdf|5|yes"
  "a triangle mesh of 3 MB of noise|mesh-3m.pdf|5|yes"
  "a patch mesh of 1 MB of noise|patch-mesh-1m.pdf|5|yes"
  "a smooth 300 x 300 mesh (a real gradient)|smooth-mesh.pdf|10|no"
)
for run in "${runs[@]}"; do
  IFS='|' read -r name file limit unreadable <<<"$run"
  /usr/bin/time -f "%e %M" -o time.txt "$bench" plain.pdf "$file" >out.json 2>err.txt || true
  read -r seconds kb < <(tail -n 1 time.txt)
  result=$(python3 - out.json err.txt "$seconds" "$kb" "$limit" "$name" "$unreadable" <<'PY'
import json, sys
out, err, seconds, kb, limit, name, unreadable = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6], sys.argv[7] == "yes"
try:
    r = json.load(open(out))
    said = r["headline"]
    kinds = [c["kind"] for c in r.get("changes", [])]
except Exception:
    said = "error: " + open(err).read().strip()
    kinds = []
ok = seconds < limit and kb < 1_000_000 and not said.startswith("error")
ok = ok and ("pdf.pageUnreadable" in kinds) == unreadable
print(f"{'ok  ' if ok else 'MISS'} {name}: {seconds:.2f} s, {kb / 1024:.0f} MB peak (limit {limit:.0f} s, 1 GB) | {said}")
PY
)
  echo "$result"
  [[ $result == ok* ]] || failed=1
  # Cancelled at several moments; the slowest stop counts.
  slowest=0
  for delay in 20 100 300 1000; do
    line=$("$cancel" plain.pdf "$file" "$delay")
    slowest=$(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); s=r["stopSeconds"] if r["outcome"]=="cancelled" else 0; print(max(float(sys.argv[2]), s))' "$line" "$slowest")
  done
  echo "     cancelled: slowest stop ${slowest} s"
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 1 else 1)' "$slowest" || { echo "     MISS: cancel took ${slowest} s"; failed=1; }
done

echo "== sparse 1 GiB files"
python3 - <<'PY'
import os
with open("plain.pdf", "rb") as f:
    head = f.read()
for name, mark in (("sparse-a.pdf", b"a"), ("sparse-b.pdf", b"b")):
    with open(name, "wb") as f:
        f.write(head + b"%" + mark + b"\n")
        f.truncate(1 << 30)
with open("sparse.txt", "wb") as f:
    f.write(b"Some text.\n")
    f.truncate(1 << 30)
PY
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("small.docx", "w") as z:
    z.writestr("word/document.xml", '<w:document xmlns:w="x"><w:body><w:p><w:r><w:t>Some text.</w:t></w:r></w:p></w:body></w:document>')
PY
for pair in "sparse-a.pdf sparse-b.pdf" "small.docx sparse.txt"; do
  set -- $pair
  /usr/bin/time -f "%e %M" -o time.txt "$bench" "$1" "$2" >out.json 2>err.txt || true
  read -r seconds kb < <(tail -n 1 time.txt)
  said=$(python3 -c 'import json,sys
try: print(json.load(open("out.json"))["headline"])
except Exception: print(open("err.txt").read().strip().splitlines()[-1])')
  ok=MISS
  python3 -c 'import sys; sys.exit(0 if int(sys.argv[1]) < 1_500_000 else 1)' "$kb" && ok="ok  "
  echo "$ok $1 against $2: $seconds s, $((kb / 1024)) MB peak | $said"
  [ "$ok" = "ok  " ] || failed=1
done
# A sparse 1 GiB file of zeros named .pdf: poppler rebuilds its cross-reference table by scanning
# every byte and cannot be interrupted; the reader's opening limit (30 s) ends it, and Cancel at once.
python3 -c 'import sys; f = open(sys.argv[1], "wb"); f.truncate(1 << 30)' zeros.pdf
/usr/bin/time -f "%e %M" -o time.txt "$bench" plain.pdf zeros.pdf >out.json 2>err.txt || true
read -r seconds kb < <(tail -n 1 time.txt)
ok=MISS
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 35 else 1)' "$seconds" && grep -q "zeros.pdf" err.txt && ok="ok  "
echo "$ok plain.pdf against 1 GiB of zeros: $seconds s, $((kb / 1024)) MB peak | $(tail -n 1 err.txt)"
[ "$ok" = "ok  " ] || failed=1
slowest=0
for delay in 20 300 1000 5000; do
  line=$("$cancel" plain.pdf zeros.pdf "$delay")
  slowest=$(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); s=r["stopSeconds"] if r["outcome"]=="cancelled" else 0; print(max(float(sys.argv[2]), s))' "$line" "$slowest")
done
echo "     cancelled: slowest stop ${slowest} s"
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 1 else 1)' "$slowest" || { echo "     MISS: cancel took ${slowest} s"; failed=1; }
rm -f sparse-a.pdf sparse-b.pdf sparse.txt zeros.pdf
exit $failed
