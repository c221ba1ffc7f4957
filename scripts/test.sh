#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole
# suite on the release build, then the engine's tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer so memory faults fail, then
# a minute of fuzzing the readers, and last the Debian package.
# The tests of sweeps submitted to Slurm start a single-node cluster of
# their own (scripts/slurm-test-cluster.sh run, as root) and stop it however
# they end; they are skipped, saying why, where that cluster cannot start.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 900 -j2)

scripts/build.sh build-asan -DKELMARA_SANITIZE=ON -DKELMARA_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 1800 -j2)

# The readers under libFuzzer (clang, ASan + UBSan): a minute for the three.
scripts/fuzz.sh 60

# The Debian package built from the install rules and checked by lintian.
scripts/package.sh

echo "All tests passed."
