#!/usr/bin/env bash
# Real pictures between two releases of public icon, flag and emoji sets (npm packages, fetched with
# `npm pack` into DATA_DIR, never into the repository): every file of the same name in both
# releases whose bytes differ is compared through two harness builds, BEFORE and AFTER, and the
# verdicts are counted per set: pairs, read as edits by each build. Each pair AFTER still reads as an
# edit is drawn side by side (Before | After | their difference amplified, 4x, over white) into
# DATA_DIR/look/, so that a person can judge by eye whether it changed visibly; so are the first few
# pairs that only BEFORE read as edits. Prints one line per set and one per pair read as an edit; exits 2 when a tool is missing.
# ONLY (e.g. ONLY="flag-icons lucide-static") keeps only the sets of the packages named.
#
#   bench/image/release_pairs.sh BENCH_BEFORE BENCH_AFTER [DATA_DIR]
set -uo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
data=${3:-/tmp/drevalon-image-release-pairs}
for tool in npm python3 /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data/look"
cd "$data" || exit 2

# package, older release, newer release, folder of pictures inside the package
sets=(
  "flag-icons 7.2.3 7.5.0 flags/4x3"
  "flag-icons 7.2.3 7.5.0 flags/1x1"
  "country-flag-icons 1.5.19 1.6.4 3x2"
  "@tabler/icons 3.30.0 3.35.0 icons/outline"
  "@tabler/icons 3.30.0 3.35.0 icons/filled"
  "bootstrap-icons 1.11.3 1.13.1 icons"
  "emoji-datasource-twitter 15.1.2 16.0.0 img/twitter/64"
  "emoji-datasource-google 15.1.2 16.0.0 img/google/64"
  "emoji-datasource-apple 15.1.2 16.0.0 img/apple/64"
  "lucide-static 0.460.0 0.500.0 icons"
  "svg-country-flags 1.2.3 1.2.10 png250px"
  "heroicons 2.0.18 2.1.5 24/outline"
)
# The package's folder for a release: @scope/name@1.0 -> scope_name_1.0.
folder() { echo "$1_$2" | tr '@/' '__' | sed 's/^_//'; }
if [ -n "${ONLY:-}" ]; then
  kept=()
  for set in "${sets[@]}"; do
    read -r package _ <<<"$set"
    [[ " $ONLY " == *" $package "* ]] && kept+=("$set")
  done
  sets=("${kept[@]}")
fi
for set in "${sets[@]}"; do
  read -r package old new _ <<<"$set"
  for version in "$old" "$new"; do
    dir=$(folder "$package" "$version")
    [ -d "$dir/package" ] && continue
    mkdir -p "$dir"
    (cd "$dir" && npm pack --silent "$package@$version" >/dev/null 2>&1 && tar xzf ./*.tgz && rm -f ./*.tgz) ||
      echo "could not fetch $package@$version" >&2
  done
done

SETS=$(printf '%s\n' "${sets[@]}") exec python3 - "$before" "$after" "$data" <<'PY'
import filecmp, json, os, subprocess, sys

before, after, data = sys.argv[1:4]


def folder(package, version):
    return (package + "_" + version).replace("@", "_").replace("/", "_").lstrip("_")


def headline(bench, a, b):
    run = subprocess.run([bench, a, b], capture_output=True, text=True)
    try:
        return json.loads(run.stdout)["headline"]
    except (ValueError, KeyError):
        return "error: " + (run.stderr.strip().splitlines() or ["no output"])[-1]


def look(a, b, name):
    """Before | After | their difference amplified to the full range, side by side, 4x, over white,
    into look/NAME.png."""
    out = os.path.join(data, "look", name + ".png")
    flat = ["-background", "white", "-alpha", "remove", "-alpha", "off"]
    subprocess.run(["/usr/bin/convert", "(", a] + flat + [")", "(", b] + flat + [")",
                    "(", "-clone", "0", "-clone", "1", "-compose", "difference", "-composite", "-auto-level",
                    "-negate", ")", "+append", "-filter", "point", "-resize", "400%", out], capture_output=True)


edit = lambda h: h.startswith("The image content changed")
totals = [0, 0, 0]
for line in os.environ["SETS"].split("\n"):
    if not line.strip():
        continue
    package, old, new, inside = line.split()
    a_dir = os.path.join(data, folder(package, old), "package", inside)
    b_dir = os.path.join(data, folder(package, new), "package", inside)
    if not (os.path.isdir(a_dir) and os.path.isdir(b_dir)):
        print("%s %s: not fetched" % (package, inside))
        continue
    names = sorted(set(os.listdir(a_dir)) & set(os.listdir(b_dir)))
    pairs = [n for n in names if os.path.isfile(os.path.join(a_dir, n)) and
             not filecmp.cmp(os.path.join(a_dir, n), os.path.join(b_dir, n), shallow=False)]
    counts, shown = [0, 0], 0
    for n in pairs:
        a, b = os.path.join(a_dir, n), os.path.join(b_dir, n)
        h = [headline(before, a, b), headline(after, a, b)]
        counts[0] += edit(h[0])
        counts[1] += edit(h[1])
        tag = folder(package, inside) + "-" + os.path.splitext(n)[0]
        if edit(h[1]):
            print("  EDIT  %s %s/%s: %s" % (package, inside, n, h[1]))
            look(a, b, "edit-" + tag)
        elif edit(h[0]) and shown < 5:
            shown += 1
            look(a, b, "was-" + tag)
    print("%-26s %-14s pairs %4d  edits before %4d  after %4d" % (package, inside, len(pairs), counts[0], counts[1]))
    totals = [totals[0] + len(pairs), totals[1] + counts[0], totals[2] + counts[1]]
print("all: pairs %d, edits before %d, after %d; pictures to look at in %s" % (totals[0], totals[1], totals[2],
                                                                              os.path.join(data, "look")))
PY
