#!/usr/bin/env bash
# Creates a project from examples/example.txt through the New Project dialog,
# runs a batch of three engine runs through the New Run(s) dialog, opens the
# last run's results from the project tree and grabs the main window into
# docs/screenshots/batch.png under a virtual X server. Needs the engine built
# first (scripts/build.sh); it is found on the search path.
# Usage: scripts/batch-screenshot.sh [build-dir of the engine] [tool build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ENGINE_BUILD="$(cd "${1:-build}" && pwd)"
TOOL_BUILD="${2:-build-frame-screenshot}"
cmake -S scripts/frame-screenshot -B "$TOOL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TOOL_BUILD" --target batch_screenshot
WORK="$(mktemp -d /tmp/kelmara-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
PATH="$ENGINE_BUILD/bin:$PATH" xvfb-run -a -s "-screen 0 1280x1024x24" "$TOOL_BUILD/batch_screenshot" \
  examples/example.txt "$WORK" docs/screenshots/batch.png
echo
echo "wrote docs/screenshots/batch.png"
