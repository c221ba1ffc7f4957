#pragma once
// The EM's hot loops over table rows. A table holds one row per allele (and
// a few spare rows per locus) of `columns` doubles: the clusters, padded to a
// multiple of kLanes. Every kernel adds whole rows lane by lane, so the lanes
// hold different clusters, no sum is reordered or contracted, and the
// baseline and the AVX2 builds of each kernel give the same numbers.

#include <cstddef>
#include <cstdint>

constexpr int kLanes = 4;

// One allele of one individual at one locus with its copy count, for
// ploidies above 2.
struct CopyCount {
    uint32_t row;
    double copies;
};

struct TableKernels {
    // s[k] += table[rows[c]][k] for every c in order.
    void (*addRows)(const uint32_t *rows, size_t count, const double *table, double *s, int columns);
    // addRows for two individuals at once (two independent chains of
    // additions keep the adder busy).
    void (*addRowsTwo)(const uint32_t *rowsA, const uint32_t *rowsB, size_t count, const double *table, double *sA,
                       double *sB, int columns);
    // counts[rows[l]][k] += p[k] for each l: one haploid individual's
    // weights onto its allele rows.
    void (*addHaploid)(const uint32_t *rows, size_t count, const double *p, double *counts, int columns);
    // One diploid individual: second[l] is the row of copy 1 or, when both
    // copies carry the same allele, a spare row at or above firstSpareRow;
    // then twice the weight goes onto the row of copy 0 in one addition (the
    // count n = 2) and the weight once more onto the spare row, which
    // nothing reads. A spare row of its own per locus keeps every addition
    // of an individual on a row of its own, so none waits on the one before.
    void (*addDiploid)(const uint32_t *first, const uint32_t *second, size_t count, uint32_t firstSpareRow,
                       const double *p, double *counts, int columns);
    // counts[e.row][k] += e.copies * p[k] for each entry e.
    void (*addCopyCounts)(const CopyCount *entries, size_t count, const double *p, double *counts, int columns);
};

// The kernels for rows of `columns` doubles (a multiple of kLanes); widths up
// to 8 * kLanes are unrolled at compile time.
TableKernels KernelsForColumns(int columns);
