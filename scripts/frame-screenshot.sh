#!/usr/bin/env bash
# Grabs the main window with an example project open (a data, a text and a
# chart window) into docs/screenshots/mainwindow.png under a virtual X server.
# Needs the engine built first (scripts/build.sh).
# Usage: scripts/frame-screenshot.sh [build-dir of the engine] [tool build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ENGINE_BUILD="${1:-build}"
TOOL_BUILD="${2:-build-frame-screenshot}"
cmake -S scripts/frame-screenshot -B "$TOOL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TOOL_BUILD" --target frame_screenshot
WORK="$(mktemp -d /tmp/kelmara-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" "$TOOL_BUILD/frame_screenshot" \
  "$ENGINE_BUILD/bin/kelmara" examples/example.txt "$WORK" docs/screenshots/mainwindow.png
echo "wrote docs/screenshots/mainwindow.png"
