#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): the Structure layout reader (genotype_reader),
# the VCF/BCF reader (vcf_reader) and the PLINK reader (plink_reader), each
# from its seed corpus in tests/fuzz/corpus/<target>. The seconds are shared
# out evenly among the targets fuzzed, one after the other. New inputs go to
# the build tree (build-fuzz/corpus/<target>), never into the repository; an
# input that fails is saved as build-fuzz/artifacts/<target>/crash-* (or
# leak-*, timeout-*, oom-*) and the script exits non-zero. Reproduce one
# with: build-fuzz/bin/<target>_fuzz FILE
# Usage: scripts/fuzz.sh [seconds in all, default 60] [build-dir, default build-fuzz] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD_DIR="${2:-build-fuzz}"
shift $(( $# < 2 ? $# : 2 ))
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(genotype_reader vcf_reader plink_reader)
fi

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELMARA_FUZZ=ON -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target "${TARGETS[@]/%/_fuzz}"

EACH=$(( SECONDS_TO_RUN / ${#TARGETS[@]} ))
[ "$EACH" -ge 1 ] || EACH=1
for target in "${TARGETS[@]}"; do
  mkdir -p "$BUILD_DIR/corpus/$target" "$BUILD_DIR/artifacts/$target"
  echo "== $target: $EACH s"
  "$BUILD_DIR/bin/${target}_fuzz" -max_total_time="$EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$target/" \
    "$BUILD_DIR/corpus/$target" "tests/fuzz/corpus/$target"
done
