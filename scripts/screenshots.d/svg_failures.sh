# Failure screens of drawings that cannot be drawn: one whose drawing program stops without
# finishing it (text spaced beyond what librsvg lays out), and one whose entities would add more
# text than the file holds. Sourced by scripts/screenshots.sh once per language.

if [ ! -d "$WORK/svg-failures" ]; then
  mkdir -p "$WORK/svg-failures"
  python3 - "$WORK/svg-failures" <<'PY'
import os, sys
root = sys.argv[1]
spaced = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#%s"/>'
          '<text x="4" y="40" font-size="1e8" letter-spacing="1e30">A</text></svg>\n')
open(os.path.join(root, "spaced-before.svg"), "w").write(spaced % "ffffff")
open(os.path.join(root, "spaced-after.svg"), "w").write(spaced % "eeeeee")
entity = ('<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e "' + "x" * 4000 + '">]>'
          '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><desc>' + "&e;" * 25000 +
          '</desc><rect width="64" height="64" fill="#%s"/></svg>\n')
open(os.path.join(root, "entities-before.svg"), "w").write(entity % "ffffff")
open(os.path.join(root, "entities-after.svg"), "w").write(entity % "eeeeee")
PY
fi
shot "$lang-svg-program-stopped" 8 "$WORK/svg-failures/spaced-before.svg" "$WORK/svg-failures/spaced-after.svg"
shot "$lang-svg-entities" 6 "$WORK/svg-failures/entities-before.svg" "$WORK/svg-failures/entities-after.svg"
