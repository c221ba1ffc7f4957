/*
 * Tests a hierarchical clustering of genotypes stage by stage: distances, the rule that updates
 * them after a merge, the sequence of merges, the cut into labels, the random relabelling and the
 * start matrix. Distances travel as a flat array with one entry per pair i < j, and merges as two
 * parallel lists in which second[t] joins first[t] at step t. Small cases are worked out by hand;
 * larger ones are held against two plain reference versions, NaiveAlleleSharing and RescanEngine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "clustering/hclustering.h"

namespace {

// Braces nest as individual, copy, locus: {{{1, 5}, {2, 6}}} is one individual with 1 and 2 at
// locus 0 and 5 and 6 at locus 1.
Vctr3DInt MakeX(const std::vector<std::vector<std::vector<int32_t>>> &rows)
{
    return rows;
}

// Random genotypes: N x A x L values drawn from [low, high].
Vctr3DInt RandomX(int N, int A, int L, int low, int high, unsigned seed)
{
    // The generator's stream is fixed by the standard but the distribution's mapping is not, so
    // values may differ between standard libraries. Tests using this data should compare two
    // computations, not stored numbers.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> value(low, high);
    Vctr3DInt X;
    InitVctr3D(X, N, A, L, 0);
    for (auto &individual : X)
        for (auto &copy : individual)
            for (auto &x : copy)
                x = value(gen);
    return X;
}

// Compares every copy of i with every copy of j, A * A comparisons per locus, and appends pairs in
// the order (0,1), (0,2) and so on. The sizes are read from X[0][0], so X must not be empty.
DistanceArray NaiveAlleleSharing(const Vctr3DInt &X)
{
    const int N = static_cast<int>(X.size()), A = static_cast<int>(X[0].size()), L = static_cast<int>(X[0][0].size());
    DistanceArray D;
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j) {
            int M = 0;
            for (int l = 0; l < L; ++l)
                for (int a = 0; a < A; ++a)
                    for (int b = 0; b < A; ++b)
                        M += X[i][a][l] == X[j][b][l];
            // The random-data test compares with exact equality, so keep the division first and
            // the subtraction second; an algebraically equal form could differ in the last bit.
            D.push_back(1.0 - static_cast<double>(M) / static_cast<double>(L * A * A));
        }
    return D;
}

// The closest-pair search as a plain rescan of every active pair at every
// step: the reference the merge engine must match merge for merge.
void RescanEngine(int N, DistanceArray D, int method, Vctr1DInt &first, Vctr1DInt &second)
{
    std::vector<int> n(N, 1);
    std::vector<bool> active(N, true);
    auto at = [&](int x, int y) -> double & {
        return D[PairPosition(N, std::min(x, y), std::max(x, y))];
    };
    first.assign(N > 1 ? N - 1 : 0, 0);
    second = first;
    for (int t = 0; t + 1 < N; ++t) {
        // The strict comparison against the sentinel keeps the first of several equal pairs, the
        // one with the smallest p and then the smallest q. It also passes over NaN and any
        // distance not below the sentinel.
        double best = kInfiniteDistance;
        int p = -1, q = -1;
        for (int i = 0; i < N; ++i)
            for (int j = i + 1; j < N; ++j)
                if (active[i] && active[j] && at(i, j) < best) {
                    best = at(i, j);
                    p = i;
                    q = j;
                }
        if (p < 0)  // nothing below the sentinel: the first active pair
            for (int i = 0; i < N && p < 0; ++i)
                for (int j = i + 1; j < N && active[i]; ++j)
                    if (active[j]) {
                        p = i;
                        q = j;
                        break;
                    }
        first[t] = p;
        second[t] = q;
        // The merged cluster lives on as p, so its index is that of its smallest member. Distances
        // from q are read once more in the update below and then no longer matter.
        active[q] = false;
        const double dpq = at(p, q);
        for (int k = 0; k < N; ++k)
            if (active[k] && k != p)
                at(p, k) = LanceWilliamsUpdate(method, at(p, k), at(q, k), dpq, n[p], n[q], n[k]);
        // Sizes change only after the loop, because each update needs those from before the merge.
        n[p] += n[q];
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Distances

struct DistanceCase {
    const char *name;
    Vctr3DInt X;
    bool alleleSharing;
    std::vector<double> expected;
};

class DistanceTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceTest, MatchesHandComputedValues)
{
    const DistanceCase &c = GetParam();
    const DistanceArray D = BuildDistanceMatrix(c.X, c.alleleSharing);
    ASSERT_EQ(D.size(), c.expected.size());
    for (size_t i = 0; i < D.size(); ++i)
        EXPECT_DOUBLE_EQ(D[i], c.expected[i]) << "pair position " << i;
}

// Identical heterozygotes are not at distance 0: at each locus 2 of the 4 copy pairs match, giving
// 1 - 4/8 = 0.5. The Euclidean form pairs copy with like copy, so differences of -3, 0, 0 and 4
// give the root of 9 + 16, which is 5.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DistanceTest,
    ::testing::Values(
        DistanceCase{"IdenticalHomozygotes", MakeX({{{1, 2}, {1, 2}}, {{1, 2}, {1, 2}}}), true, {0.0}},
        DistanceCase{"IdenticalHeterozygotes", MakeX({{{1, 3}, {2, 4}}, {{1, 3}, {2, 4}}}), true, {0.5}},
        // Locus 0: copies {1,2} vs {2,2}: 2 of 4 match; locus 1: {5,5} vs {6,7}: 0 of 4.
        DistanceCase{"PartialSharing", MakeX({{{1, 5}, {2, 5}}, {{2, 6}, {2, 7}}}), true, {1.0 - 2.0 / 8.0}},
        // Equal missing codes count as matches; different negative codes do not.
        DistanceCase{"MissingCodesCompareAsValues", MakeX({{{-9, -1}}, {{-9, -2}}}), true, {0.5}},
        // Order (0,1), (0,2), (1,2); haploid.
        DistanceCase{"StorageOrder", MakeX({{{1, 1, 1}}, {{1, 2, 2}}, {{1, 1, 2}}}), true,
                     {2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}},
        DistanceCase{"EuclideanSameCopyOnly", MakeX({{{1, 2}, {3, 4}}, {{4, 2}, {3, 0}}}), false, {5.0}},
        DistanceCase{"EuclideanNegativeValues", MakeX({{{-9}}, {{3}}, {{-9}}}), false, {12.0, 0.0, 12.0}},
        // A 32-bit square would overflow here; the distance stays exact.
        DistanceCase{"EuclideanFullRange", MakeX({{{INT32_MIN}}, {{INT32_MAX}}}), false, {4294967295.0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Distance, CompactCodesAgreeWithPlainCountsOnRandomData)
{
    // Shapes cover one block, several blocks, lane overflow (A = 2, L = 2100;
    // A = 12), and a locus with more than 256 distinct values (raw fallback).
    const std::vector<std::tuple<int, int, int, int, int>> shapes = {
        {9, 2, 1, -2, 2}, {13, 2, 100, 0, 1}, {7, 1, 70, -9, 3}, {11, 3, 33, 0, 4},
        {6, 2, 2100, 0, 2}, {5, 12, 40, 0, 3}, {300, 1, 3, 0, 100000}};
    unsigned seed = 1;
    for (const auto &[N, A, L, low, high] : shapes) {
        const Vctr3DInt X = RandomX(N, A, L, low, high, seed++);
        const DistanceArray expected = NaiveAlleleSharing(X);
        const DistanceArray D = BuildDistanceMatrix(X, true);
        ASSERT_EQ(D.size(), expected.size());
        for (size_t i = 0; i < D.size(); ++i)
            ASSERT_EQ(D[i], expected[i]) << "N=" << N << " A=" << A << " L=" << L << " pair " << i;
    }
}

TEST(Distance, FewerThanTwoIndividualsGiveNoDistance)
{
    EXPECT_TRUE(BuildDistanceMatrix(MakeX({{{1, 2}}}), true).empty());
    EXPECT_TRUE(BuildDistanceMatrix(Vctr3DInt{}, true).empty());
}

// ---------------------------------------------------------------------------
// Update rules

struct UpdateCase {
    int method;
    double expected;
};

class UpdateRuleTest : public ::testing::TestWithParam<UpdateCase> {};

// d(p,k) = 2, d(q,k) = 6, d(p,q) = 4, n(p) = 1, n(q) = 3, n(k) = 2.
TEST_P(UpdateRuleTest, GivesTheRuleOfItsCode)
{
    const UpdateCase &c = GetParam();
    EXPECT_DOUBLE_EQ(LanceWilliamsUpdate(c.method, 2.0, 6.0, 4.0, 1, 3, 2), c.expected);
}

// With the inputs above, group average gives (2 + 18) / 4 = 5, centroid first takes off 3 * 4 / 4
// = 3 and gives 17 / 4 = 4.25, and Ward gives (6 + 30 - 8) / 6, about 4.67.
INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateRuleTest,
    ::testing::Values(UpdateCase{kGroupAverage, (1 * 2.0 + 3 * 6.0) / 4},
                      UpdateCase{kCentroid, (1 * 2.0 + 3 * 6.0 - 1 * 3 * 4.0 / 4) / 4},
                      UpdateCase{kCompleteLinkage, 6.0}, UpdateCase{kWeightedAverage, 4.0},
                      UpdateCase{kMedian, 4.0 - 1.0}, UpdateCase{kSingleLinkage, 2.0},
                      UpdateCase{kWard, ((1 + 2) * 2.0 + (3 + 2) * 6.0 - 2 * 4.0) / 6}),
    [](const auto &info) { return "Method" + std::to_string(info.param.method); });

TEST(UpdateRule, WardRoundsAsWritten)
{
    // 1/3-like values where the order of operations shows in the last bit.
    const double dpk = 0.1, dqk = 0.7, dpq = 0.3;
    const double expected = ((2 + 5) * dpk + (3 + 5) * dqk - 5 * dpq) / (2 + 3 + 5);
    EXPECT_EQ(LanceWilliamsUpdate(kWard, dpk, dqk, dpq, 2, 3, 5), expected);
}

TEST(UpdateRuleDeathTest, UnknownCodeEndsTheRunAtTheFirstUpdate)
{
    // 7 and -1 lie just outside the codes 0 to 6 that MergeHistoryTest runs through.
    EXPECT_EXIT(LanceWilliamsUpdate(7, 1, 1, 1, 1, 1, 1), ::testing::ExitedWithCode(1),
                "^Unsupported Clustering Method - HClusteringEngine\n$");
    // Three individuals are the smallest number that leaves a third cluster to update after a
    // merge.
    DistanceArray D(3, 1.0);
    Vctr1DInt first, second;
    EXPECT_EXIT(HClusteringEngine(3, D, -1, first, second), ::testing::ExitedWithCode(1),
                "^Unsupported Clustering Method - HClusteringEngine\n$");
    // Two individuals merge without any update, so no code is ever checked.
    DistanceArray two(1, 0.5);
    HClusteringEngine(2, two, 9, first, second);
    EXPECT_EQ(first, Vctr1DInt({0}));
    EXPECT_EQ(second, Vctr1DInt({1}));
}

// ---------------------------------------------------------------------------
// Merge order

TEST(MergeEngine, EqualDistancesMergeIntoTheSmallestPairInOrder)
{
    const int N = 6;
    DistanceArray D(N * (N - 1) / 2, 1.0);
    Vctr1DInt first, second;
    // Ward's rule keeps equal distances equal: the first update gives (2 + 2 - 1) / 3 = 1. The tie
    // therefore lasts to the end, 0 takes in 1 to 5 in turn, and a cut at 2 leaves out the last
    // merge, so 5 stands alone.
    HClusteringEngine(N, D, kWard, first, second);
    EXPECT_EQ(first, Vctr1DInt({0, 0, 0, 0, 0}));
    EXPECT_EQ(second, Vctr1DInt({1, 2, 3, 4, 5}));
    EXPECT_EQ(CutTree(first, second, 2), Vctr1DInt({0, 0, 0, 0, 0, 1}));
}

TEST(MergeEngine, TieGoesToSmallestPThenSmallestQ)
{
    // Distance 1 at (1,3), (1,2), (2,3) and (0,4), 5 elsewhere: (0,4) wins on
    // p, then (1,2) wins on q over (1,3).
    const int N = 5;
    DistanceArray D(N * (N - 1) / 2, 5.0);
    for (auto [i, j] : std::vector<std::pair<int, int>>{{1, 3}, {1, 2}, {2, 3}, {0, 4}})
        D[PairPosition(N, i, j)] = 1.0;
    Vctr1DInt first, second;
    // Merging 4 into 0 leaves 0 at min(5, 5) = 5 from the others, so the second step sees only the
    // tie among 1, 2 and 3.
    HClusteringEngine(N, D, kSingleLinkage, first, second);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(second[0], 4);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(second[1], 2);
}

class MergeHistoryTest : public ::testing::TestWithParam<int> {};

// Integer distances from small ranges make ties on nearly every step; the
// merge engine must reproduce the full rescan step for step.
TEST_P(MergeHistoryTest, EqualsFullRescanOnTieHeavyData)
{
    const int method = GetParam();
    std::mt19937 gen(1000 + method);
    for (int N : {2, 3, 4, 5, 8, 17, 40, 97, 160}) {
        for (int range : {1, 2, 3, 8, 1000}) {
            std::uniform_int_distribution<int> value(0, range);
            DistanceArray D(static_cast<size_t>(N) * (N - 1) / 2);
            for (double &d : D)
                d = value(gen);
            Vctr1DInt refFirst, refSecond, first, second;
            RescanEngine(N, D, method, refFirst, refSecond);
            DistanceArray consumed = D;
            HClusteringEngine(N, consumed, method, first, second);
            ASSERT_EQ(first, refFirst) << "N=" << N << " range=" << range;
            ASSERT_EQ(second, refSecond) << "N=" << N << " range=" << range;
        }
    }
}

TEST_P(MergeHistoryTest, EqualsFullRescanOnGenotypeDistances)
{
    const int method = GetParam();
    for (int N : {30, 120}) {
        // Two copies at seven loci allow at most 28 matches, hence at most 29 different distances
        // for the 7140 pairs of 120 individuals, so ties are certain.
        const Vctr3DInt X = RandomX(N, 2, 7, 0, 1, 77 + N);
        DistanceArray D = BuildDistanceMatrix(X, true);
        Vctr1DInt refFirst, refSecond, first, second;
        RescanEngine(N, D, method, refFirst, refSecond);
        HClusteringEngine(N, D, method, first, second);
        ASSERT_EQ(first, refFirst) << "N=" << N;
        ASSERT_EQ(second, refSecond) << "N=" << N;
    }
}

TEST_P(MergeHistoryTest, EqualsFullRescanWithInfiniteAndUndefinedDistances)
{
    const int method = GetParam();
    std::mt19937 gen(7 + method);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {kInfiniteDistance, 2e300, std::numeric_limits<double>::infinity(), nan};
    for (int N : {3, 6, 25}) {
        std::uniform_int_distribution<int> pick(0, 5);
        DistanceArray D(static_cast<size_t>(N) * (N - 1) / 2);
        for (double &d : D) {
            // Draws 0 to 3 pick a special value, 4 and 5 stand for themselves, so about two thirds
            // of the distances are special. A step may then find no pair below the sentinel, where
            // the reference takes the first active pair and the engine must agree.
            const int v = pick(gen);
            d = v < 4 ? specials[v] : v;
        }
        Vctr1DInt refFirst, refSecond, first, second;
        RescanEngine(N, D, method, refFirst, refSecond);
        HClusteringEngine(N, D, method, first, second);
        ASSERT_EQ(first, refFirst) << "N=" << N;
        ASSERT_EQ(second, refSecond) << "N=" << N;
    }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, MergeHistoryTest, ::testing::Range(0, 7),
                         [](const auto &info) { return "Method" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Cutting the tree

TEST(CutTree, CutsByNumberOfClusters)
{
    // Merges: (2,3), (0,4), (0,1), (0,2).
    const Vctr1DInt first = {2, 0, 0, 0}, second = {3, 4, 1, 2};
    struct Row {
        int K;
        Vctr1DInt labels;
    };
    // A cut at K applies the first N - K merges. For K = 3 these are (2,3) and (0,4), leaving
    // {0,4}, {1} and {2,3}, numbered by smallest member as 0, 1, 2. K = 0 gives the same as 1, and
    // K = 9 the same as 5.
    for (const Row &row : std::vector<Row>{{1, {0, 0, 0, 0, 0}},
                                           {0, {0, 0, 0, 0, 0}},
                                           {2, {0, 0, 1, 1, 0}},
                                           {3, {0, 1, 2, 2, 0}},
                                           {5, {0, 1, 2, 3, 4}},
                                           {9, {0, 1, 2, 3, 4}}})
        EXPECT_EQ(CutTree(first, second, row.K), row.labels) << "K=" << row.K;
}

TEST(HClustering, GroupsIdenticalIndividualsAndLabelsBySmallestMember)
{
    // Individuals 1 and 3 share one genotype, 0, 2 and 4 another.
    const Vctr3DInt X = MakeX({{{1, 1}, {1, 1}}, {{2, 2}, {2, 2}}, {{1, 1}, {1, 1}}, {{2, 2}, {2, 2}}, {{1, 1}, {1, 2}}});
    // Individual 4 matches individual 0 in 6 of 8 copy pairs, distance 0.25, and individual 1 in 2
    // of 8, distance 0.75, so it joins the cluster of 0.
    EXPECT_EQ(HClustering(X, kWard, 2, true), Vctr1DInt({0, 1, 0, 1, 0}));
    EXPECT_EQ(HClustering(X, kWard, 5, true), Vctr1DInt({0, 1, 2, 3, 4}));
}

TEST(HClustering, SingleIndividualGetsLabelZero)
{
    EXPECT_EQ(HClustering(MakeX({{{4, 5}}}), kWard, 3, true), Vctr1DInt({0}));
}

TEST(HClusteringDeathTest, NoIndividualEndsTheRun)
{
    EXPECT_EXIT(HClustering(Vctr3DInt{}, kWard, 2, true), ::testing::ExitedWithCode(1), "^Empty Data - HClustering\n$");
}

// ---------------------------------------------------------------------------
// Relabelling and start matrix

TEST(Relabel, ShareFollowsTheLociRule)
{
    // The cases fit a quarter of the individuals below 120 loci and a twentieth from 120 on,
    // rounded down but at least 1: 39 / 20 = 1.95 gives 1, 41 / 20 = 2.05 gives 2, and 3 / 4 is
    // raised to 1.
    EXPECT_EQ(RelabelShare(100, 119), 25);
    EXPECT_EQ(RelabelShare(100, 120), 5);
    EXPECT_EQ(RelabelShare(3, 200), 1);
    EXPECT_EQ(RelabelShare(3, 10), 1);
    EXPECT_EQ(RelabelShare(19, 500), 1);
    EXPECT_EQ(RelabelShare(39, 500), 1);
    EXPECT_EQ(RelabelShare(41, 500), 2);
}

TEST(Relabel, MovesExactlyTheShareEachOnce)
{
    for (auto [N, L, K] : std::vector<std::tuple<int, int, int>>{{100, 119, 2}, {100, 120, 3}, {3, 200, 2}, {57, 10, 7}}) {
        Vctr1DInt labels(N);
        for (int i = 0; i < N; ++i)
            labels[i] = i % K;
        const Vctr1DInt before = labels;
        RandomSource rng(12345);
        RelabelClusters(labels, K, L, rng);
        int moved = 0;
        for (int i = 0; i < N; ++i) {
            // Counting changed labels is enough to show that each mover was drawn once: a repeated
            // individual, or one given its old label again, would leave the count below the share.
            moved += labels[i] != before[i];
            EXPECT_GE(labels[i], 0);
            EXPECT_LT(labels[i], K);
        }
        EXPECT_EQ(moved, RelabelShare(N, L)) << "N=" << N << " L=" << L;
    }
}

TEST(Relabel, DrawsInTheStatedOrder)
{
    const int N = 12, K = 3, L = 5;
    Vctr1DInt labels = {0, 0, 1, 1, 2, 2, 0, 1, 2, 0, 1, 2};
    Vctr1DInt expected = labels;
    RandomSource rng(99), replay(99);
    RelabelClusters(labels, K, L, rng);

    Vctr1DInt all(N), clusters = {0, 1, 2}, chosen(3);
    for (int i = 0; i < N; ++i)
        all[i] = i;
    // The replay fixes the order of draws: all movers come first in a single call, 12 / 4 = 3 of
    // them at 5 loci, then labels follow in the order the movers were drawn. A draw equal to the
    // old label is thrown away and repeated, which also uses up random numbers.
    replay.Choose(chosen.data(), chosen.size(), all.data(), all.size());
    for (int i : chosen) {
        int32_t label = expected[i];
        while (label == expected[i])
            replay.Choose(&label, 1, clusters.data(), clusters.size());
        expected[i] = label;
    }
    EXPECT_EQ(labels, expected);
    // Equal next numbers show that both generators stand at the same point, so no extra draw was
    // made.
    EXPECT_EQ(rng.Uniform(), replay.Uniform());
}

TEST(Relabel, OneClusterDrawsNothing)
{
    Vctr1DInt labels(10, 0);
    RandomSource rng(5), fresh(5);
    // With one cluster there is no other label to move to, and redrawing until the label differs
    // would never end. The generator must also stay untouched, as later draws depend on it.
    RelabelClusters(labels, 1, 10, rng);
    EXPECT_EQ(labels, Vctr1DInt(10, 0));
    EXPECT_EQ(rng.Uniform(), fresh.Uniform());
}

TEST(StartMatrix, OneOnePerRow)
{
    Vctr2DDbl P;
    // P gets its shape beforehand, and the fill of 0.5 shows that every entry is overwritten.
    // Label 2 in row 0 gives {0, 0, 1}; column 1 stays zero because no individual has that label.
    InitVctr2D(P, 3, 3, 0.5);
    StartMatrixFromLabels({2, 0, 2}, P);
    EXPECT_EQ(P, Vctr2DDbl({{0, 0, 1}, {1, 0, 0}, {0, 0, 1}}));
}
