#!/usr/bin/env bash
# Haploid data sets for bench/start_search_compare.sh (--data-dir): made from
# the shared driver's real sets by taking one copy of every individual at
# every locus (drawn at random, seed 29: a pseudo-haploid call), and one
# simulated by the engine with weakly separated groups. Each set is the
# driver's triple NAME.json, NAME.str, NAME.labels in OUT.
#
#   hapHGDP      eHGDP, 125 loci drawn at random, 1,350 x 1 x 125, K = 7 (regions)
#   hapHGDPall   eHGDP, every locus, 1,350 x 1 x 678, K = 7
#   hapMicrobov  microbov, 704 x 1 x 30, K = 15 (breeds)
#   hapSim       kelmara -Do -N1903 -A1 -L20 -K6 -j6 -s7, K = 6 (the simulated groups)
#
# Usage: bench/haploid_sets.sh OUT [--shared DIR] [--engine PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=${1:?usage: bench/haploid_sets.sh OUT [--shared DIR] [--engine PATH]}
shift
SHARED=../shared/bench
ENGINE=build/bin/kelmara
while [ $# -gt 0 ]; do
  case $1 in
    --shared) SHARED=$2; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 1 ;;
  esac
done
if [ ! -f "$SHARED/data/eHGDP.json" ]; then
  echo "No shared benchmark data at $SHARED/data: nothing to make."
  exit 0
fi
mkdir -p "$OUT"

/usr/bin/python3 - "$SHARED/data" "$OUT" <<'EOF'
import json, os, random, sys
source, out = sys.argv[1:3]

def read(meta):
    with open(os.path.join(source, meta["file"])) as f:
        for _ in range(meta.get("r", 0)):
            f.readline()
        fields = f.read().split()
    N, A, L, c = meta["N"], meta["A"], meta["L"], meta.get("c", 0)
    rows, at = [], 0
    for _ in range(N):
        copies = []
        for _ in range(A):
            at += c
            copies.append(fields[at:at + L])
            at += L
        rows.append(copies)
    return rows

for origin, name, loci in (("eHGDP", "hapHGDP", 125), ("eHGDP", "hapHGDPall", None), ("microbov", "hapMicrobov", None)):
    meta = json.load(open(os.path.join(source, origin + ".json")))
    rows = read(meta)
    rng = random.Random(29)
    kept = sorted(rng.sample(range(meta["L"]), loci)) if loci else list(range(meta["L"]))
    with open(os.path.join(out, name + ".str"), "w") as f:
        for copies in rows:
            f.write("".join(copies[rng.randrange(meta["A"])][l] + "\t" for l in kept) + "\n")
    with open(os.path.join(source, meta["labels_file"])) as f, open(os.path.join(out, name + ".labels"), "w") as g:
        g.write(f.read())
    json.dump({"name": name, "file": name + ".str", "labels_file": name + ".labels", "N": meta["N"], "A": 1,
               "L": len(kept), "missing": -9, "r": 0, "c": 0, "K_true": meta["K_true"],
               "truth": "%s, one copy drawn at random per individual and locus (seed 29)" % meta["truth"],
               "engine_args": "-Dl -F%s.str -N%d -A1 -L%d -r0 -c0" % (name, meta["N"], len(kept))},
              open(os.path.join(out, name + ".json"), "w"), indent=1)
EOF

"$ENGINE" -Do -FhapSim.str -N1903 -A1 -L20 -K6 -I1 -j6 -s7 -o"$OUT" >/dev/null
/usr/bin/python3 - "$OUT" <<'EOF'
import json, os, sys
out = sys.argv[1]
lines = open(os.path.join(out, "hapSim.strGroundTruth.txt")).read().split("\n")
K = int(lines[[l.startswith("Number of Clusters: ") for l in lines].index(True)].split(": ")[1])
at = lines.index("Number of Individuals in each Clusters:")
with open(os.path.join(out, "hapSim.labels"), "w") as f:
    for k, n in enumerate(int(v) for v in lines[at + 1:at + 1 + K]):
        f.write("%d\n" % k * n)
json.dump({"name": "hapSim", "file": "hapSim.str", "labels_file": "hapSim.labels", "N": 1903, "A": 1, "L": 20,
           "missing": -9, "r": 0, "c": 0, "K_true": K, "truth": "kelmara -Do -N1903 -A1 -L20 -K6 -j6 -s7",
           "engine_args": "-Dl -FhapSim.str -N1903 -A1 -L20 -r0 -c0"}, open(os.path.join(out, "hapSim.json"), "w"), indent=1)
EOF
echo "Made hapHGDP, hapHGDPall, hapMicrobov and hapSim in $OUT"
