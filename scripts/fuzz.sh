#!/usr/bin/env bash
# Fuzzes the genotype file reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a number of seconds, starting from the seed
# corpus in tests/fuzz/corpus/genotype_reader. New inputs go to the build
# tree, never into the repository; an input that fails is saved as
# build-fuzz/artifacts/crash-* (or leak-*, timeout-*) and the script exits
# non-zero. Reproduce one with: build-fuzz/bin/genotype_reader_fuzz FILE
# Usage: scripts/fuzz.sh [seconds, default 60] [build-dir, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD_DIR="${2:-build-fuzz}"

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELMARA_FUZZ=ON -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target genotype_reader_fuzz

mkdir -p "$BUILD_DIR/corpus" "$BUILD_DIR/artifacts"
"$BUILD_DIR/bin/genotype_reader_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/" \
  "$BUILD_DIR/corpus" tests/fuzz/corpus/genotype_reader
