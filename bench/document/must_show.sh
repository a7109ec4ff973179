#!/usr/bin/env bash
# The document comparison's behaviour on generated pairs, through the measuring harness:
#   PDF (hyphenated lines) vs .docx with the same sentences: only "document.formatBridged", the
#   same-text headline, certain, one reason;  .docx vs .txt with one sentence edited: the bridge,
#   then the text changes, with a text payload;  textless PDF vs .docx without runs: bridge and
#   text-unavailable, no payload, possible;  PDF/PDF, txt/txt and docx/docx go to other comparators;
#   a .docx with only custom/document.xml is read from it;  a .docx that is no ZIP, a bomb, a
#   missing part, broken XML and an entity declaration fail with a clear error naming the file and
#   its side, and no verdict; a
#   100 000-level nesting is read.
#
#   bench/document/must_show.sh DREVALON_BENCH [DATA_DIR]
set -euo pipefail

. "$(dirname "$0")/../../tests/test_support/hang_bound.sh"
bench=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
data=${2:-$(mktemp -d /tmp/drevalon-document-show.XXXXXX)}
python3 "$here/make_fixtures.py" "$data"
cd "$data"

failures=0
check() {  # check NAME A B PYTHON-ASSERTION (r = the harness's JSON, kinds = its change kinds)
  local name=$1 a=$2 b=$3 assertion=$4
  if "$bench" "$a" "$b" 2>/dev/null | python3 -c "
import json, sys
r = json.load(sys.stdin)
kinds = [c['kind'] for c in r['changes']]
ok = $assertion
print(('ok   ' if ok else 'FAIL ') + sys.argv[1] + ': [' + r['comparator'] + '] ' + r['headline'] + ' | ' + ', '.join(kinds))
sys.exit(0 if ok else 1)" "$name"; then :; else failures=$((failures + 1)); fi
}
fails() {  # fails NAME A B EXPECTED-ERROR-FRAGMENT: no verdict, the error named, before the hang bound
  local name=$1 a=$2 b=$3 expected=$4 status=0
  timeout "$hang_bound" "$bench" "$a" "$b" > "out-$name.json" 2> "error-$name.txt" || status=$?
  if [ "$status" -eq 1 ] && grep -qF -- "$expected" "error-$name.txt" && [ ! -s "out-$name.json" ]; then
    echo "ok   $name: $(head -1 "error-$name.txt")"
  else
    echo "FAIL $name: status $status, $(head -1 "error-$name.txt")"; failures=$((failures + 1))
  fi
}

check "same sentences, PDF vs .docx" same.pdf same.docx \
  "r['comparator'] == 'document' and kinds == ['document.formatBridged'] and r['headlineKey'] == 'document.verdict.sameText' and r['confidence'] == 'certain' and len(r['reasoning']) == 1"
check "one sentence edited, .docx vs .txt" letter.docx letter.txt \
  "kinds[0] == 'document.formatBridged' and len(kinds) > 1 and all(k.startswith('text.') for k in kinds[1:]) and r['payload'] == 'text'"
check "no text on either side" scan.pdf empty.docx \
  "kinds == ['document.formatBridged', 'document.textUnavailable'] and r['payload'] is None and r['headlineKey'] == 'document.verdict.textUnavailable' and r['confidence'] == 'possible'"
check "PDF vs PDF" same.pdf other.pdf "r['comparator'] == 'pdf'"
check "txt vs txt" letter.txt notes.txt "r['comparator'] == 'text'"
check ".docx vs .docx" same.docx letter.docx "r['comparator'] == 'archive'"
check "only custom/document.xml" custom.docx custom.txt "kinds == ['document.formatBridged']"
check "100 000-level nesting" deep.docx deep.txt "kinds == ['document.formatBridged']"
fails "not-a-zip" fake.docx same.pdf "is not a ZIP archive"
fails "bomb" bomb.docx same.pdf "larger than the limit for reading it"
fails "bomb-understating-its-size" bomb-lying.docx same.pdf "holds more data than it declares"
fails "missing-part" missing.docx same.pdf "No document part inside the .docx"
fails "broken-xml" broken.docx same.pdf "The document part of the Before file “broken.docx” is not valid XML."
fails "entity-declaration" laughs.docx same.pdf "The document part of the Before file “laughs.docx” declares an XML entity."
ls -l bomb.docx bomb-lying.docx | awk '{print "     (" $9 " is " $5 " bytes and inflates to 2 GiB)"}'

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all document checks passed"
