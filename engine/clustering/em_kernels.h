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

// Packed genotypes: rows of two bits per genotype (locus l in bits 2 (l % 4)
// of byte l / 4). A kernel takes the loci [begin, end) of one row and, per
// locus of that tile and genotype code g, its rows at [(l - begin) * 4 + g].

// One M-step addition of a genotype code: counts[row][k] += copies * p[k].
// A code has one entry per copy (at most); alleles the genotype does not
// carry, or fewer alleles than copies, take entries of copies 0, whose
// addition of +0 changes no count: so every genotype makes the same
// additions, with no branch on it, and only allele rows are counted.
struct PackedEntry {
    uint32_t row;
    double copies;
};

struct PackedKernels {
    // E-step, into the first K columns of s and lowest: for each locus in
    // order s[k] += table[row * K + k] and lowest[k] = min(lowest[k], that
    // entry), the table's rows being K doubles long (no padding).
    void (*addRows)(const uint8_t *genotypes, size_t begin, size_t end, const uint32_t *rows, const double *table,
                    double *s, double *lowest, int K);
    // addRows for two individuals at once.
    void (*addRowsTwo)(const uint8_t *genotypesA, const uint8_t *genotypesB, size_t begin, size_t end,
                       const uint32_t *rows, const double *table, double *sA, double *sB, double *lowestA,
                       double *lowestB, int K);
    // M-step, into counts rows of `columns` doubles: for each locus in order
    // the `perCode` entries of its genotype's code (entries[((l - begin) * 4
    // + g) * perCode + e]).
    using AddCountsFn = void (*)(const uint8_t *genotypes, size_t begin, size_t end, const PackedEntry *entries,
                                 int perCode, const double *p, double *counts, int columns);
    AddCountsFn addCounts;
};

// The packed kernels for K clusters, counts rows of `columns` doubles and
// `perCode` M-step entries per genotype code; K up to 16, widths up to 8 *
// kLanes and one or two entries are unrolled at compile time.
PackedKernels PackedKernelsFor(int K, int columns, int perCode);

// The kernels for rows of `columns` doubles (a multiple of kLanes); widths up
// to 8 * kLanes are unrolled at compile time.
template <class Index>
TableKernels<Index> KernelsForColumns(int columns);
AddCopyCountsKernel CopyCountsKernelForColumns(int columns);

extern template TableKernels<uint8_t> KernelsForColumns<uint8_t>(int columns);
extern template TableKernels<uint32_t> KernelsForColumns<uint32_t>(int columns);
