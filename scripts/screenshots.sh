#!/usr/bin/env bash
# Grabs the shell's dialogs and viewer windows into docs/screenshots/ under a
# virtual X server. Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -f "$BUILD_DIR/build.ninja" ] || scripts/build.sh "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target take_screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/take_screenshots" docs/screenshots
