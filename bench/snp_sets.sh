#!/usr/bin/env bash
# SNP data at biobank scale, whole process. Simulated PLINK sets of K = 5
# populations (Balding-Nichols frequencies, Fst 0.05, fixed seeds), written
# by bench_snp_set into the data folder when missing (never kept in the
# repository), and the engine on each: wall time, peak resident memory
# against the size of the .bed, the adjusted Rand index (ARI) of the hard
# assignment against the simulated populations, the iterations computed.
#
# --identity runs the small sets instead, in every format the engine reads
# (the .bed, the VCF plink1.9 makes of it, the same phased, a haploid VCF, a
# Structure file of its first 3,000 loci) with one, two and three threads,
# and checks that every thread count wrote the same TR.txt and AL.txt;
# --record / --expect write or compare their digests (sha256sum's format),
# so that a change can show it left every output as it was.
#
# Usage: bench/snp_sets.sh [--sets a,b,...] [--engine PATH] [--data DIR]
#          [--threads T] [--identity] [--record FILE] [--expect FILE]
#   --sets     among biobank2504 (2,504 x 200,000), biobank20k (20,000 x
#              100,000), biobank100k (100,000 x 50,000), snp500 (500 x 20,000)
#   --threads  for the figures (default 2)
# The sets take 0.1, 0.5 and 1.3 GB of .bed; a run of the largest takes many
# minutes. Run nothing else meanwhile and note the load average printed.
set -euo pipefail
cd "$(dirname "$0")/.."

SETS="biobank2504 biobank20k biobank100k"
ENGINE=""
DATA=build-bench/snp-data
THREADS=2
IDENTITY=0
EXPECT=""
RECORD=""
while [ $# -gt 0 ]; do
  case $1 in
    --sets) SETS=${2//,/ }; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    --data) DATA=$2; shift 2 ;;
    --threads) THREADS=$2; shift 2 ;;
    --identity) IDENTITY=1; shift ;;
    --expect) EXPECT=$(realpath "$2"); shift 2 ;;
    --record) RECORD=$(realpath "$2"); : >"$RECORD"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done

if [ -z "$ENGINE" ]; then
  scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null
  ENGINE=build-bench/bin/kelmara
fi
ENGINE=$(realpath "$ENGINE")
MAKE_SET=$(dirname "$ENGINE")/bench_snp_set
[ -x "$MAKE_SET" ] || { echo "bench_snp_set not found beside $ENGINE" >&2; exit 1; }
mkdir -p "$DATA"
DATA=$(realpath "$DATA")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# name N L seed engine-options (besides -Dl -F -K5 -I1000 -s -t)
CASES="snp500 500 20000 11 -
biobank2504 2504 200000 1 -
biobank20k 20000 100000 2 -
biobank100k 100000 50000 3 -"

