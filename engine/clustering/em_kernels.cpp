/*
 * These are the inner loops of the EM. The summing kernels add one table row per locus to an
 * individual's column sums and keep the lowest term met in each column; the counting kernels go
 * the other way and add the individual's weights p, times a number of copies, to rows of counts.
 * One family finds its rows through an index per locus on top of the offsets in first, the other
 * through genotype codes of two bits. The kernels hold no state and add to what the caller's
 * arrays already contain, so those must be initialised first, and a pass may be split into blocks
 * of loci. The functions at the end turn run-time widths into pointers to fixed-width instances,
 * with 0 standing for a width read at run time.
 */
#include "clustering/em_kernels.h"

#include <cstring>
#include <type_traits>

namespace {

// Built for the baseline and for AVX2: the lanes hold different clusters, so
// both builds give the same numbers.
#define KELMARA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// Arithmetic and comparisons on this type work lane by lane, so a column's sum depends on that
// column alone.
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

// Vectors pass by reference: the baseline has no registers of this width.
inline void LoadLanes(Lanes &v, const double *p)
{
    // Copying bytes puts no alignment demand on p; dereferencing a Lanes pointer would require the
    // vector's own alignment.
    std::memcpy(&v, p, sizeof v);
}

inline void StoreLanes(double *p, const Lanes &v)
{
    std::memcpy(p, &v, sizeof v);
}

// Lane-wise minimum, in place. The comparison is false for a NaN in v, so low then stays as it
// was; the scalar loops write the test the same way round to agree with this.
inline void Lower(Lanes &low, const Lanes &v)
{
    low = v < low ? v : low;
}

// Rows of W = B * kLanes columns; B = 0: the width comes at run time.
template <int B>
inline size_t RowStart(size_t row, int columns)
{
    // The product is formed in size_t, so large tables do not overflow an int. With 4 lanes and B
    // = 2, row 5 starts at double 40; with B = 0 and columns = 36 it starts at 180.
    return row * static_cast<size_t>(B > 0 ? B * kLanes : columns);
}

// Adds the table rows of one individual to s and lowers lowest to the smallest term seen per
// column. index[l] counts from first[l], the first row of locus l, and both pointers start at the
// same locus. With loci = 0 both outputs keep their values.
template <int B, class Index>
KELMARA_VECTOR_CLONES void AddRows(const uint32_t *first, const Index *index, size_t loci, const double *table,
                                   double *s, double *lowest, int columns)
{
    if constexpr (B > 0) {
        // The running values live in locals and reach s and lowest only after the last locus, so
        // the table must not overlap either of them.
        Lanes acc[B], low[B], t;
        for (int b = 0; b < B; ++b) {
            LoadLanes(acc[b], s + b * kLanes);
            LoadLanes(low[b], lowest + b * kLanes);
        }
        for (size_t l = 0; l < loci; ++l) {
            // first[l] is widened before the addition, so the row number cannot wrap at 32 bits.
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

// Two individuals over the same loci in one pass. Each one's terms are added in the same order as
// in AddRows, so the sums equal those of two separate calls, while the two independent chains of
// additions can overlap in the processor.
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
    // The row is loaded, changed and stored within the call, so two calls on the same row add up
    // correctly. For 1 or 2 copies the product is exact and only the addition rounds. With B > 0
    // whole lane groups are read, so p must be as wide as a counts row, padding included.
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

// One copy per locus: the whole of p goes to the row that index names. p and counts must not
// overlap, as __restrict__ promises.
template <int B, class Index>
KELMARA_VECTOR_CLONES void AddHaploid(const uint32_t *first, const Index *index, size_t loci,
                                      const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    for (size_t l = 0; l < loci; ++l)
        AddWeighted<B>(counts + RowStart<B>(size_t{first[l]} + index[l], columns), 1.0, p, columns);
}

// Two copies per locus. A second that points to the last row of its locus marks a homozygote: the
// row of index then gets 2p, and the last row still gets p. With first[l] = 10 and first[l + 1] =
// 14, index 1 and second 3 give rowB = 13, so row 11 gets 2p; second 2 would give rows 11 and 12 p
// each. Because first[l + 1] is read, first needs loci + 1 entries.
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

// Here each entry carries its row counted from the start of counts, not from a locus, along with
// its own number of copies. Entries naming the same row accumulate.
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
    // Four loci share a byte, the earliest in the lowest bits. Byte 0xB4 holds the codes 0, 1, 3,
    // 2 in that order; locus 6 is in byte 1, shifted down by 4.
    return genotypes[l >> 2] >> ((l & 3) * 2) & 3u;
}

// The E-step's sums over rows of K doubles: K / kLanes whole lane groups and
// a tail of K % kLanes lanes added one by one (each lane its own cluster, so
// the split changes no sum). K = 0: K comes at run time.
template <int K>
struct PackedSums {
    // With 4 lanes, K = 7 gives one group and a tail of 3. The arrays below keep at least one
    // element because standard C++ has no arrays of length zero.
    static constexpr int kGroups = K / kLanes, kTail = K % kLanes;
    Lanes acc[kGroups > 0 ? kGroups : 1], low[kGroups > 0 ? kGroups : 1];
    double accTail[kTail > 0 ? kTail : 1], lowTail[kTail > 0 ? kTail : 1];

    // Starts from the caller's values rather than from zero, which lets one individual's sums
    // continue from block to block.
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
    // Reads exactly K doubles, so the table's rows can lie K apart without padding; a full group
    // in place of the tail would run into the next row.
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

// Sums loci begin to end - 1. The genotypes are indexed by the absolute locus, but rows starts at
// the block's first locus and moves on four entries per locus, one per code. For begin = 100 the
// first code comes from byte 25 and selects among rows[0] to rows[3]. An instance with K > 0
// ignores clusters.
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
        // Both individuals share rows and table and differ only in their codes, so rows advances
        // once per locus for the two.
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

// Rows of 8 lanes where the width allows: one AVX-512 operation a row (two
// or four narrower ones elsewhere), the same numbers lane by lane.
typedef double Lanes8 __attribute__((vector_size(8 * sizeof(double))));

// The same update as AddWeighted in groups of 8, so c and p must both hold 8 * B8 doubles.
template <int B8>
inline void AddWeighted8(double *__restrict__ c, double copies, const double *__restrict__ p)
{
    Lanes8 row, weight;
    for (int b = 0; b < B8; ++b) {
        std::memcpy(&row, c + 8 * b, sizeof row);
        std::memcpy(&weight, p + 8 * b, sizeof weight);
        row += copies * weight;
        std::memcpy(c + 8 * b, &row, sizeof row);
    }
}

// B: lane groups of 4 (B8 = 0) or of 8 (B8 > 0); both 0: the width comes at
// run time. E: entries per code (0: at run time).
template <int B, int B8, int E>
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void
AddPackedCounts(const uint8_t *genotypes, size_t begin, size_t end, const PackedEntry *entries, int perCode,
                const double *__restrict__ p, double *__restrict__ counts, int columns)
{
    // A fixed E makes the entry loop's length a compile-time constant; perCode is then ignored.
    const size_t n = E > 0 ? static_cast<size_t>(E) : static_cast<size_t>(perCode);
    const size_t width = B8 > 0 ? static_cast<size_t>(8 * B8) : static_cast<size_t>(B > 0 ? B * kLanes : columns);
    // entries starts at locus begin, like rows in the summing kernels, and holds 4 * n entries per
    // locus.
    for (size_t l = begin; l < end; ++l, entries += 4 * n) {
        // With n = 2, code 3 uses entries 6 and 7 of its locus. Each of the n entries is read and
        // its row updated whatever its copies, so each must name a valid row.
        const PackedEntry *entry = entries + GenotypeCode(genotypes, l) * n;
        for (size_t e = 0; e < n; ++e) {
            double *row = counts + size_t{entry[e].row} * width;
            if constexpr (B8 > 0)
                AddWeighted8<B8>(row, entry[e].copies, p);
            else
                AddWeighted<B>(row, entry[e].copies, p, columns);
        }
    }
}

// Any perCode other than 1 or 2 gets the instance that reads the number at run time.
template <int B, int B8>
PackedKernels::AddCountsFn CountsKernelOf(int perCode)
{
    switch (perCode) {
    case 1: return AddPackedCounts<B, B8, 1>;
    case 2: return AddPackedCounts<B, B8, 2>;
    default: return AddPackedCounts<B, B8, 0>;
    }
}

template <int B, class Index>
TableKernels<Index> KernelsOfWidth()
{
    return {AddRows<B, Index>, AddRowsTwo<B, Index>, AddHaploid<B, Index>, AddDiploid<B, Index>};
}

// Calls pick with the number of lane groups as a type, so that it can serve as a template
// argument. columns should be a multiple of kLanes from one group up to eight: the division rounds
// down, so with 4 lanes 10 columns would select two groups and leave two columns out. Fewer than
// one group or more than eight falls to 0, which handles any width.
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

namespace {

// Widths of 8, 16, 24 and 32 take groups of 8. Others go by groups of kLanes: with 4 lanes, 20
// columns use B = 5, and 40 columns, being ten groups, use the run-time width.
PackedKernels::AddCountsFn PackedCountsKernel(int columns, int perCode)
{
    switch (columns) {
    case 8: return CountsKernelOf<0, 1>(perCode);
    case 16: return CountsKernelOf<0, 2>(perCode);
    case 24: return CountsKernelOf<0, 3>(perCode);
    case 32: return CountsKernelOf<0, 4>(perCode);
    default:
        return ByWidth(columns, [perCode](auto width) { return CountsKernelOf<decltype(width)::value, 0>(perCode); });
    }
}

}  // namespace

// Two widths are at work: the summing kernels step through table rows of K doubles, the counting
// kernel through rows of columns doubles. K = 6 with columns = 8 gives sums of one lane group plus
// a tail of 2, but counts in one group of 8. The kernels must later be called with these same K,
// columns and perCode, since fixed instances ignore the arguments while run-time ones rely on
// them.
PackedKernels PackedKernelsFor(int K, int columns, int perCode)
{
    PackedKernels kernels{};
    kernels.addCounts = PackedCountsKernel(columns, perCode);
    // Sets both summing kernels from one constant, so the single and the paired version cannot end
    // up with different K. Above 16 clusters both read K at run time.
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
    return kernels;
}

// The template's body is in this source file, so other sources can link only to the index types
// instantiated here; a further type needs its own line.
template TableKernels<uint8_t> KernelsForColumns<uint8_t>(int columns);
template TableKernels<uint32_t> KernelsForColumns<uint32_t>(int columns);
