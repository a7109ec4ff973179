#!/usr/bin/env bash
# Builds the Debian package from a configured build directory, checks its contents, installs it,
# validates its desktop entries, runs the installed program once, and removes the package again.
#   scripts/package-check.sh [BUILD_DIR]      (root, or sudo, for the install)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
out="$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/drevalon_*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/drevalon ./usr/bin/drevalon-preview ./usr/bin/drevalon-thumbnailer \
         ./usr/libexec/drevalon/libdrevalon-report-preview.so \
         ./usr/lib/drevalon/drevalon_av_ffmpeg.so ./usr/lib/drevalon/drevalon_pdf_poppler.so \
         ./usr/lib/drevalon/drevalon_image_codecs.so ./usr/lib/drevalon/drevalon-pdf-worker \
         ./usr/lib/drevalon/drevalon-svg-worker \
         ./usr/share/drevalon/DrevalonKit_DrevalonUI.bundle/de.json \
         ./usr/share/applications/com.drevalon.Drevalon.desktop \
         ./usr/share/mime/packages/drevalon.xml ./usr/share/thumbnailers/drevalon.thumbnailer \
         ./usr/share/kio/servicemenus/drevalon-compare.desktop ./usr/share/nemo/actions/drevalon-compare.nemo_action \
         ./usr/share/icons/hicolor/scalable/apps/com.drevalon.Drevalon.svg \
         ./usr/share/icons/hicolor/48x48/apps/com.drevalon.Drevalon.png \
         ./usr/share/man/man1/drevalon.1.gz ./usr/share/man/man1/drevalon-preview.1.gz \
         ./usr/share/man/man1/drevalon-thumbnailer.1.gz \
         ./usr/share/doc/drevalon/copyright ./usr/share/doc/drevalon/changelog.gz; do
  grep -qF " $f" <<<"$listing" || { echo "package-check: $f is not in $deb" >&2; exit 1; }
done
if grep -qF "drevalon-bench" <<<"$listing"; then echo "package-check: the bench harness is packaged" >&2; exit 1; fi
# The icon lives in the icon theme only, not a second time beside the string bundles.
if grep -qF " ./usr/share/drevalon/icons" <<<"$listing"; then echo "package-check: a second copy of the icons is packaged" >&2; exit 1; fi
# The back-ends are loaded by path: nothing in the package runs ldconfig.
if dpkg-deb -I "$deb" | grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\* +(postinst|postrm) '; then
  echo "package-check: the package has maintainer scripts" >&2; exit 1
fi
# Icon= and the report type's icon name the installed icon.
for entry in com.drevalon.Drevalon.desktop com.drevalon.Drevalon.Preview.desktop; do
  grep -qx 'Icon=com.drevalon.Drevalon' "packaging/$entry" || { echo "package-check: $entry has no icon" >&2; exit 1; }
done
dpkg-deb -f "$deb" Depends

sudo_=""
[ "$(id -u)" -eq 0 ] || sudo_=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo_ apt-get install -y -q --no-install-recommends "./$deb" >/dev/null
trap '$sudo_ dpkg -r drevalon >/dev/null' EXIT
desktop-file-validate /usr/share/applications/com.drevalon.Drevalon.desktop \
                      /usr/share/applications/com.drevalon.Drevalon.Preview.desktop
# Installing takes over no folder and no text file: on a desktop without defaults of its own (a
# fresh home, the system's entries only) none of ours answers for them, and ours answer for reports.
if command -v xdg-mime >/dev/null; then
  fresh=$(mktemp -d)
  default_for() {
    env -i PATH=/usr/bin:/bin HOME="$fresh" XDG_CONFIG_HOME="$fresh/config" XDG_DATA_HOME="$fresh/data" \
      XDG_CONFIG_DIRS="$fresh/etc" XDG_DATA_DIRS=/usr/share xdg-mime query default "$1"
  }
  for type in inode/directory text/plain application/octet-stream; do
    answer=$(default_for "$type")
    case $answer in com.drevalon.*) echo "package-check: $type opens with $answer" >&2; exit 1 ;; esac
    echo "package-check: xdg-mime query default $type: ${answer:-(none)}"
  done
  answer=$(default_for application/x-drevalon-report)
  case $answer in com.drevalon.*) ;; *) echo "package-check: reports open with '$answer'" >&2; exit 1 ;; esac
  rm -rf "$fresh"
fi
set +e
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/drevalon --services only-one 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || { echo "package-check: installed drevalon --services gave $status" >&2; exit 1; }
echo "package-check: $(basename "$deb") ok"
