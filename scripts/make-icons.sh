#!/usr/bin/env bash
# Repaints the shell's toolbar and menu images and its program icon into
# shell/images/. Usage: scripts/make-icons.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-shell-tools}"
cmake -S scripts/shell-tools -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target paint_icons
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/paint_icons" shell/images
ls shell/images
