#!/usr/bin/env bash
# Installs what the engine needs, builds the engine alone and runs it on the
# shipped example: simulates and saves a data set from the example settings,
# then analyses the example data file. Results go to examples/out/.
# scripts/test.sh installs and builds the rest (shell, study tool, tests) in
# the same build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --engine
KELMARA_BUILD_TARGETS=kelmara scripts/build.sh build -DKELMARA_BUILD_SHELL=OFF -DBUILD_TESTING=OFF

KELMARA=build/bin/kelmara
OUT=examples/out
mkdir -p "$OUT"

echo "== Simulating a data set (kelmara -Do ...) into $OUT"
"$KELMARA" -Do -Fsimulated.txt -N150 -A2 -L10 -K3 -I1000 -j10 -o"$OUT"
echo "   wrote $OUT/simulated.txt and $OUT/simulated.txtGroundTruth.txt"

echo "== Analysing examples/example.txt (kelmara -Dl ...) into $OUT"
"$KELMARA" -Dl -Fexample.txt -N150 -A2 -L10 -K3 -I1000 -r1 -c2 -iexamples -o"$OUT"
echo "   wrote $OUT/example.txtTR.txt, example.txtAL.txt, example.txtAP.png and example.txtLH.png"
