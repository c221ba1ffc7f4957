#!/usr/bin/env bash
# Builds kelmara in Release in build-bench/ and runs every benchmark listed
# below, printing their figures (times, speeds, peak memory).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null

BENCHES=(
  bench_genotype_file
  bench_formats
  bench_hclustering
  bench_em
  bench_run
  bench_charts
  bench_align
)

for bench in "${BENCHES[@]}"; do
  echo "== $bench"
  "build-bench/bin/$bench"
done

# The shell's viewers need Qt: their benchmark is built in a folder of its own
# so that the engine benchmarks above stay free of the shell.
echo "== shell_open_bench"
cmake -S . -B build-bench-shell -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench-shell --target shell_open_bench >/dev/null
QT_QPA_PLATFORM=offscreen build-bench-shell/bin/shell_open_bench 2> >(grep -v "XDG_RUNTIME_DIR" >&2)

echo "== barplot_bench"
cmake --build build-bench-shell --target barplot_bench >/dev/null
QT_QPA_PLATFORM=offscreen build-bench-shell/bin/barplot_bench 2> >(grep -v "XDG_RUNTIME_DIR" >&2)
