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

// ---------------------------------------------------------------------------
// Packed genotypes

inline unsigned GenotypeCode(const uint8_t *genotypes, size_t l)
{
    return genotypes[l >> 2] >> ((l & 3) * 2) & 3u;
}

// The E-step's sums over rows of K doubles: K / kLanes whole lane groups and
// a tail of K % kLanes lanes added one by one (each lane its own cluster, so
// the split changes no sum). K = 0: K comes at run time.
template <int K>
struct PackedSums {
    static constexpr int kGroups = K / kLanes, kTail = K % kLanes;
    Lanes acc[kGroups > 0 ? kGroups : 1], low[kGroups > 0 ? kGroups : 1];
    double accTail[kTail > 0 ? kTail : 1], lowTail[kTail > 0 ? kTail : 1];

    void Load(const double *s, const double *lowest)
    {
        for (int b = 0; b < kGroups; ++b) {
            LoadLanes(acc[b], s + b * kLanes);
            LoadLanes(low[b], lowest + b * kLanes);
        }
        for (int r = 0; r < kTail; ++r) {
            accTail[r] = s[kGroups * kLanes + r];
            lowTail[r] = lowest[kGroups * kLanes + r];
        }
    }
    void Add(const double *row)
    {
        Lanes t;
        for (int b = 0; b < kGroups; ++b) {
            LoadLanes(t, row + b * kLanes);
            acc[b] += t;
            Lower(low[b], t);
        }
        for (int r = 0; r < kTail; ++r) {
            const double v = row[kGroups * kLanes + r];
            accTail[r] += v;
            lowTail[r] = v < lowTail[r] ? v : lowTail[r];
        }
    }
    void Store(double *s, double *lowest) const
    {
        for (int b = 0; b < kGroups; ++b) {
            StoreLanes(s + b * kLanes, acc[b]);
            StoreLanes(lowest + b * kLanes, low[b]);
        }
        for (int r = 0; r < kTail; ++r) {
            s[kGroups * kLanes + r] = accTail[r];
            lowest[kGroups * kLanes + r] = lowTail[r];
        }
    }
};

template <int K>
KELMARA_VECTOR_CLONES void AddPackedRows(const uint8_t *genotypes, size_t begin, size_t end, const uint32_t *rows,
                                         const double *table, double *s, double *lowest, int clusters)
{
    if constexpr (K > 0) {
        PackedSums<K> sums;
        sums.Load(s, lowest);
        for (size_t l = begin; l < end; ++l, rows += 4)
            sums.Add(table + size_t{rows[GenotypeCode(genotypes, l)]} * K);
        sums.Store(s, lowest);
    } else {
        for (size_t l = begin; l < end; ++l, rows += 4) {
            const double *row = table + size_t{rows[GenotypeCode(genotypes, l)]} * static_cast<size_t>(clusters);
            for (int k = 0; k < clusters; ++k) {
                s[k] += row[k];
                lowest[k] = row[k] < lowest[k] ? row[k] : lowest[k];
            }
        }
    }
}

