#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "io/genotype_array.h"

namespace {

// N x A x L from a formula, for arrays too large to write out.
template <typename Fn>
Vctr3DInt Generated(int N, int A, int L, Fn value)
{
    Vctr3DInt X(N, Vctr2DInt(A, Vctr1DInt(L)));
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l)
                X[i][a][l] = value(i, a, l);
    return X;
}

// Every reading of the array against the nested form: Value, DecodeRow,
// the nested form back, and (narrow) each code a position in a table that
// holds every value once.
void ExpectSameValues(const GenotypeArray &X, const Vctr3DInt &nested, const std::string &what)
{
    ASSERT_EQ(X.ToNested(), nested) << what;
    const int N = X.N(), A = X.A(), L = X.L();
    Vctr1DInt row(static_cast<size_t>(L));
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            X.DecodeRow(i, a, row.data());
            ASSERT_EQ(row, nested[i][a]) << what;
            for (int l = 0; l < L; ++l) {
                ASSERT_EQ(X.Value(i, a, l), nested[i][a][l]) << what << " at " << i << "," << a << "," << l;
                if (!X.Wide() && !X.Packed()) {
                    ASSERT_LT(X.Codes(i, a)[l], X.Table(l).size()) << what;
                }
            }
        }
    if (!X.Wide()) {
        for (const Vctr1DInt &table : X.Tables())
            EXPECT_EQ(std::set<int32_t>(table.begin(), table.end()).size(), table.size()) << what;
    }
}

struct FormCase {
    const char *name;
    Vctr3DInt nested;
    bool wide;
};

// The nested form in and out, the exact negative values kept, and the edge
// of the byte: 256 distinct values at a locus stay codes, 257 make the whole
// array wide. A widened copy and a copy of either read the same.
TEST(GenotypeArray, HoldsEveryValueInEitherForm)
{
    const FormCase cases[] = {
        {"BiallelicWithMissing", {{{0, 1, -9}, {1, 1, 0}}, {{-9, 0, 1}, {0, 1, 1}}}, false},
        {"ExactNegativesAndExtremes", {{{-1, INT_MIN, 7}, {INT_MAX, -9, 0}}, {{-9, -1, 7}, {0, INT_MIN, 100}}}, false},
        {"Haploid", {{{5, 6, 5}}, {{6, 6, -2}}}, false},
        {"Triploid", {{{1, 2}, {3, 1}, {-9, 2}}}, false},
        {"NoLoci", {{{}, {}}, {{}, {}}}, false},
        {"256ValuesAtALocus", Generated(128, 2, 3, [](int i, int a, int l) { return l == 1 ? 1000 * (2 * i + a) - 9 : a; }),
         false},
        {"257ValuesAtALocus", Generated(129, 2, 3, [](int i, int a, int l) { return l == 1 ? 1000 * (2 * i + a) - 9 : a; }),
         true},
        {"ManyValuesEverywhere", Generated(40, 3, 5, [](int i, int a, int l) { return (i * 7919 + a * 104729 + l) * 31; }),
         false},
        {"ManyValuesAtLastLocus", Generated(300, 1, 2, [](int i, int, int l) { return l == 1 ? -i : i % 3; }), true},
    };
    for (const FormCase &c : cases) {
        const GenotypeArray X(c.nested);
        EXPECT_EQ(X.Wide(), c.wide) << c.name;
        ExpectSameValues(X, c.nested, c.name);
        GenotypeArray widened = X;
        widened.Widen();
        EXPECT_TRUE(widened.Wide());
        ExpectSameValues(widened, c.nested, std::string(c.name) + " widened");
        EXPECT_TRUE(widened == X) << c.name;
        GenotypeArray moved = std::move(widened);
        ExpectSameValues(moved, c.nested, std::string(c.name) + " moved");
        ExpectSameValues(X, c.nested, std::string(c.name) + " original after copies");
    }
}

// 100,000 loci with the same values need one table between them, not one
// each, whichever order the codes came in at each locus (then one table
// per order).
TEST(GenotypeArray, EqualTablesAreShared)
{
    const int L = 100000;
    const GenotypeArray same(Generated(3, 2, L, [](int i, int a, int) { return i == 2 && a == 1 ? -9 : a; }));
    std::set<uint32_t> used;
    for (int l = 0; l < L; ++l)
        used.insert(same.TableIndex(l));
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(same.Table(0), (Vctr1DInt{0, 1, -9}));

    const GenotypeArray twoOrders(Generated(2, 1, L, [](int i, int, int l) { return (i + l) % 2; }));
    used.clear();
    for (int l = 0; l < L; ++l)
        used.insert(twoOrders.TableIndex(l));
    EXPECT_EQ(used.size(), 2u);
    EXPECT_LE(twoOrders.Tables().size(), 3u);  // and the table of the zeros it started as
}

