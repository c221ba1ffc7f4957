#!/usr/bin/env bash
# Configures and builds kelmara (engine, shell, tests, benchmarks) in build/.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# KELMARA_BUILD_TARGETS="a b" builds only those targets (and what they need).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
shift || true
# A compiler cache, where one is installed, makes rebuilds in other checkouts
# cheap; the build does not need it.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Everything is asked for by name, so that a folder configured for the
# engine alone (scripts/example.sh) builds everything again; later arguments
# win over these.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=ON -DBUILD_TESTING=ON \
  "${LAUNCHER[@]}" "$@"
TARGETS=()
for target in ${KELMARA_BUILD_TARGETS:-}; do
  TARGETS+=(--target "$target")
done
cmake --build "$BUILD_DIR" "${TARGETS[@]}"
