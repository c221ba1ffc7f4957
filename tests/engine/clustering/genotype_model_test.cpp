/*
 * Checks the helpers that size nested vectors and the step that lists the distinct alleles of each
 * locus. The sizing tests cover even, ragged, empty and negative sizes, and a parameterised suite
 * shows that a target already holding something is left alone with a warning on stderr.
 * RecodeAlleles then runs on small arrays and one generated set, filling the lists and their
 * lengths, while AlleleIndex is tried on hand-written lists of the same form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <utility>

#include "clustering/genotype_model.h"

namespace {

TEST(InitVctr, ThreeLevelIntegerFormGivesBlocksOfRows)
{
    Vctr3DInt v;
    InitVctr3D(v, 2, 3, 4, 7);
    ASSERT_EQ(v.size(), 2u);
    for (const auto &block : v) {
        ASSERT_EQ(block.size(), 3u);
        for (const auto &row : block)
            EXPECT_EQ(row, Vctr1DInt(4, 7));
    }
}

TEST(InitVctr, TwoLevelFormsGiveRowsOfTheFillValue)
{
    Vctr2DInt i;
    InitVctr2D(i, 3, 2, -9);
    EXPECT_EQ(i, Vctr2DInt(3, Vctr1DInt{-9, -9}));
    Vctr2DDbl d;
    InitVctr2D(d, 2, 3, 0.5);
    EXPECT_EQ(d, Vctr2DDbl(2, Vctr1DDbl{0.5, 0.5, 0.5}));
}

TEST(InitVctr, RaggedFormsGiveEachRowItsOwnLength)
{
    Vctr2DDbl rows;
    InitVctr2D(rows, 3, Vctr1DInt{2, 0, 4}, 1.5);
    EXPECT_EQ(rows, (Vctr2DDbl{{1.5, 1.5}, {}, {1.5, 1.5, 1.5, 1.5}}));

    Vctr3DDbl blocks;
    InitVctr3D(blocks, 2, 3, Vctr1DInt{1, 3, 2}, 0.0);
    const Vctr2DDbl block = {{0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0}};
    EXPECT_EQ(blocks, Vctr3DDbl(2, block));
}

TEST(InitVctr, SizesOfZeroAndBelowGiveEmptyLevels)
{
    // A zero empties only its own level: 2, 0, 4 still gives two blocks without rows, and 2, 3, 0
    // gives two blocks of three empty rows. A size of -2 acts as zero.
    Vctr3DInt noBlock, noRow, emptyRows, negative;
    InitVctr3D(noBlock, 0, 3, 4, 1);
    InitVctr3D(noRow, 2, 0, 4, 1);
    InitVctr3D(emptyRows, 2, 3, 0, 1);
    InitVctr3D(negative, -2, 3, 4, 1);
    EXPECT_TRUE(noBlock.empty());
    EXPECT_EQ(noRow, Vctr3DInt(2));
    EXPECT_EQ(emptyRows, Vctr3DInt(2, Vctr2DInt(3)));
    EXPECT_TRUE(negative.empty());
    Vctr2DDbl ragged;
    InitVctr2D(ragged, 2, Vctr1DInt{}, 1.0);  // fewer lengths than rows
    EXPECT_EQ(ragged, Vctr2DDbl(2));
}

struct AlreadyCase {
    const char *name;
    std::function<bool()> sizeAgainAndCompare;  // true when the target stayed as it was
    const char *message;
};

class InitVctrOnFilledTarget : public testing::TestWithParam<AlreadyCase> {};

TEST_P(InitVctrOnFilledTarget, WarnsAndChangesNothing)
{
    // Capture has to start before the call, and GetCapturedStderr ends it. The text is compared
    // exactly, so a second warning would fail too.
    testing::internal::CaptureStderr();
    const bool unchanged = GetParam().sizeAgainAndCompare();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().message) + "\n");
    EXPECT_TRUE(unchanged);
}

// The explicit template arguments at the call pick the overload of init. The closure captures by
// copy even where an argument type is a reference, so a temporary length list outlives the call.
// The captured vector is const inside the lambda, hence the local copy v for init to work on.
template <typename V, typename... Args>
std::function<bool()> Again(V filled, void (*init)(V &, Args...), Args... args)
{
    return [=]() {
        V v = filled;
        init(v, args...);
        return v == filled;
    };
}

// A target of {{}} holds one empty row, and that alone must count as filled although no number is
// stored in it.
INSTANTIATE_TEST_SUITE_P(
    InitVctr, InitVctrOnFilledTarget,
    testing::Values(
        AlreadyCase{"TwoLevelInteger", Again<Vctr2DInt, int, int, int32_t>({{1}}, InitVctr2D, 3, 3, 0),
                    "V Already Initialized - InitVctr2D"},
        AlreadyCase{"TwoLevelDouble", Again<Vctr2DDbl, int, int, double>({{}}, InitVctr2D, 2, 2, 1.0),
                    "V Already Initialized - InitVctr2D"},
        AlreadyCase{"TwoLevelRagged",
                    Again<Vctr2DDbl, int, const Vctr1DInt &, double>({{2.0, 3.0}}, InitVctr2D, 2, Vctr1DInt{1, 1}, 0.0),
                    "V Already Initialized - InitVctr2D"},
        AlreadyCase{"ThreeLevelInteger", Again<Vctr3DInt, int, int, int, int32_t>({{}}, InitVctr3D, 2, 2, 2, 0),
                    "V Already Initialized - InitVctr3D"},
        AlreadyCase{"ThreeLevelRagged",
                    Again<Vctr3DDbl, int, int, const Vctr1DInt &, double>({{{1.0}}}, InitVctr3D, 1, 1, Vctr1DInt{4},
                                                                           0.0),
                    "V Already Initialized - InitVctr3D"}),
    [](const testing::TestParamInfo<AlreadyCase> &info) { return std::string(info.param.name); });

// Each expected list is ascending and free of missing codes; largest is the length of the longest
// one.
struct RecodeCase {
    const char *name;
    Vctr3DInt X;  // N x A x L
    Vctr2DInt alleleValues;
    int largest;
};

class Recoding : public testing::TestWithParam<RecodeCase> {};

// Long and short allele lists side by side, small and large values mixed:
// locus 0 holds 300 distinct values above 1000 plus 0..9 (scrambled, some
// missing), locus 1 holds 0, 1 and 5000.
std::pair<Vctr3DInt, Vctr2DInt> ManyValues()
{
    Vctr3DInt X;
    // 7 and 300 share no factor, so (i * 7) % 300 takes all 300 offsets and the first copy alone
    // supplies 1000 to 1299. In the second copy, multiples of 3 that are not multiples of 50 give
    // i % 10, such as 1 for i = 21. Locus 0 thus has 300 + 10 = 310 alleles.
    for (int i = 0; i < 450; ++i)
        X.push_back({{1000 + (i * 7) % 300, i % 2 ? 1 : 5000},
                     {i % 50 == 0 ? -9 : (i % 3 ? 1000 + (i * 11 + 5) % 300 : i % 10), i == 7 ? 0 : -1}});
    Vctr1DInt locus0(10);
    std::iota(locus0.begin(), locus0.end(), 0);
    for (int v = 1000; v < 1300; ++v)
        locus0.push_back(v);
    return {X, {locus0, {0, 1, 5000}}};
}

TEST_P(Recoding, ListsTheDistinctNonMissingValuesOfEachLocus)
{
    const RecodeCase &c = GetParam();
    const int N = static_cast<int>(c.X.size());
    const int A = static_cast<int>(c.X[0].size());
    const int L = static_cast<int>(c.X[0][0].size());
    Vctr2DInt alleleValues;
    // The wrong length and contents prove that RecodeAlleles sets J anew, one count per locus.
    Vctr1DInt J = {10, 10, 10, 10, 10};  // as the simulation modes leave it
    const Vctr3DInt before = c.X;
    EXPECT_EQ(RecodeAlleles(c.X, N, A, L, alleleValues, J), c.largest);
    EXPECT_EQ(alleleValues, c.alleleValues);
    ASSERT_EQ(J.size(), static_cast<size_t>(L));
    for (int l = 0; l < L; ++l)
        EXPECT_EQ(J[l], static_cast<int32_t>(c.alleleValues[l].size()));
    EXPECT_EQ(c.X, before);  // raw values stay
}

// In the last case locus 0 holds 5, 3, 5, 9, -2 and 3; without the negative code and repeats,
// sorted, that is 3, 5, 9. A locus with only missing codes keeps an empty list, so locus numbers
// do not shift.
INSTANTIATE_TEST_SUITE_P(
    Recoding, Recoding,
    testing::Values(
        RecodeCase{"NonConsecutiveValues", {{{102}, {98}}, {{110}, {102}}}, {{98, 102, 110}}, 3},
        RecodeCase{"SmallAndLargeValues", {{{1024, 7}}, {{1023, 70000}}, {{2147483647, 7}}}, {{1023, 1024, 2147483647}, {7, 70000}}, 3},
        RecodeCase{"ZeroIsAnAllele", {{{0, 5}}, {{3, 0}}}, {{0, 3}, {0, 5}}, 2},
        RecodeCase{"TwoMissingCodes", {{{-9, 4}, {7, -1}}, {{-1, 4}, {-9, -9}}}, {{7}, {4}}, 1},
        RecodeCase{"AllMissingLocus", {{{-9, 1, -9}}, {{-9, 2, -1}}}, {{}, {1, 2}, {}}, 2},
        RecodeCase{"EveryLocusMissing", {{{-9}}, {{-9}}}, {{}}, 0},
        RecodeCase{"ManyDistinctValues", ManyValues().first, ManyValues().second, 310},
        RecodeCase{"ValuesAcrossCopiesAndIndividuals",
                   {{{5, 1}, {3, 1}}, {{5, 2}, {9, 1}}, {{-2, 8}, {3, 2}}},
                   {{3, 5, 9}, {1, 2, 8}},
                   3}),
    [](const testing::TestParamInfo<RecodeCase> &info) { return std::string(info.param.name); });

TEST(Recoding, AlleleIndexIsThePositionInTheList)
{
    // Positions count from 0 within the list of one locus. The result -1 covers missing codes,
    // unlisted numbers and a locus without alleles.
    const Vctr2DInt alleleValues = {{98, 102, 110}, {0, 3}, {}};
    EXPECT_EQ(AlleleIndex(alleleValues, 0, 102), 1);
    EXPECT_EQ(AlleleIndex(alleleValues, 0, 98), 0);
    EXPECT_EQ(AlleleIndex(alleleValues, 0, 110), 2);
    EXPECT_EQ(AlleleIndex(alleleValues, 1, 0), 0);
    EXPECT_EQ(AlleleIndex(alleleValues, 0, -9), -1);
    EXPECT_EQ(AlleleIndex(alleleValues, 0, 100), -1);
    EXPECT_EQ(AlleleIndex(alleleValues, 2, 1), -1);
}

}  // namespace