// A reader that learns the number of loci late: room raised more than once
// and cut back at the end, in both forms, never losing a value.
TEST(GenotypeArray, RoomRaisedAndCutKeepsTheValues)
{
    const int N = 5, A = 3;
    const auto value = [](int i, int a, int l) { return l % 11 == 0 ? -9 : (i + 2 * a + l) % 4; };
    for (const bool wide : {false, true}) {
        GenotypeArray X;
        X.StartLoci(N, A, 7);
        const uint32_t table = X.AddTable({-9, 0, 1, 2, 3});
        if (wide)
            X.Widen();
        size_t loci = 0;
        for (const size_t room : {size_t{7}, size_t{20}, size_t{300}}) {
            X.ReserveLoci(room);
            ASSERT_EQ(X.Capacity(), room);
            for (; loci < room && loci < 230; ++loci)
                for (int i = 0; i < N; ++i)
                    for (int a = 0; a < A; ++a) {
                        const int32_t v = value(i, a, static_cast<int>(loci));
                        if (wide) {
                            X.MutableRaw(i, a)[loci] = v;
                        } else {
                            X.SetTable(static_cast<int>(loci), table);
                            X.MutableCodes(i, a)[loci] = static_cast<uint8_t>(v < 0 ? 0 : v + 1);
                        }
                    }
        }
        X.SetLoci(loci);
        EXPECT_EQ(X.L(), 230);
        EXPECT_EQ(X.Capacity(), 230u) << "300 is more than an eighth too many";
        ExpectSameValues(X, Generated(N, A, 230, value), wide ? "wide" : "narrow");
    }
}

// Every genotype code a packed row holds, and whether the bits after its
// last locus are zero, as readers of whole words rely on.
void ExpectPackedRows(const GenotypeArray &X, const std::string &what)
{
    ASSERT_TRUE(X.Packed()) << what;
    ASSERT_EQ(X.RowBytes() % 8, 0u) << what;
    ASSERT_GE(X.RowBytes() * 4, static_cast<size_t>(X.L())) << what;
    for (int i = 0; i < X.N(); ++i)
        for (size_t l = static_cast<size_t>(X.L()); l < X.RowBytes() * 4; ++l)
            ASSERT_EQ(GenotypeArray::GenotypeAt(X.Genotypes(i), l), 0u) << what << ": padding of row " << i;
}

struct PackCase {
    const char *name;
    Vctr3DInt nested;
    bool packs;
    std::vector<uint8_t> layout;  // the one genotype table all loci share, when given
};