template <int K>
KELMARA_VECTOR_CLONES void AddPackedRowsTwo(const uint8_t *genotypesA, const uint8_t *genotypesB, size_t begin,
                                            size_t end, const uint32_t *rows, const double *table, double *sA,
                                            double *sB, double *lowestA, double *lowestB, int clusters)
{
    // Beyond two lane groups one individual has chains enough of its own.
    if constexpr (K > 0 && K <= 2 * kLanes) {
        PackedSums<K> a, b;
        a.Load(sA, lowestA);
        b.Load(sB, lowestB);
        for (size_t l = begin; l < end; ++l, rows += 4) {
            a.Add(table + size_t{rows[GenotypeCode(genotypesA, l)]} * K);
            b.Add(table + size_t{rows[GenotypeCode(genotypesB, l)]} * K);
        }
        a.Store(sA, lowestA);
        b.Store(sB, lowestB);
    } else {
        AddPackedRows<K>(genotypesA, begin, end, rows, table, sA, lowestA, clusters);
        AddPackedRows<K>(genotypesB, begin, end, rows, table, sB, lowestB, clusters);
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddPackedHaploid(const uint8_t *genotypes, size_t begin, size_t end, const uint32_t *rows,
                                            const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    for (size_t l = begin; l < end; ++l, rows += 4)
        AddWeighted<B>(counts + RowStart<B>(rows[GenotypeCode(genotypes, l)], columns), 1.0, p, columns);
}

template <int B>
KELMARA_VECTOR_CLONES void AddPackedDiploid(const uint8_t *genotypes, size_t begin, size_t end,
                                            const PackedPair *pairs, const double *__restrict__ p,
                                            double *__restrict__ counts, int columns)
{
    for (size_t l = begin; l < end; ++l, pairs += 4) {
        const PackedPair &pair = pairs[GenotypeCode(genotypes, l)];
        AddWeighted<B>(counts + RowStart<B>(pair.first, columns), pair.copies, p, columns);
        AddWeighted<B>(counts + RowStart<B>(pair.second, columns), 1.0, p, columns);
    }
}

template <int B>
KELMARA_VECTOR_CLONES void AddPackedCopyCounts(const uint8_t *genotypes, size_t begin, size_t end,
                                               const CopyCount *entries, int copies, const double *__restrict__ p,
                                               double *__restrict__ counts, int columns)
{
    const size_t perCode = static_cast<size_t>(copies);
    for (size_t l = begin; l < end; ++l, entries += 4 * perCode) {
        const CopyCount *entry = entries + GenotypeCode(genotypes, l) * perCode;
        for (size_t e = 0; e < perCode; ++e)
            AddWeighted<B>(counts + RowStart<B>(entry[e].row, columns), entry[e].copies, p, columns);
    }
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

PackedKernels PackedKernelsFor(int K, int columns)
{
    PackedKernels kernels{};
    const auto eStep = [&kernels](auto k) {
        constexpr int kK = decltype(k)::value;
        kernels.addRows = AddPackedRows<kK>;
        kernels.addRowsTwo = AddPackedRowsTwo<kK>;
    };
    switch (K) {
    case 1: eStep(std::integral_constant<int, 1>{}); break;
    case 2: eStep(std::integral_constant<int, 2>{}); break;
    case 3: eStep(std::integral_constant<int, 3>{}); break;
    case 4: eStep(std::integral_constant<int, 4>{}); break;
    case 5: eStep(std::integral_constant<int, 5>{}); break;
    case 6: eStep(std::integral_constant<int, 6>{}); break;
    case 7: eStep(std::integral_constant<int, 7>{}); break;
    case 8: eStep(std::integral_constant<int, 8>{}); break;
    case 9: eStep(std::integral_constant<int, 9>{}); break;
    case 10: eStep(std::integral_constant<int, 10>{}); break;
    case 11: eStep(std::integral_constant<int, 11>{}); break;
    case 12: eStep(std::integral_constant<int, 12>{}); break;
    case 13: eStep(std::integral_constant<int, 13>{}); break;
    case 14: eStep(std::integral_constant<int, 14>{}); break;
    case 15: eStep(std::integral_constant<int, 15>{}); break;
    case 16: eStep(std::integral_constant<int, 16>{}); break;
    default: eStep(std::integral_constant<int, 0>{}); break;
    }
    ByWidth(columns, [&kernels](auto width) {
        constexpr int B = decltype(width)::value;
        kernels.addHaploid = AddPackedHaploid<B>;
        kernels.addDiploid = AddPackedDiploid<B>;
        kernels.addCopyCounts = AddPackedCopyCounts<B>;
        return 0;
    });
    return kernels;
}

template TableKernels<uint8_t> KernelsForColumns<uint8_t>(int columns);
template TableKernels<uint32_t> KernelsForColumns<uint32_t>(int columns);
