#pragma once
// The mixture log-likelihood of a hard partition: a measure of a fit that
// does not depend on how the fit was computed, so that runs of the engine
// and assignments of other programs compare on one scale. Each cluster's
// allele frequencies are its members' copies of the allele over their typed
// copies, its proportion its members over N, and the score is
//
//   sum over individuals i of ln sum over clusters k of
//       proportion[k] * product over i's typed copies of frequency[k][allele]
//
// with no pseudo-count and no floor: a cluster without one of i's alleles
// adds nothing to i's sum. Every individual's own cluster has all its
// alleles, so the score is finite.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/arrays.h"
#include "io/genotype_array.h"

// Every copy as an index among its locus's alleles, -1 for a missing copy:
// the array's code where the array has codes, packed or not (a value's code
// is its own at a locus), else the value's rank among the locus's distinct
// values. The
// indices of all loci side by side run from 0 to Alleles() - 1, locus l's
// from Offset(l).
class CopyAlleles {
public:
    explicit CopyAlleles(const GenotypeArray &X);
    size_t Offset(int l) const { return offset_[static_cast<size_t>(l)]; }
    size_t Alleles() const { return offset_.back(); }
    // The L indices of copy a of individual i, each plus its locus's offset
    // (or -1), into out.
    void Row(int i, int a, int32_t *out) const;
    // One copy's.
    int32_t Index(int i, int a, int l) const
    {
        if (X_.Wide())
            return WideIndex(l, X_.Raw(i, a)[l]);
        return codeIndex_[offset_[static_cast<size_t>(l)] + Code(i, a, l)];
    }

private:
    int32_t WideIndex(int l, int32_t value) const;
    // The code of a copy in its locus's table, from the codes or the packed
    // genotypes.
    unsigned Code(int i, int a, int l) const
    {
        if (!X_.Packed())
            return X_.Codes(i, a)[l];
        const unsigned g = GenotypeArray::GenotypeAt(X_.Genotypes(i), static_cast<size_t>(l));
        return X_.GenotypeTable(l)[g * static_cast<unsigned>(X_.A()) + static_cast<unsigned>(a)];
    }

    const GenotypeArray &X_;
    std::vector<size_t> offset_;          // L + 1
    std::vector<int32_t> codeIndex_;      // per locus and code: offset + code, or -1 (not wide)
    std::vector<Vctr1DInt> values_;       // per locus its distinct values, ascending (wide)
};

// The cluster of largest membership of a row of K; a tie goes to the lower
// index.
int HardLabel(const double *row, int K);
// Every row's.
Vctr1DInt HardLabels(const Vctr2DDbl &P);

// The score of the partition labels (0 .. K - 1, one per individual of X).
// 0 for an empty array.
double PartitionLogLikelihood(const GenotypeArray &X, const Vctr1DInt &labels, int K);