// Packing keeps every value: at most four genotypes (copies in order) at
// every locus pack, a fifth anywhere keeps the whole array a byte per copy,
// as do ploidies above eight and wide arrays. Unphased biallelic loci take
// the .bed's layout and phased ones theirs, each shared by all such loci;
// missing copies, one-allele loci, ploidies 1 to 3 and rows whose last byte
// is part padding all pack.
TEST(GenotypeArray, PacksWhereEveryLocusHasFourGenotypes)
{
    const auto unphased = [](int i, int a, int l) {
        const int g = (i * 7 + l * 3) % 5;  // 0/0, 0/1 (twice as often), 1/1, ./.
        return g == 4 ? -9 : g == 0 ? 0 : g == 3 ? 1 : a;
    };
    const auto phased = [](int i, int a, int l) { return (i + l + a * ((i + l) % 3 == 0 ? 1 : 0)) % 2; };
    const PackCase cases[] = {
        {"Unphased", Generated(9, 2, 37, unphased), true, {2, 2, 0, 0, 1, 2, 1, 1}},
        {"Phased", Generated(11, 2, 70, phased), true, {2, 2, 2, 1, 1, 2, 1, 1}},
        {"OneAlleleAndAllMissing", Generated(5, 2, 3, [](int i, int, int l) { return l == 0 ? 4 : l == 1 ? -9 : i % 2; }),
         true, {}},
        {"Haploid", Generated(13, 1, 33, [](int i, int, int l) { return (i + l) % 4 - 1; }), true, {0, 1, 2, 3}},
        {"HaploidFiveValues", Generated(13, 1, 33, [](int i, int, int l) { return l == 32 ? i % 5 : 0; }), false, {}},
        {"Triploid", Generated(7, 3, 10, [](int i, int a, int l) { return a <= (i + l) % 4 ? 1 : l == 3 && a == 2 ? -9 : 2; }),
         true, {}},
        {"FiveGenotypesAtTheLastLocus",
         Generated(10, 2, 65,
                   [](int i, int a, int l) {
                       const int g = i % 5;  // 0/0, 0|1, 1|0, 1/1, ./.
                       return l < 64 ? a : g == 4 ? -9 : g == 0 ? 0 : g == 3 ? 1 : g == 1 ? a : 1 - a;
                   }),
         false, {}},
        {"NinePloid", Generated(3, 9, 4, [](int, int a, int) { return a % 2; }), false, {}},
        {"Wide", Generated(300, 1, 2, [](int i, int, int l) { return l == 1 ? -i : i % 3; }), false, {}},
    };
    for (const PackCase &c : cases) {
        GenotypeArray X(c.nested);
        const bool wasWide = X.Wide();
        ASSERT_EQ(X.Pack(), c.packs) << c.name;
        EXPECT_EQ(X.Packed(), c.packs) << c.name;
        EXPECT_EQ(X.Wide(), wasWide) << c.name;
        ExpectSameValues(X, c.nested, c.name);
        if (!c.packs)
            continue;
        ExpectPackedRows(X, c.name);
        EXPECT_FALSE(X.Pack()) << c.name << ": packed once";
        if (!c.layout.empty()) {
            std::set<uint32_t> tables;
            for (int l = 0; l < X.L(); ++l)
                tables.insert(X.GenotypeTableIndex(l));
            EXPECT_EQ(tables.size(), 1u) << c.name;
            EXPECT_EQ(X.GenotypeTables()[*tables.begin()], c.layout) << c.name;
        }
        GenotypeArray copy = X;
        ExpectSameValues(copy, c.nested, std::string(c.name) + " copied");
        GenotypeArray moved = std::move(copy);
        ExpectSameValues(moved, c.nested, std::string(c.name) + " moved");
        moved.Widen();
        EXPECT_TRUE(moved.Wide());
        ExpectSameValues(moved, c.nested, std::string(c.name) + " widened");
        EXPECT_TRUE(moved == X) << c.name;
    }
}

// A reader that fills packed rows itself (a .bed): codes written directly,
// one table for every locus.
TEST(GenotypeArray, FilledPackedRowsReadAsTheirTable)
{
    GenotypeArray X;
    X.StartPacked(6, 2, 5);
    ExpectPackedRows(X, "fresh");
    const uint32_t values = X.AddTable({-9, 0, 1});
    const uint32_t genotypes = X.AddGenotypeTable({2, 2, 0, 0, 1, 2, 1, 1});
    EXPECT_EQ(X.AddGenotypeTable({2, 2, 0, 0, 1, 2, 1, 1}), genotypes);
    for (int l = 0; l < 5; ++l) {
        X.SetTable(l, values);
        X.SetGenotypeTable(l, genotypes);
    }
    for (int i = 0; i < 6; ++i)
        for (int l = 0; l < 5; ++l)
            X.MutableGenotypes(i)[l / 4] |= static_cast<uint8_t>(((i + l) % 4) << (l % 4 * 2));
    const Vctr3DInt expected = Generated(6, 2, 5, [](int i, int a, int l) {
        const int g = (i + l) % 4;
        return g == 0 ? 1 : g == 1 ? -9 : g == 2 ? a : 0;
    });
    ExpectSameValues(X, expected, "filled");
    ExpectPackedRows(X, "filled");
}

// A Structure file can hold anything: the filler turns the array wide in
// the middle of a row, after other rows and loci have codes.
TEST(GenotypeFiller, WidensWhereALocusOverflows)
{
    const Vctr3DInt nested = Generated(200, 2, 4, [](int i, int a, int l) { return l == 2 ? i * 2 + a - 100 : l + a; });
    GenotypeArray X(200, 2, 4);
    GenotypeFiller filler(X);
    for (int i = 0; i < 200; ++i)
        for (int a = 0; a < 2; ++a)
            for (int l = 0; l < 4; ++l) {
                filler.Put(i, a, l, nested[i][a][l]);
                // Copy 257 at locus 2 is the first that does not fit.
                EXPECT_EQ(X.Wide(), 2 * i + a > 256 || (2 * i + a == 256 && l >= 2)) << i << "," << a << "," << l;
            }
    filler.Finish();
    ExpectSameValues(X, nested, "filled");
}

}  // namespace
