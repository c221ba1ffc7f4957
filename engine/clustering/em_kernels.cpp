#include "clustering/em_kernels.h"

#include <cstring>
#include <type_traits>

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

inline void Lower(Lanes &low, const Lanes &v)
{
    low = v < low ? v : low;
}

// Rows of W = B * kLanes columns; B = 0: the width comes at run time.
template <int B>
inline size_t RowStart(size_t row, int columns)
{
    return row * static_cast<size_t>(B > 0 ? B * kLanes : columns);
}

template <int B, class Index>
KELMARA_VECTOR_CLONES void AddRows(const uint32_t *first, const Index *index, size_t loci, const double *table,
                                   double *s, double *lowest, int columns)
{
    if constexpr (B > 0) {
        Lanes acc[B], low[B], t;
        for (int b = 0; b < B; ++b) {
            LoadLanes(acc[b], s + b * kLanes);
            LoadLanes(low[b], lowest + b * kLanes);
        }
        for (size_t l = 0; l < loci; ++l) {
            const double *row = table + RowStart<B>(size_t{first[l]} + index[l], columns);
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, row + b * kLanes);
                acc[b] += t;
                Lower(low[b], t);
            }
        }
        for (int b = 0; b < B; ++b) {
            StoreLanes(s + b * kLanes, acc[b]);
            StoreLanes(lowest + b * kLanes, low[b]);
        }
    } else {
        for (size_t l = 0; l < loci; ++l) {
            const double *row = table + RowStart<B>(size_t{first[l]} + index[l], columns);
            for (int k = 0; k < columns; ++k) {
                s[k] += row[k];
                lowest[k] = row[k] < lowest[k] ? row[k] : lowest[k];
            }
        }
    }
}

template <int B, class Index>
KELMARA_VECTOR_CLONES void AddRowsTwo(const uint32_t *first, const Index *indexA, const Index *indexB, size_t loci,
                                      const double *table, double *sA, double *sB, double *lowestA, double *lowestB,
                                      int columns)
{
    // Beyond two lane groups one individual has chains enough of its own.
    if constexpr (B > 0 && B <= 2) {
        Lanes accA[B], accB[B], lowA[B], lowB[B], t;
        for (int b = 0; b < B; ++b) {
            LoadLanes(accA[b], sA + b * kLanes);
            LoadLanes(accB[b], sB + b * kLanes);
            LoadLanes(lowA[b], lowestA + b * kLanes);
            LoadLanes(lowB[b], lowestB + b * kLanes);
        }
        for (size_t l = 0; l < loci; ++l) {
            const double *rowA = table + RowStart<B>(size_t{first[l]} + indexA[l], columns);
            const double *rowB = table + RowStart<B>(size_t{first[l]} + indexB[l], columns);
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, rowA + b * kLanes);
                accA[b] += t;
                Lower(lowA[b], t);
                LoadLanes(t, rowB + b * kLanes);
                accB[b] += t;
                Lower(lowB[b], t);
            }
        }
        for (int b = 0; b < B; ++b) {
            StoreLanes(sA + b * kLanes, accA[b]);
            StoreLanes(sB + b * kLanes, accB[b]);
            StoreLanes(lowestA + b * kLanes, lowA[b]);
            StoreLanes(lowestB + b * kLanes, lowB[b]);
        }
    } else {
        AddRows<B>(first, indexA, loci, table, sA, lowestA, columns);
        AddRows<B>(first, indexB, loci, table, sB, lowestB, columns);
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

template <int B, class Index>
KELMARA_VECTOR_CLONES void AddHaploid(const uint32_t *first, const Index *index, size_t loci,
                                      const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    for (size_t l = 0; l < loci; ++l)
        AddWeighted<B>(counts + RowStart<B>(size_t{first[l]} + index[l], columns), 1.0, p, columns);
}

template <int B, class Index>
KELMARA_VECTOR_CLONES void AddDiploid(const uint32_t *first, const Index *index, const Index *second, size_t loci,
                                      const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    // Indexed, not branched on: homozygotes come in no predictable order.
    static constexpr double kCopies[2] = {1.0, 2.0};
    for (size_t l = 0; l < loci; ++l) {
        const size_t rowB = size_t{first[l]} + second[l];
        AddWeighted<B>(counts + RowStart<B>(size_t{first[l]} + index[l], columns), kCopies[rowB + 1 == first[l + 1]],
                       p, columns);
        AddWeighted<B>(counts + RowStart<B>(rowB, columns), 1.0, p, columns);
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddCopyCounts(const CopyCount *entries, size_t count, const double *__restrict__ p,
                                         double *__restrict__ counts, int columns)
{
    for (size_t e = 0; e < count; ++e)
        AddWeighted<B>(counts + RowStart<B>(entries[e].row, columns), entries[e].copies, p, columns);
}

template <int B, class Index>
TableKernels<Index> KernelsOfWidth()
{
    return {AddRows<B, Index>, AddRowsTwo<B, Index>, AddHaploid<B, Index>, AddDiploid<B, Index>};
}

template <class Pick>
auto ByWidth(int columns, Pick pick)
{
    switch (columns / kLanes) {
    case 1: return pick(std::integral_constant<int, 1>{});
    case 2: return pick(std::integral_constant<int, 2>{});
    case 3: return pick(std::integral_constant<int, 3>{});
    case 4: return pick(std::integral_constant<int, 4>{});
    case 5: return pick(std::integral_constant<int, 5>{});
    case 6: return pick(std::integral_constant<int, 6>{});
    case 7: return pick(std::integral_constant<int, 7>{});
    case 8: return pick(std::integral_constant<int, 8>{});
    default: return pick(std::integral_constant<int, 0>{});
    }
}

}  // namespace

template <class Index>
TableKernels<Index> KernelsForColumns(int columns)
{
    return ByWidth(columns, [](auto width) { return KernelsOfWidth<decltype(width)::value, Index>(); });
}

AddCopyCountsKernel CopyCountsKernelForColumns(int columns)
{
    return ByWidth(columns, [](auto width) -> AddCopyCountsKernel { return AddCopyCounts<decltype(width)::value>; });
}

template TableKernels<uint8_t> KernelsForColumns<uint8_t>(int columns);
template TableKernels<uint32_t> KernelsForColumns<uint32_t>(int columns);