make_set() { # name N L seed
  [ -f "$DATA/$1.bed" ] || "$MAKE_SET" "$DATA/$1" "$2" "$3" 5 0.05 "$4" >/dev/null
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# --- identity: every format, every thread count --------------------------------
if [ $IDENTITY -eq 1 ]; then
  command -v plink1.9 >/dev/null || { echo "plink1.9 is needed for the VCF of the identity sets" >&2; exit 1; }
  make_set snp500 500 20000 11
  cd "$DATA"
  [ -f snp500.vcf ] || plink1.9 --bfile snp500 --recode vcf-iid --keep-allele-order --out snp500 >/dev/null
  # Heterozygotes in either phase, drawn with a fixed seed.
  [ -f snp500phased.vcf ] || awk 'BEGIN { srand(3); OFS = "\t" } /^#/ { print; next }
    { for (i = 10; i <= NF; i++) $i = $i == "0/1" ? (rand() < 0.5 ? "0|1" : "1|0") : $i == "0/0" ? "0|0" : "1|1"; print }' \
    snp500.vcf >snp500phased.vcf
  [ -f snp500haploid.vcf ] || awk 'BEGIN { OFS = "\t" } /^#/ { print; next }
    { for (i = 10; i <= NF; i++) $i = substr($i, 1, 1); print }' snp500.vcf >snp500haploid.vcf
  # The Structure layout: two rows per individual, alleles 1 and 2.
  [ -f snp500.str ] || awk 'BEGIN { OFS = " " } /^#/ { next } NR > 0 && n < 3000 {
      n++; for (i = 10; i <= NF; i++) { a[i, n] = substr($i, 1, 1) + 1; b[i, n] = substr($i, 3, 1) + 1 }; last = NF }
    END { for (i = 10; i <= last; i++) { r = ""; s = ""; for (l = 1; l <= n; l++) { r = r a[i, l] " "; s = s b[i, l] " " }
          print r; print s } }' snp500.vcf >snp500.str
  cd - >/dev/null
  echo "kelmara engine on the SNP identity sets, -t1, -t2, -t3; load before: $(load)"
  status=0
  while read -r name args; do
    sums=""
    for t in 1 2 3; do
      rm -rf "${OUT:?}/$name"; mkdir -p "$OUT/$name"
      # shellcheck disable=SC2086
      "$ENGINE" -Dl $args -s5 "-t$t" "-i$DATA" "-o$OUT/$name" >/dev/null
      file=${args%% *}; file=${file#-F}
      sum=$(cd "$OUT/$name" && sha256sum "${file}TR.txt" "${file}AL.txt" | sed "s|  |  $name/|")
      [ -n "$RECORD" ] && [ $t = 1 ] && echo "$sum" >>"$RECORD"
      if [ -n "$EXPECT" ]; then
        while read -r hash path; do
          grep -q "^$hash  $path\$" "$EXPECT" || { echo "differs from $EXPECT: $path (-t$t)" >&2; status=1; }
        done <<<"$sum"
      fi
      sums+="$sum"$'\n'
    done
    distinct=$(printf '%s' "$sums" | awk 'NF { print $1 }' | sort -u | wc -l)
    [ "$distinct" -eq 2 ] && same=yes || { same=NO; status=1; }
    echo "$name: same TR.txt and AL.txt for every -t: $same"
  done <<'EOF'
bed -Fsnp500.bed -K5 -I200
vcf -Fsnp500.vcf -K5 -I200
phased -Fsnp500phased.vcf -K4 -I200 -as
haploid -Fsnp500haploid.vcf -K5 -I200 -aa
structure -Fsnp500.str -N500 -A2 -L3000 -K3 -I200 -p0.01
EOF
  echo "load after: $(load)"
  exit $status
fi

# --- figures ---------------------------------------------------------------------
echo "kelmara engine on simulated SNP sets, whole process, K = 5, -t$THREADS"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
echo "| set | N x L | .bed MB | options | wall s | peak MB | peak / .bed | ARI | iterations computed | load before / after |"
echo "|---|---|---|---|---|---|---|---|---|---|"
while read -r name N L seed options; do
  case " $SETS " in *" $name "*) ;; *) continue ;; esac
  make_set "$name" "$N" "$L" "$seed"
  [ "$options" = - ] && options=""
  before=$(load)
  rm -rf "${OUT:?}/$name"; mkdir -p "$OUT/$name"
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e %M" -o "$OUT/$name.time" "$ENGINE" -Dl "-F$name.bed" -K5 -I1000 -s1 "-t$THREADS" $options \
    "-i$DATA" "-o$OUT/$name" >"$OUT/$name.log" 2>&1 ||
    { echo "run failed: $name" >&2; cat "$OUT/$name.log" >&2; exit 1; }
  read -r wall peak <"$OUT/$name.time"
  bed=$(stat -c %s "$DATA/$name.bed")
  ari=$(awk -v truthfile="$DATA/$name.labels" -f bench/ari.awk "$OUT/$name/$name.bedTR.txt")
  iterations=$(awk -F' = ' '$1 == "iterations_computed" { print $2 }' "$OUT/$name/$name.bedRun.txt")
  awk -v n="$name" -v N="$N" -v L="$L" -v bed="$bed" -v o="${options:--}" -v w="$wall" -v p="$peak" -v a="$ari" \
    -v it="${iterations:--}" -v lb="$before" -v la="$(load)" 'BEGIN {
      printf "| %s | %d x %d | %.1f | %s | %.1f | %.0f | %.2f | %s | %s | %s / %s |\n",
        n, N, L, bed / 1e6, o, w, p * 1024 / 1e6, p * 1024 / bed, a, it, lb, la }'
done <<<"$CASES"
