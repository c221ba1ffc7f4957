#!/usr/bin/env bash
# Builds kelmara in Release in build-bench/ and runs every benchmark listed
# below, printing their figures (times, speeds, peak memory).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null

BENCHES=(
  bench_genotype_file
  bench_hclustering
  bench_em
  bench_run
  bench_charts
)

for bench in "${BENCHES[@]}"; do
  echo "== $bench"
  "build-bench/bin/$bench"
done
