#!/usr/bin/env bash
# Makes a project from examples/example.txt, runs replicates for K = 1 to 5
# through the New Run(s) dialog and grabs the Runs, Choose K and Bar Plot
# windows into docs/screenshots/ under a virtual X server. The engine of the
# same build is found on the search path.
# Usage: scripts/study-screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -f "$BUILD_DIR/build.ninja" ] || scripts/build.sh "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target kelmara study_screenshot
BUILD_BIN="$(cd "$BUILD_DIR/bin" && pwd)"
WORK="$(mktemp -d /tmp/kelmara-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
PATH="$BUILD_BIN:$PATH" xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/study_screenshot" \
  examples/example.txt "$WORK" docs/screenshots
