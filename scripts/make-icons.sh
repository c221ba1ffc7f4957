#!/usr/bin/env bash
# Repaints the shell's toolbar and menu images and its program icon into
# shell/images/. Usage: scripts/make-icons.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -f "$BUILD_DIR/build.ninja" ] || scripts/build.sh "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target paint_icons
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/paint_icons" shell/images
ls shell/images
