#include "clustering/em_kernels.h"

#include <cstring>

namespace {

// Built for the baseline and for AVX2: the lanes hold different clusters, so
// both builds give the same numbers.
#define KELMARA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

// Vectors pass by reference: the baseline has no registers of this width.
inline void LoadLanes(Lanes &v, const double *p)
{
    std::memcpy(&v, p, sizeof v);
}

inline void StoreLanes(double *p, const Lanes &v)
{
    std::memcpy(p, &v, sizeof v);
}

// Rows of W = B * kLanes columns; B = 0: the width comes at run time.
template <int B>
inline size_t RowStart(uint32_t row, int columns)
{
    return static_cast<size_t>(row) * static_cast<size_t>(B > 0 ? B * kLanes : columns);
}

template <int B>
KELMARA_VECTOR_CLONES void AddRows(const uint32_t *rows, size_t count, const double *table, double *s, int columns)
{
    if constexpr (B > 0) {
        Lanes acc[B], t;
        for (int b = 0; b < B; ++b)
            LoadLanes(acc[b], s + b * kLanes);
        for (size_t c = 0; c < count; ++c) {
            const double *row = table + RowStart<B>(rows[c], columns);
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, row + b * kLanes);
                acc[b] += t;
            }
        }
        for (int b = 0; b < B; ++b)
            StoreLanes(s + b * kLanes, acc[b]);
    } else {
        for (size_t c = 0; c < count; ++c) {
            const double *row = table + RowStart<B>(rows[c], columns);
            for (int k = 0; k < columns; ++k)
                s[k] += row[k];
        }
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddRowsTwo(const uint32_t *rowsA, const uint32_t *rowsB, size_t count, const double *table,
                                      double *sA, double *sB, int columns)
{
    if constexpr (B > 0) {
        Lanes accA[B], accB[B], t;
        for (int b = 0; b < B; ++b) {
            LoadLanes(accA[b], sA + b * kLanes);
            LoadLanes(accB[b], sB + b * kLanes);
        }
        for (size_t c = 0; c < count; ++c) {
            const double *rowA = table + RowStart<B>(rowsA[c], columns);
            const double *rowB = table + RowStart<B>(rowsB[c], columns);
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, rowA + b * kLanes);
                accA[b] += t;
                LoadLanes(t, rowB + b * kLanes);
                accB[b] += t;
            }
        }
        for (int b = 0; b < B; ++b) {
            StoreLanes(sA + b * kLanes, accA[b]);
            StoreLanes(sB + b * kLanes, accB[b]);
        }
    } else {
        AddRows<0>(rowsA, count, table, sA, columns);
        AddRows<0>(rowsB, count, table, sB, columns);
    }
}

// c[k] += copies * p[k] over the columns of one counts row.
template <int B>
inline void AddWeighted(double *__restrict__ c, double copies, const double *__restrict__ p, int columns)
{
    if constexpr (B > 0) {
        Lanes row, weight;
        for (int b = 0; b < B; ++b) {
            LoadLanes(row, c + b * kLanes);
            LoadLanes(weight, p + b * kLanes);
            row += copies * weight;
            StoreLanes(c + b * kLanes, row);
        }
    } else {
        for (int k = 0; k < columns; ++k)
            c[k] += copies * p[k];
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddHaploid(const uint32_t *rows, size_t count, const double *__restrict__ p, double *__restrict__ counts,
                                      int columns)
{
    for (size_t l = 0; l < count; ++l)
        AddWeighted<B>(counts + RowStart<B>(rows[l], columns), 1.0, p, columns);
}

template <int B>
KELMARA_VECTOR_CLONES void AddDiploid(const uint32_t *first, const uint32_t *second, size_t count,
                                      uint32_t firstSpareRow, const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    // Indexed, not branched on: homozygotes come in no predictable order.
    static constexpr double kCopies[2] = {1.0, 2.0};
    for (size_t l = 0; l < count; ++l) {
        AddWeighted<B>(counts + RowStart<B>(first[l], columns), kCopies[second[l] >= firstSpareRow], p, columns);
        AddWeighted<B>(counts + RowStart<B>(second[l], columns), 1.0, p, columns);
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddCopyCounts(const CopyCount *entries, size_t count, const double *__restrict__ p, double *__restrict__ counts,
                                         int columns)
{
    for (size_t e = 0; e < count; ++e)
        AddWeighted<B>(counts + RowStart<B>(entries[e].row, columns), entries[e].copies, p, columns);
}

template <int B>
TableKernels KernelsOfWidth()
{
    return {AddRows<B>, AddRowsTwo<B>, AddHaploid<B>, AddDiploid<B>, AddCopyCounts<B>};
}

}  // namespace

TableKernels KernelsForColumns(int columns)
{
    switch (columns / kLanes) {
    case 1: return KernelsOfWidth<1>();
    case 2: return KernelsOfWidth<2>();
    case 3: return KernelsOfWidth<3>();
    case 4: return KernelsOfWidth<4>();
    case 5: return KernelsOfWidth<5>();
    case 6: return KernelsOfWidth<6>();
    case 7: return KernelsOfWidth<7>();
    case 8: return KernelsOfWidth<8>();
    default: return KernelsOfWidth<0>();
    }
}
