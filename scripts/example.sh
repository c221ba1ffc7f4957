#!/usr/bin/env bash
# Installs what is missing, builds kelmara and runs the engine on the shipped
# example: simulates and saves a data set from the example settings, then
# analyses the example data file. Results go to examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build

KELMARA=build/bin/kelmara
OUT=examples/out
mkdir -p "$OUT"

echo "== Simulating a data set (kelmara -Do ...) into $OUT"
"$KELMARA" -Do -Fsimulated.txt -N150 -A2 -L10 -K3 -I1000 -j10 -o"$OUT"
echo "   wrote $OUT/simulated.txt and $OUT/simulated.txtGroundTruth.txt"

echo "== Analysing examples/example.txt (kelmara -Dl ...) into $OUT"
"$KELMARA" -Dl -Fexample.txt -N150 -A2 -L10 -K3 -I1000 -r1 -c2 -iexamples -o"$OUT"
echo "   wrote $OUT/example.txtTR.txt, example.txtAL.txt, example.txtAP.png and example.txtLH.png"
