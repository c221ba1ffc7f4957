#!/usr/bin/env bash
# Creates a project from examples/example.txt through the New Project dialog,
# runs a batch of three engine runs through the New Run(s) dialog, opens the
# last run's results from the project tree and grabs the main window into
# docs/screenshots/batch.png under a virtual X server. The engine of the same
# build is found on the search path.
# Usage: scripts/batch-screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ -f "$BUILD_DIR/build.ninja" ] || scripts/build.sh "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target kelmara batch_screenshot
BUILD_BIN="$(cd "$BUILD_DIR/bin" && pwd)"
WORK="$(mktemp -d /tmp/kelmara-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
PATH="$BUILD_BIN:$PATH" xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/batch_screenshot" \
  examples/example.txt "$WORK" docs/screenshots/batch.png
echo
echo "wrote docs/screenshots/batch.png"
