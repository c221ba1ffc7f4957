#!/usr/bin/env bash
# The cost of the cross-validation error in a study: the same sweep (K = 1..8
# x 5 runs by default) by `kelmara-study run` without and with `--cv 5`, one
# run at a time; goal: with it at most 3 x the CPU time without it. Prints
# the CPU time (user + sys of every engine run) and wall time of each sweep,
# their ratio, the engines' own figures from the run records (the fit's
# elapsed_s and the cross-validation's cv_elapsed_s), the load averages, and
# what each criterion picks in the summary with CV.
#
# Usage: bench/study_cv_bench.sh BUILD_DIR [DATA N A L]
#   BUILD_DIR  a Release build holding bin/kelmara and bin/kelmara-study
#   DATA       a data file in the Structure layout without extra rows or
#              columns, with its N, A and L (the eHGDP set: 1350 2 678).
#              Without it, a set of that size is simulated with `kelmara -Do`.
# KELMARA_BENCH_K (1-8), KELMARA_BENCH_RUNS (5) and KELMARA_BENCH_FOLDS (5)
# make the sweep smaller or the folds other.
set -euo pipefail

if [ $# -ne 1 ] && [ $# -ne 5 ]; then
  sed -n '2,17p' "$0" >&2
  exit 1
fi
BUILD_DIR=$(cd "$1" && pwd)
STUDY="$BUILD_DIR/bin/kelmara-study"
ENGINE="$BUILD_DIR/bin/kelmara"
for program in "$STUDY" "$ENGINE" /usr/bin/time; do
  [ -x "$program" ] || { echo "no $program: build first (or install time)" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelmara-cv-bench-XXXXXX")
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

KS=${KELMARA_BENCH_K:-1-8}
RUNS=${KELMARA_BENCH_RUNS:-5}
FOLDS=${KELMARA_BENCH_FOLDS:-5}
SEED=20240301
echo "sweep: K = $KS x $RUNS runs, 1000 iterations, one run at a time, base seed $SEED"
echo "machine: $(nproc) cores usable; load averages before: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A CPU WALL
for variant in plain cv; do
  extra=()
  [ "$variant" = cv ] && extra=(--cv "$FOLDS")
  # time counts the children the study tool waited for: every engine run.
  /usr/bin/time -f '%U %S %e' -o "$WORK/$variant.time" \
    "$STUDY" run "$DATA" -N$N -A$A -L$L -r0 -c0 -K$KS --runs $RUNS --parallel 1 --seed $SEED "${extra[@]}" \
    --out "$WORK/$variant" >"$WORK/$variant.out" 2>"$WORK/$variant.log" || { cat "$WORK/$variant.log" >&2; exit 1; }
  read -r user sys wall <"$WORK/$variant.time"
  CPU[$variant]=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  WALL[$variant]=$wall
  # The engines' own clocks: the fit, and the cross-validation after it.
  cat "$WORK/$variant"/K*_R*/*Run.txt | awk -F' = ' -v name="$variant" '
    $1 == "elapsed_s" { fit += $2 } $1 == "cv_elapsed_s" { cv += $2 }
    END { printf "%s: fits %.1f s, cross-validation %.1f s (run records)\n", name, fit, cv }'
  printf '%s: CPU %.1f s (user + sys), wall %.1f s; load averages after: %s\n' "$variant" "${CPU[$variant]}" \
    "$wall" "$(cut -d' ' -f1-3 /proc/loadavg)"
done

RATIO=$(awk -v a="${CPU[plain]}" -v b="${CPU[cv]}" 'BEGIN { print b / a }')
VERDICT=$(awk -v r="$RATIO" 'BEGIN { print (r <= 3) ? "met" : "missed" }')
printf 'CPU ratio with --cv %s / without: %.2f (goal <= 3: %s)\n' "$FOLDS" "$RATIO" "$VERDICT"
printf 'wall ratio: %.2f\n' "$(awk -v a="${WALL[plain]}" -v b="${WALL[cv]}" 'BEGIN { print b / a }')"

# Cross-validation leaves the fit alone: the same seeds give the same TR.txt.
same=yes
for folder in "$WORK"/plain/K*_R*; do
  name=$(basename "$folder")
  for file in "$folder"/*TR.txt; do
    cmp -s "$file" "$WORK/cv/$name/$(basename "$file")" || same=no
  done
done
echo "TR.txt identical with and without --cv: $same"
echo "picks (with --cv):"
grep -E '^[a-z_]+: K = ' "$WORK/cv.out" || true
cut -f1,2,4,5,9,14,15,16,17,18,19,25 "$WORK/cv/summary.tsv"
