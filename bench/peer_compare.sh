#!/usr/bin/env bash
# The engine and the R peer adegenet::snapclust side by side on the real data
# sets, through the shared benchmark driver that lives outside the
# repository (../shared/bench beside the checkout, or --shared DIR): whole
# processes at I = 1000 on each set's known number of groups, once with one
# thread and once with two. The driver prints its table with the ratios
# snapclust wall / engine wall and both ARIs. Nothing runs when the shared
# folder is absent.
#
# Usage: bench/peer_compare.sh [--shared DIR] [--sets eHGDP,microbov,...]
#          [--reps R] [--engine PATH] [--results DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

SHARED=../shared/bench
SETS=real
REPS=1
ENGINE=""
RESULTS=""
while [ $# -gt 0 ]; do
  case $1 in
    --shared) SHARED=$2; shift 2 ;;
    --sets) SETS=$2; shift 2 ;;
    --reps) REPS=$2; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    --results) RESULTS=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done

if [ ! -x "$SHARED/run_bench.sh" ]; then
  echo "No shared benchmark at $SHARED (run_bench.sh): nothing to compare with."
  exit 0
fi
if [ -z "$ENGINE" ]; then
  scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null
  ENGINE=build-bench/bin/kelmara
fi
ENGINE=$(realpath "$ENGINE")
RESULTS=${RESULTS:-$(mktemp -d)}
mkdir -p "$RESULTS"

# The driver starts the engine by path with its own options; a one-line
# wrapper adds -t2.
TWO="$RESULTS/kelmara-t2"
printf '#!/bin/sh\nexec "%s" -t2 "$@"\n' "$ENGINE" >"$TWO"
chmod +x "$TWO"

for engine in "$ENGINE" "$TWO"; do
  label=$([ "$engine" = "$TWO" ] && echo "-t2" || echo "-t1")
  echo "== engine $label against snapclust (results in $RESULTS/$label)"
  "$SHARED/run_bench.sh" "$engine" --sets "$SETS" --k-offsets 0 --iters 1000 --reps "$REPS" \
    --results "$RESULTS/$label"
done
