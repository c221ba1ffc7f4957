#!/usr/bin/env bash
# The engine on the benchmark data sets, whole process, I = 1000: a table of
# wall times (the minimum of several runs) with one and two threads against
# the speed goals, and whether every thread count wrote the same TR.txt and
# AL.txt. Then the pseudo-count lines: the adjusted Rand index (ARI) of the
# hard assignment against the known groups, with and without -p.
#
# Everything it needs is made here: the simulated sets by the engine itself
# (kelmara -Do with fixed seeds), the real sets exported from the R package
# adegenet (Debian r-cran-adegenet) by bench/export_adegenet_sets.R when R
# and the package are installed, skipped with a note otherwise.
#
# Usage: bench/engine_sets.sh [--reps R] [--threads "1 2"] [--sets a,b,...]
#          [--engine PATH] [--data DIR] [--expect SHA256_FILE]
#          [--record SHA256_FILE] [--no-ari]
#   --sets     among microbov dapcd dapca eHGDP sim500 sim5000s sim5000
#   --expect   lines "<sha256>  <set>/<file>" to compare every run's TR.txt
#              and AL.txt with (sha256sum's own format)
#   --record   writes those lines for the first thread count, to compare
#              later engines with (--expect)
set -euo pipefail
cd "$(dirname "$0")/.."

REPS=3
THREADS="1 2"
SETS="microbov dapcd dapca eHGDP sim500 sim5000s sim5000"
ENGINE=""
DATA=build-bench/bench-data
EXPECT=""
RECORD=""
ARI=1
while [ $# -gt 0 ]; do
  case $1 in
    --reps) REPS=$2; shift 2 ;;
    --threads) THREADS=$2; shift 2 ;;
    --sets) SETS=${2//,/ }; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    --data) DATA=$2; shift 2 ;;
    --expect) EXPECT=$(realpath "$2"); shift 2 ;;
    --record) RECORD=$(realpath "$2"); : >"$RECORD"; shift 2 ;;
    --no-ari) ARI=0; shift ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done

if [ -z "$ENGINE" ]; then
  scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null
  ENGINE=build-bench/bin/kelmara
fi
ENGINE=$(realpath "$ENGINE")
mkdir -p "$DATA"
DATA=$(realpath "$DATA")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# The calendar second 2024-03-01 11:00:00 UTC: a run seeded with it is the
# run a frozen clock at that time gives.
SEED=1709290800

# name file N L K goal1 goal2 (goals in seconds for -t1 and -t2, - for none)
CASES="microbov microbov.str 704 30 15 0.8 -
dapcd dapcIllus_d.str 600 30 24 1.2 -
dapca dapcIllus_a.str 600 30 6 - -
eHGDP eHGDP.str 1350 678 7 6 3.5
sim500 sim500.txt 500 1000 8 5 -
sim5000s sim5000s.txt 5000 200 8 - -
sim5000 sim5000.txt 5000 1000 8 - 40"

# --- data ---------------------------------------------------------------
simulate() { # file N L K
  [ -f "$DATA/$1" ] || "$ENGINE" -Do "-F$1" "-N$2" -A2 "-L$3" "-K$4" -I1 "-s$SEED" "-o$DATA" >/dev/null
}
REAL_NOTE=""
real_sets() {
  [ -f "$DATA/eHGDP.str" ] && return 0
  if command -v Rscript >/dev/null 2>&1 && Rscript -e 'suppressPackageStartupMessages(library(adegenet))' >/dev/null 2>&1; then
    Rscript bench/export_adegenet_sets.R "$DATA"
  else
    REAL_NOTE="real sets skipped: R with the adegenet package (Debian r-cran-adegenet) is not installed"
    return 1
  fi
}
have_real=1
real_sets || have_real=0

# --- timing --------------------------------------------------------------
seconds() { # min wall of REPS runs; leaves the last run's results in $OUT/$tag
  local tag=$1; shift
  local best=""
  for _ in $(seq "$REPS"); do
    rm -rf "${OUT:?}/$tag"; mkdir -p "$OUT/$tag"
    /usr/bin/time -f "%e" -o "$OUT/$tag.time" "$ENGINE" "$@" "-o$OUT/$tag" >"$OUT/$tag.log" 2>&1 ||
      { echo "run failed: $ENGINE $*" >&2; cat "$OUT/$tag.log" >&2; exit 1; }
    local t; t=$(tail -1 "$OUT/$tag.time")
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }')
  done
  echo "$best"
}

