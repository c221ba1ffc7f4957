#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole
# suite on the release build, then the engine's tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer so memory faults fail, then
# a minute of fuzzing the data file reader.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 900 -j2)

scripts/build.sh build-asan -DKELMARA_SANITIZE=ON -DKELMARA_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 1800 -j2)

# The data file reader under libFuzzer (clang, ASan + UBSan) for a minute.
scripts/fuzz.sh 60

echo "All tests passed."
