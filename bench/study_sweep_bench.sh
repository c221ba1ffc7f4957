#!/usr/bin/env bash
# Wall time of a whole study sweep, K = 1..8 x 5 runs, run one at a time and
# two at a time by `kelmara-study run`; goal: two at a time take at most 0.6
# of the time of one at a time. Prints the figures.
#
# Usage: bench/study_sweep_bench.sh BUILD_DIR [DATA N A L]
#   BUILD_DIR  a Release build holding bin/kelmara and bin/kelmara-study
#   DATA       a data file in the Structure layout without extra rows or
#              columns, with its N, A and L (the eHGDP set: 1350 2 678).
#              Without it, a set of that size is simulated with `kelmara -Do`.
set -euo pipefail

if [ $# -ne 1 ] && [ $# -ne 5 ]; then
  sed -n '2,12p' "$0" >&2
  exit 1
fi
BUILD_DIR=$(cd "$1" && pwd)
STUDY="$BUILD_DIR/bin/kelmara-study"
ENGINE="$BUILD_DIR/bin/kelmara"
for program in "$STUDY" "$ENGINE"; do
  [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelmara-study-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [ $# -eq 5 ]; then
  DATA=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  N=$3 A=$4 L=$5
  echo "data: $DATA (N = $N, A = $A, L = $L)"
else
  N=1350 A=2 L=678
  "$ENGINE" -Do -Fsimulated.str -N$N -A$A -L$L -K7 -I1 -j10 -o"$WORK" -s1 >/dev/null
  DATA="$WORK/simulated.str"
  echo "data: simulated with kelmara -Do, 7 clusters, 10 alleles a locus (N = $N, A = $A, L = $L)"
fi

KS=${KELMARA_BENCH_K:-1-8}      # smaller sweeps to try the script out
RUNS=${KELMARA_BENCH_RUNS:-5}
SEED=20240301
echo "sweep: K = $KS x $RUNS runs, 1000 iterations, base seed $SEED"
echo "machine: $(nproc) cores usable; load averages before: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A WALL
for P in 1 2; do
  start=$(date +%s.%N)
  "$STUDY" run "$DATA" -N$N -A$A -L$L -r0 -c0 -K$KS --runs $RUNS --parallel $P --seed $SEED \
    --out "$WORK/parallel$P" 2>"$WORK/parallel$P.log" || { cat "$WORK/parallel$P.log" >&2; exit 1; }
  end=$(date +%s.%N)
  WALL[$P]=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  printf 'parallel %d: wall %.1f s\n' "$P" "${WALL[$P]}"
done

RATIO=$(awk -v a="${WALL[1]}" -v b="${WALL[2]}" 'BEGIN { print b / a }')
VERDICT=$(awk -v r="$RATIO" 'BEGIN { print (r <= 0.6) ? 1 : 0 }')
printf 'ratio parallel 2 / parallel 1: %.3f (goal <= 0.6: %s)\n' "$RATIO" "$([ "$VERDICT" = 1 ] && echo met || echo missed)"

# The same seeds give the same results whatever ran them in parallel.
same=yes
for folder in "$WORK"/parallel1/K*_R*; do
  name=$(basename "$folder")
  for file in "$folder"/*TR.txt; do
    cmp -s "$file" "$WORK/parallel2/$name/$(basename "$file")" || same=no
  done
done
echo "TR.txt identical between the two sweeps: $same"

# What two free cores could give: the serial runs' own times (elapsed_s of
# their records) laid out as the executor lays them out, highest K first, each
# run on the first free of two slots. Far above the measured ratio means the
# machine was busy with other work.
for record in "$WORK"/parallel1/K*_R*/*Run.txt; do
  awk -F' = ' '$1 == "K" { k = $2 } $1 == "elapsed_s" { e = $2 } END { print k, e }' "$record"
done | sort -k1,1nr | awk '
  { total += $2; if (a <= b) a += $2; else b += $2 }
  END { printf "ratio two free cores would give (from the serial runs'"'"' times): %.3f\n", (a > b ? a : b) / total }'

echo "load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "summary (parallel 2):"
cat "$WORK/parallel2/summary.tsv"
