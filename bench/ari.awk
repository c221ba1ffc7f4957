# Adjusted Rand index of the hard assignment in a TR.txt against known
# groups: awk -v truthfile=TRUTH -f bench/ari.awk TR.txt, where TRUTH is a
# .labels file (one group per individual) or a simulation's GroundTruth.txt
# (individuals in blocks by cluster). Prints the index with three decimals.
BEGIN {
  if (truthfile ~ /GroundTruth\.txt$/) {
    while ((getline line < truthfile) > 0) {
      if (line ~ /^Number of Individuals in each Clusters:/) { sizes = 1; continue }
      if (sizes && line ~ /^[0-9]+$/) { for (j = 0; j < line + 0; j++) truth[n++] = c; c++; continue }
      sizes = 0
    }
  } else {
    while ((getline line < truthfile) > 0) truth[n++] = line
  }
}
FNR <= 2 { next }
NF == 0 { exit }
{ best = 2; for (f = 3; f <= NF; f++) if ($f + 0 > $best + 0) best = f; predicted[m++] = best }
function pairs(x) { return x * (x - 1) / 2 }
END {
  for (i = 0; i < m; i++) { cell[truth[i] SUBSEP predicted[i]]++; row[truth[i]]++; col[predicted[i]]++ }
  for (k in cell) index_ += pairs(cell[k])
  for (k in row) a += pairs(row[k])
  for (k in col) b += pairs(col[k])
  expected = a * b / pairs(m)
  top = (a + b) / 2
  printf "%.3f\n", (top == expected) ? 1 : (index_ - expected) / (top - expected)
}