echo "kelmara engine, whole process, I = 1000, wall seconds (minimum of $REPS runs)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "$REAL_NOTE" ] && echo "$REAL_NOTE"
echo
header="| set | N x A x L | K |"
rule="|---|---|---|"
for t in $THREADS; do header+=" -t$t s |"; rule+="---|"; done
echo "$header goal | met | same TR/AL for every -t |"
echo "$rule---|---|---|"
mismatch=0
while read -r name file N L K goal1 goal2; do
  case " $SETS " in *" $name "*) ;; *) continue ;; esac
  if [[ $file == sim* ]]; then
    simulate "$file" "$N" "$L" "$K"
  elif [ $have_real -eq 0 ]; then
    continue
  fi
  row="| $name | $N x 2 x $L | $K |"
  declare -A took=()
  sums=""
  for t in $THREADS; do
    took[$t]=$(seconds "$name-t$t" -Dl "-F$file" "-N$N" -A2 "-L$L" "-K$K" -I1000 "-s$SEED" "-t$t" "-i$DATA")
    row+=" ${took[$t]} |"
    sum=$(cd "$OUT/$name-t$t" && sha256sum "${file}TR.txt" "${file}AL.txt" | sed "s|  |  $name/|")
    sums+="$sum"$'\n'
    [ -n "$RECORD" ] && [ "$t" = "${THREADS%% *}" ] && echo "$sum" >>"$RECORD"
    if [ -n "$EXPECT" ]; then
      while read -r hash path; do
        grep -q "^$hash  $path\$" "$EXPECT" || { echo "differs from $EXPECT: $path (-t$t)" >&2; mismatch=1; }
      done <<<"$sum"
    fi
  done
  goal="" met=""
  if [ "$goal1" != - ] && [ -n "${took[1]:-}" ]; then
    goal+="<= $goal1 (-t1) "
    met+=$(awk -v a="${took[1]}" -v g="$goal1" 'BEGIN { print (a + 0 <= g + 0) ? "yes " : "NO " }')
  fi
  if [ "$goal2" != - ] && [ -n "${took[2]:-}" ]; then
    goal+="<= $goal2 (-t2)"
    met+=$(awk -v a="${took[2]}" -v g="$goal2" 'BEGIN { print (a + 0 <= g + 0) ? "yes" : "NO" }')
  fi
  distinct=$(printf '%s' "$sums" | awk 'NF { print $1 }' | sort -u | wc -l)
  same=$([ "$distinct" -eq 2 ] && echo yes || echo NO)
  [ "$same" = yes ] || mismatch=1
  echo "$row ${goal:--} | ${met:--} | $same |"
  unset took
done <<<"$CASES"
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- pseudo-count: ARI against the known groups ----------------------------
# ari TRUTH TR: TRUTH is a .labels file (one group per individual) or a
# simulation's GroundTruth.txt (individuals in blocks by cluster).
ari() {
  awk -v truthfile="$1" -f bench/ari.awk "$2"
}

ari_runs() { # label truth file N L K extra... : ARI over seeds 1..5 (or $SEEDS)
  local label=$1 truth=$2 file=$3 N=$4 L=$5 K=$6; shift 6
  local values="" s
  for s in ${SEEDS:-1 2 3 4 5}; do
    rm -rf "${OUT:?}/ari"; mkdir -p "$OUT/ari"
    "$ENGINE" -Dl "-F$file" "-N$N" -A2 "-L$L" "-K$K" -I1000 "-s$s" -t0 "-i$DATA" "-o$OUT/ari" "$@" >/dev/null
    values+="$(ari "$truth" "$OUT/ari/${file}TR.txt") "
  done
  echo "$label: $values(mean $(echo "$values" | awk '{ for (i = 1; i <= NF; i++) s += $i; printf "%.3f", s / NF }'))"
}

if [ $ARI -eq 1 ]; then
  echo
  echo "Pseudo-count (-p), ARI against the known groups, I = 1000:"
  simulate sim3.txt 500 1000 3
  ari_runs "simulated 500 x 2 x 1000, three groups, K = 3, seeds 1-5, no -p" "$DATA/sim3.txtGroundTruth.txt" sim3.txt 500 1000 3
  ari_runs "same with -p0.001 (goal: 1.000 on every seed)" "$DATA/sim3.txtGroundTruth.txt" sim3.txt 500 1000 3 -p0.001
  if [ $have_real -eq 1 ]; then
    SEEDS="1 2 3" ari_runs "microbov K = 15, seeds 1-3, no -p" "$DATA/microbov.labels" microbov.str 704 30 15
    SEEDS="1 2 3" ari_runs "microbov K = 15, seeds 1-3, -p0.01 (goal: mean >= 0.69; peer snapclust 0.647)" \
      "$DATA/microbov.labels" microbov.str 704 30 15 -p0.01
  fi
fi

if [ $mismatch -ne 0 ]; then
  echo "Some results differ between thread counts or from the expected digests." >&2
  exit 1
fi
