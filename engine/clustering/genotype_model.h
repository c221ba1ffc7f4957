#pragma once
// Recoding of the genotype array: the allele lists per locus that map a raw
// allele value to its dense index, and J, the allele count of every locus.

#include "io/genotype_array.h"

// Recoding: AlleleValues[l] becomes the ascending distinct non-negative values
// of locus l, J is rebuilt with their counts. Returns the largest allele count
// (the maximum of J, 0 when L is 0).
int RecodeAlleles(const GenotypeArray &X, int N, int A, int L, Vctr2DInt &AlleleValues, Vctr1DInt &J);

// Allele index of raw value x at locus l: -1 when x is missing (negative),
// otherwise its position in AlleleValues[l] by a linear scan (-1 if absent).
int AlleleIndex(const Vctr2DInt &AlleleValues, int l, int32_t x);
