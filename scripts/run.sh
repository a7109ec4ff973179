#!/usr/bin/env bash
# Installs what is missing, builds Drevalon (Release) into build-release/ and starts the window.
# Arguments are the items to open: `bash scripts/run.sh BEFORE AFTER` compares them at once.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ]; then
  bash "$ROOT/scripts/install-deps.sh"
elif command -v sudo >/dev/null 2>&1; then
  sudo bash "$ROOT/scripts/install-deps.sh"
else
  bash "$ROOT/scripts/install-deps.sh"
fi
BUILD_DIR=${BUILD_DIR:-$ROOT/build-release}
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDREVALON_BUILD_TESTS=OFF -DDREVALON_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target drevalon
# Paths stay relative to where the command was typed.
exec "$BUILD_DIR/bin/drevalon" "$@"
