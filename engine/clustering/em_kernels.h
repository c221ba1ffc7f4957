#pragma once
// The EM's hot loops over table rows. A table holds, per locus, one row per
// allele, a row for missing copies and a spare row, each of `columns`
// doubles: the clusters, padded to a multiple of kLanes. A copy of an
// individual is the index of its allele's row within its locus (the missing
// row's index for a missing copy), one byte wide where no locus has more
// than 254 alleles. Every kernel adds whole rows lane by lane, so the lanes
// hold different clusters, no sum is reordered or contracted, and the
// baseline and the AVX2 builds of each kernel give the same numbers.

#include <cstddef>
#include <cstdint>

constexpr int kLanes = 4;

// One allele of one individual at one locus with its copy count, for
// ploidies above 2 (row: the table row itself).
struct CopyCount {
    uint32_t row;
    double copies;
};

template <class Index>
struct TableKernels {
    // For each locus l in order: s[k] += table[first[l] + index[l]][k], and
    // lowest[k] = min(lowest[k], that entry).
    void (*addRows)(const uint32_t *first, const Index *index, size_t loci, const double *table, double *s,
                    double *lowest, int columns);
    // addRows for two individuals at once (two independent chains of
    // additions keep the adder busy where one would wait on each sum).
    void (*addRowsTwo)(const uint32_t *first, const Index *indexA, const Index *indexB, size_t loci,
                       const double *table, double *sA, double *sB, double *lowestA, double *lowestB, int columns);
    // counts[first[l] + index[l]][k] += p[k] for each locus: one haploid
    // individual's weights onto its allele rows.
    void (*addHaploid)(const uint32_t *first, const Index *index, size_t loci, const double *p, double *counts,
                       int columns);
    // One diploid individual: second[l] is the index of copy 1 or, when both
    // copies carry the same allele, the locus's spare row (the row before
    // first[l + 1]); then twice the weight goes onto the row of copy 0 in one
    // addition (the count n = 2) and the weight once more onto the spare
    // row, which nothing reads. The spare row keeps every addition of an
    // individual on a row of its own, so none waits on the one before.
    void (*addDiploid)(const uint32_t *first, const Index *index, const Index *second, size_t loci, const double *p,
                       double *counts, int columns);
};

// counts[e.row][k] += e.copies * p[k] for each entry e.
using AddCopyCountsKernel = void (*)(const CopyCount *entries, size_t count, const double *p, double *counts,
                                     int columns);

// The kernels for rows of `columns` doubles (a multiple of kLanes); widths up
// to 8 * kLanes are unrolled at compile time.
template <class Index>
TableKernels<Index> KernelsForColumns(int columns);
AddCopyCountsKernel CopyCountsKernelForColumns(int columns);

extern template TableKernels<uint8_t> KernelsForColumns<uint8_t>(int columns);
extern template TableKernels<uint32_t> KernelsForColumns<uint32_t>(int columns);
