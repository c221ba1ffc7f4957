#!/usr/bin/env bash
# Grabs the main window with an example project open (a data, a text and a
# chart window) into docs/screenshots/mainwindow.png under a virtual X server.
# Usage: scripts/frame-screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -f "$BUILD_DIR/build.ninja" ] || scripts/build.sh "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target kelmara frame_screenshot
WORK="$(mktemp -d /tmp/kelmara-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/frame_screenshot" \
  "$BUILD_DIR/bin/kelmara" examples/example.txt "$WORK" docs/screenshots/mainwindow.png
echo "wrote docs/screenshots/mainwindow.png"
