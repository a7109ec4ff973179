#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and benchmarks with.
# Idempotent: packages that are already present are skipped. As root it runs apt-get;
# otherwise it prints the command to run.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libicu-dev libssl-dev nlohmann-json3-dev libexpat1-dev zlib1g-dev libsqlite3-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-translations-l10n libgl-dev
  libheif-dev libexiv2-dev liblcms2-dev librsvg2-dev libcairo2-dev librsvg2-bin
  libpoppler-qt6-dev libqpdf-dev
  poppler-utils diffoscope-minimal
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libsystemd-dev libjemalloc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xauth hyperfine sqlite3 sqlite3-tools imagemagick
  zipcmp liburing-dev
  xdotool strace time
  fonts-noto-core fonts-noto-cjk fonts-dejavu-core
  python3-numpy python3-pil
  dpkg-dev desktop-file-utils shared-mime-info libglib2.0-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages; run as root:"
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
