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

// The allele indices (positions in AlleleValues[l]) of one copy's loci, -1
// for a missing copy: per locus a lookup by code, or for a wide array the
// raw value's place in its ascending list.
class AlleleRows {
public:
    AlleleRows(const GenotypeArray &X, const Vctr2DInt &AlleleValues);
    // out: L entries.
    void Row(int i, int a, int32_t *out) const;

private:
    int32_t IndexOf(int l, int32_t x) const;

    const GenotypeArray &X_;
    const Vctr2DInt &values_;
    std::vector<size_t> first_;   // per locus: where its codes start in lookup_
    std::vector<int32_t> lookup_;
};
