#!/usr/bin/env bash
# The start search (--starts) against the R peer adegenet::snapclust, through
# the shared benchmark driver that lives outside the repository
# (../shared/bench beside the checkout, or --shared DIR): whole processes at
# I = 1000 on each set's known number of groups. The driver runs the engine
# with --starts N (and the peer) and, separately, the engine without it; every
# run's hard partition is scored by the driver's partition-ll, the mixture
# log-likelihood the driver gives the peer's partition (LLmix). Prints one
# table: that score, the ARI against the known groups and the wall time of
# each program. Nothing runs when the shared folder is absent.
#
# Usage: bench/start_search_compare.sh [--shared DIR] [--sets eHGDP,microbov,...]
#          [--data-dir DIR] [--reps R] [--starts N] [--threads T] [--engine PATH]
#          [--results DIR]
# --data-dir takes the sets from another folder of NAME.json/.str/.labels
# triples (made as the driver's own), for example haploid sets.
set -euo pipefail
cd "$(dirname "$0")/.."

SHARED=../shared/bench
SETS=eHGDP,microbov,dapcIllus_a,dapcIllus_d
DATA_DIR=""
REPS=3
STARTS=20
THREADS=1
ENGINE=""
RESULTS=""
while [ $# -gt 0 ]; do
  case $1 in
    --shared) SHARED=$2; shift 2 ;;
    --sets) SETS=$2; shift 2 ;;
    --data-dir) DATA_DIR=$2; shift 2 ;;
    --reps) REPS=$2; shift 2 ;;
    --starts) STARTS=$2; shift 2 ;;
    --threads) THREADS=$2; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    --results) RESULTS=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done

if [ ! -x "$SHARED/run_bench.sh" ]; then
  echo "No shared benchmark at $SHARED (run_bench.sh): nothing to compare with."
  exit 0
fi
SHARED=$(realpath "$SHARED")
DATA_DIR=$(realpath "${DATA_DIR:-$SHARED/data}")
if [ -z "$ENGINE" ]; then
  scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF >/dev/null
  ENGINE=build-bench/bin/kelmara
fi
ENGINE=$(realpath "$ENGINE")
RESULTS=$(realpath -m "${RESULTS:-$(mktemp -d)}")
mkdir -p "$RESULTS"

# The driver starts the engine by path with its own options and removes the
# run's folder afterwards: a wrapper adds the options and links the text
# results and the record into the results folder once the engine has ended.
wrapper() {
  local file=$1 options=$2 keep=$3
  mkdir -p "$keep"
  cat >"$file" <<EOF
#!/bin/sh
"$ENGINE" "\$@" $options
status=\$?
for a in "\$@"; do
  case \$a in -o*) out=\${a#-o} ;; -F*) data=\${a#-F} ;; esac
done
run="$keep/\$(date +%s%N)"
mkdir -p "\$run"
ln "\$out/\${data}TR.txt" "\$out/\${data}Run.txt" "\$run/" 2>/dev/null || cp "\$out/\${data}TR.txt" "\$out/\${data}Run.txt" "\$run/"
echo "\$data" >"\$run/data"
exit \$status
EOF
  chmod +x "$file"
}
SEARCH="$RESULTS/kelmara-starts"
PLAIN="$RESULTS/kelmara-plain"
wrapper "$SEARCH" "--starts $STARTS -t$THREADS" "$RESULTS/runs-starts"
wrapper "$PLAIN" "-t$THREADS" "$RESULTS/runs-plain"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== kelmara --starts $STARTS -t$THREADS and snapclust (results in $RESULTS/starts)"
"$SHARED/run_bench.sh" "$SEARCH" --data-dir "$DATA_DIR" --sets "$SETS" --k-offsets 0 --iters 1000 \
  --reps "$REPS" --results "$RESULTS/starts"
echo "== kelmara without a search (results in $RESULTS/plain)"
"$SHARED/run_bench.sh" "$PLAIN" --data-dir "$DATA_DIR" --sets "$SETS" --k-offsets 0 --iters 1000 \
  --reps "$REPS" --no-snapclust --results "$RESULTS/plain"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$SHARED" "$DATA_DIR" "$RESULTS" "$STARTS" "$THREADS" <<'EOF'
import json, os, statistics, sys
shared, data_dir, results, starts, threads = sys.argv[1:6]
sys.path.insert(0, shared)
import score

def runs(label):
    out = {}
    with open(os.path.join(results, label, "runs.jsonl")) as f:
        for line in f:
            r = json.loads(line)
            out.setdefault((r["set"], r["tool"]), []).append(r)
    return out

def partition_scores(folder):
    found = {}
    for run in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, run, "data")).read().strip()
        name = data[:-4] if data.endswith(".str") else data
        meta = json.load(open(os.path.join(data_dir, name + ".json")))
        X = score.read_structure(os.path.join(data_dir, meta["file"]), meta["N"], meta["A"], meta["L"],
                                 meta.get("r", 0), meta.get("c", 0))
        memberships = score.parse_tr(os.path.join(folder, run, data + "TR.txt"))
        found.setdefault(name, []).append(score.mixture_loglik(X, score.hard_labels(memberships), len(memberships[0])))
    return found

def span(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    return format(lo, fmt) if format(lo, fmt) == format(hi, fmt) else format(lo, fmt) + " to " + format(hi, fmt)

searched, plain = runs("starts"), runs("plain")
ll_search = partition_scores(os.path.join(results, "runs-starts"))
ll_plain = partition_scores(os.path.join(results, "runs-plain"))
print()
print("| set | K | LL kelmara | LL kelmara --starts %s -t%s | LLmix peer | ARI kelmara | ARI --starts | ARI peer "
      "| s kelmara | s --starts | s peer | peer / --starts |" % (starts, threads))
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
for (name, tool), recs in searched.items():
    if tool != "engine":
        continue
    peer = searched.get((name, "snapclust-ward"), [])
    base = plain.get((name, "engine"), [])
    wall = statistics.median(r["wall_s"] for r in recs)
    peer_wall = statistics.median(r["wall_s"] for r in peer) if peer else None
    print("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        name, recs[0]["K"], span(ll_plain.get(name, []), ",.1f"), span(ll_search.get(name, []), ",.1f"),
        span([r.get("ll_mixture") for r in peer], ",.1f"),
        span([r.get("ari") for r in base], ".3f"), span([r.get("ari") for r in recs], ".3f"),
        span([r.get("ari") for r in peer], ".3f"),
        span([r["wall_s"] for r in base], ".2f"), span([r["wall_s"] for r in recs], ".2f"),
        span([r["wall_s"] for r in peer], ".2f"),
        "%.1f" % (peer_wall / wall) if peer_wall else "-"))
print()
print("LL: the mixture log-likelihood of each run's hard partition (score.py partition-ll; for the peer the")
print("driver's LLmix), the range over the runs; times are wall seconds of whole processes, the ratio of medians.")
EOF
