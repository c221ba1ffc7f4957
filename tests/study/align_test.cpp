#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "study/align.h"

using namespace study;

namespace {

// Rows drawn from a flat Dirichlet: columns distinct with probability 1.
MembershipMatrix RandomMembership(int n, int k, std::mt19937 &gen)
{
    std::gamma_distribution<double> gamma(1.0, 1.0);
    MembershipMatrix q = ZeroMembership(n, k);
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k; ++j)
            sum += q.At(i, j) = gamma(gen);
        for (int j = 0; j < k; ++j)
            q.At(i, j) /= sum;
    }
    return q;
}

std::vector<int> RandomPermutation(int k, std::mt19937 &gen)
{
    std::vector<int> p(static_cast<std::size_t>(k));
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), gen);
    return p;
}

// Moves up to `amount` of membership from one random cluster to another in
// every row: the sort of difference two converged replicates show.
MembershipMatrix WithNoise(MembershipMatrix q, double amount, std::mt19937 &gen)
{
    std::uniform_int_distribution<int> cluster(0, q.K - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < q.N; ++i) {
        const int from = cluster(gen);
        const int to = cluster(gen);
        const double moved = std::min(q.At(i, from), amount * unit(gen));
        q.At(i, from) -= moved;
        q.At(i, to) += moved;
    }
    return q;
}

// Individuals of group g belong to cluster clusterOf[g] by `share`, the rest
// spread evenly.
MembershipMatrix GroupMembership(const std::vector<int> &groupSizes, const std::vector<int> &clusterOf, int k,
                                 double share)
{
    const int n = std::accumulate(groupSizes.begin(), groupSizes.end(), 0);
    MembershipMatrix q = ZeroMembership(n, k);
    int i = 0;
    for (std::size_t g = 0; g < groupSizes.size(); ++g)
        for (int member = 0; member < groupSizes[g]; ++member, ++i)
            for (int j = 0; j < k; ++j)
                q.At(i, j) = j == clusterOf[g] ? (k == 1 ? 1.0 : share) : (1.0 - share) / (k - 1);
    return q;
}

int Dominant(const MembershipMatrix &q, int i)
{
    int best = 0;
    for (int j = 1; j < q.K; ++j)
        if (q.At(i, j) > q.At(i, best))
            best = j;
    return best;
}

MembershipMatrix AlignedMatrix(const RunMembership &run, const AlignedRun &aligned)
{
    return PermuteColumns(run.Q, aligned.Order);
}

}  // namespace

TEST(Similarity, HandComputed)
{
    MembershipMatrix a = ZeroMembership(2, 2);
    a.Values = {1, 0, 1, 0};
    MembershipMatrix b = ZeroMembership(2, 2);
    b.Values = {0, 1, 0, 1};
    MembershipMatrix c = ZeroMembership(2, 2);
    c.Values = {1, 0, 0, 1};
    EXPECT_EQ(Similarity(a, a), 1.0);
    EXPECT_EQ(Similarity(a, b), 0.0);  // every individual wholly elsewhere
    // ||a - c||^2 = 2, sqrt(2 N) = 2.
    EXPECT_DOUBLE_EQ(Similarity(a, c), 1.0 - std::sqrt(2.0) / 2.0);
    EXPECT_EQ(Similarity(ZeroMembership(0, 3), ZeroMembership(0, 3)), 1.0);
}

// A matrix and a column-permuted copy: S = 1 exactly and the permutation
// comes back, for every K up to 12 (several permutations each).
TEST(MatchColumns, RecoversPermutationOfCopy)
{
    const unsigned seed = 7;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    for (int k = 1; k <= 12; ++k)
        for (int repeat = 0; repeat < 5; ++repeat) {
            SCOPED_TRACE(testing::Message() << "K = " << k);
            const MembershipMatrix q = RandomMembership(50, k, gen);
            const std::vector<int> p = RandomPermutation(k, gen);
            const MembershipMatrix copy = PermuteColumns(q, p);  // copy column j = q column p[j]
            const ColumnMatch match = MatchColumns(q, copy);
            EXPECT_EQ(match.Similarity, 1.0);
            ASSERT_EQ(match.Order.size(), static_cast<std::size_t>(k));
            for (int j = 0; j < k; ++j)
                EXPECT_EQ(p[match.Order[j]], j);
            EXPECT_EQ(PermuteColumns(copy, match.Order).Values, q.Values);
        }
}

// The matched similarity is the best over every permutation (enumerated).
TEST(MatchColumns, SimilarityIsTheBestOverAllPermutations)
{
    std::mt19937 gen(11);
    for (int k = 2; k <= 6; ++k) {
        const MembershipMatrix a = RandomMembership(30, k, gen);
        const MembershipMatrix b = RandomMembership(30, k, gen);
        const ColumnMatch match = MatchColumns(a, b);
        std::vector<int> p(static_cast<std::size_t>(k));
        std::iota(p.begin(), p.end(), 0);
        double best = -std::numeric_limits<double>::infinity();
        do
            best = std::max(best, Similarity(a, PermuteColumns(b, p)));
        while (std::next_permutation(p.begin(), p.end()));
        EXPECT_NEAR(match.Similarity, best, 1e-12) << "K = " << k;
        EXPECT_NEAR(Similarity(a, PermuteColumns(b, match.Order)), best, 1e-12) << "K = " << k;
    }
}

namespace {

// Five runs of K = 3 from two different structures: A (three runs) and B
// (two), each run a column permutation of its structure with a little noise.
// Input order A1 B1 A2 B2 A3; B1 has the highest log-likelihood, so the
// reference lies in the smaller mode.
class ModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 gen(3);
        const MembershipMatrix a = GroupMembership({14, 13, 13}, {0, 1, 2}, 3, 0.9);
        // B: the same individuals in three other groups.
        MembershipMatrix b = ZeroMembership(a.N, 3);
        for (int i = 0; i < a.N; ++i)
            for (int j = 0; j < 3; ++j)
                b.At(i, j) = j == i % 3 ? 0.8 : 0.1;
        // Permutations that do not commute, so that composing them in the
        // wrong order shows.
        const struct {
            const char *name;
            const MembershipMatrix *structure;
            double al;
            std::vector<int> permutation;
        } made[] = {{"A1", &a, -102, {1, 2, 0}},
                    {"B1", &b, -100, {2, 0, 1}},
                    {"A2", &a, -101, {0, 2, 1}},
                    {"B2", &b, -103, {1, 0, 2}},
                    {"A3", &a, -104, {2, 1, 0}}};
        for (const auto &m : made) {
            clean.push_back(PermuteColumns(*m.structure, m.permutation));
            runs.push_back({m.name, m.al, WithNoise(clean.back(), 0.02, gen)});
        }
    }

    std::vector<RunMembership> runs;
    std::vector<MembershipMatrix> clean;  // each run without its noise
};

}  // namespace

TEST_F(ModesTest, TwoModesOfThreeAndTwo)
{
    const KAlignment k3 = AlignWithinK(runs, kDefaultModeThreshold);
    EXPECT_EQ(k3.K, 3);
    EXPECT_EQ(k3.Reference, 1);  // B1
    ASSERT_EQ(k3.Modes.size(), 2u);
    EXPECT_EQ(k3.Modes[0].Runs, (std::vector<int>{2, 0, 4}));  // A2 A1 A3: best first
    EXPECT_EQ(k3.Modes[1].Runs, (std::vector<int>{1, 3}));     // B1 B2
    EXPECT_EQ(k3.Modes[0].BestRun(), 2);
    const int expectedMode[] = {0, 1, 0, 1, 0};
    for (std::size_t r = 0; r < runs.size(); ++r)
        EXPECT_EQ(k3.Runs[r].ModeIndex, expectedMode[r]) << runs[r].Name;
    // The reference keeps its own colours.
    EXPECT_EQ(k3.Runs[1].Order, (std::vector<int>{0, 1, 2}));

    for (const Mode &mode : k3.Modes) {
        // Members agree exactly once their noise is taken away.
        const MembershipMatrix best = PermuteColumns(clean[mode.BestRun()],
                                                     k3.Runs[mode.BestRun()].Order);
        for (int r : mode.Runs)
            EXPECT_EQ(PermuteColumns(clean[r], k3.Runs[r].Order).Values,
                      best.Values)
                << runs[r].Name;

        // Mean similarity, consensus and each member's similarity, recomputed
        // naively from the aligned matrices.
        MembershipMatrix mean = ZeroMembership(runs[0].Q.N, 3);
        double pairSum = 0.0;
        int pairs = 0;
        for (std::size_t x = 0; x < mode.Runs.size(); ++x) {
            const std::size_t rx = static_cast<std::size_t>(mode.Runs[x]);
            const MembershipMatrix ax = AlignedMatrix(runs[rx], k3.Runs[rx]);
            for (std::size_t v = 0; v < ax.Values.size(); ++v)
                mean.Values[v] += ax.Values[v] / static_cast<double>(mode.Runs.size());
            EXPECT_NEAR(k3.Runs[rx].Similarity,
                        Similarity(ax, AlignedMatrix(runs[mode.BestRun()],
                                                     k3.Runs[mode.BestRun()])),
                        1e-12);
            EXPECT_GE(k3.Runs[rx].Similarity, kDefaultModeThreshold);
            for (std::size_t y = x + 1; y < mode.Runs.size(); ++y) {
                const std::size_t ry = static_cast<std::size_t>(mode.Runs[y]);
                pairSum += Similarity(ax, AlignedMatrix(runs[ry], k3.Runs[ry]));
                ++pairs;
            }
        }
        EXPECT_NEAR(mode.MeanSimilarity, pairSum / pairs, 1e-12);
        EXPECT_LT(mode.MeanSimilarity, 1.0);
        ASSERT_EQ(mode.Consensus.Values.size(), mean.Values.size());
        for (std::size_t v = 0; v < mean.Values.size(); ++v)
            EXPECT_NEAR(mode.Consensus.Values[v], mean.Values[v], 1e-15);
    }
    // The two structures are far apart: each mode's best run against the other's.
    EXPECT_LT(MatchColumns(runs[2].Q, runs[1].Q).Similarity, 0.8);
}

TEST_F(ModesTest, ThresholdAndTies)
{
    struct Case {
        const char *name;
        std::vector<int> keep;  // input runs used
        double threshold;
        std::vector<std::vector<int>> modes;  // input indices of the kept runs
    };
    const std::vector<Case> cases = {
        {"threshold 1: every noisy run alone, equal sizes by log-likelihood", {0, 1, 2, 3, 4}, 1.0,
         {{1}, {2}, {0}, {3}, {4}}},
        {"threshold 0: one mode", {0, 1, 2, 3, 4}, 0.0, {{1, 2, 0, 3, 4}}},
        {"two modes of two: the one with the better best run is major", {0, 1, 2, 3}, kDefaultModeThreshold,
         {{1, 3}, {2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunMembership> kept;
        for (int r : c.keep)
            kept.push_back(runs[r]);
        const KAlignment k3 = AlignWithinK(kept, c.threshold);
        std::vector<std::vector<int>> modes;
        for (const Mode &mode : k3.Modes) {
            modes.emplace_back();
            for (int r : mode.Runs)
                modes.back().push_back(c.keep[r]);
        }
        EXPECT_EQ(modes, c.modes);
    }
}

// An unknown log-likelihood ranks below every known one.
TEST_F(ModesTest, UnknownLogLikelihoodRanksLast)
{
    runs[1].AverageLogLikelihood = std::numeric_limits<double>::quiet_NaN();
    const KAlignment k3 = AlignWithinK(runs, kDefaultModeThreshold);
    EXPECT_EQ(k3.Reference, 2);
    EXPECT_EQ(k3.Modes[1].Runs, (std::vector<int>{3, 1}));
}

// Four groups of individuals; K = 2 joins g0+g1 and g2+g3, K = 3 splits the
// second cluster into g2 and g3, K = 4 splits the first into g0 and g1. The
// larger part of a split keeps the old colour; the smaller takes the new one.
TEST(AlignAcrossK, NestedSplitsKeepTheirColours)
{
    const std::vector<int> sizes = {15, 10, 20, 10};
    const std::vector<std::vector<int>> truth = {{0, 0, 1, 1}, {0, 0, 1, 2}, {0, 1, 2, 3}};
    std::mt19937 gen(5);
    std::vector<std::vector<RunMembership>> byK;
    // Given largest K first, to show that the order of the input does not matter.
    for (int t = 2; t >= 0; --t) {
        const int k = t + 2;
        const MembershipMatrix q = GroupMembership(sizes, truth[t], k, 0.85);
        byK.emplace_back();
        const char *names[] = {"R1", "R2", "R3"};
        for (int r = 0; r < 3; ++r)
            byK.back().push_back({names[r], -100.0 - r,
                                  WithNoise(PermuteColumns(q, RandomPermutation(k, gen)), 0.02, gen)});
    }
    std::vector<KAlignment> aligned;
    std::string error;
    ASSERT_TRUE(AlignStudy(byK, kDefaultModeThreshold, aligned, &error)) << error;
    ASSERT_EQ(aligned.size(), 3u);
    EXPECT_EQ(aligned[0].K, 2);
    EXPECT_EQ(aligned[2].K, 4);

    const int first[] = {0, 15, 25, 45};  // first individual of each group
    const MembershipMatrix &k2 = aligned[0].Modes.front().Consensus;
    const int x = Dominant(k2, first[0]);
    const int y = Dominant(k2, first[2]);
    ASSERT_NE(x, y);
    // Expected colour of each group at K = 2, 3, 4.
    const std::vector<std::vector<int>> colour = {{x, x, y, y}, {x, x, y, 2}, {x, 3, y, 2}};
    for (std::size_t t = 0; t < 3; ++t) {
        const KAlignment &a = aligned[t];
        SCOPED_TRACE(testing::Message() << "K = " << a.K);
        ASSERT_EQ(a.Modes.size(), 1u);
        std::vector<int> sorted = a.FromPreviousK;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> identity(static_cast<std::size_t>(a.K));
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(sorted, identity);
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(Dominant(a.Modes.front().Consensus, first[g]), colour[t][g])
                << "group " << g;
            // Every run, not only the consensus, is reported in that order.
            const std::vector<RunMembership> &runs = byK[2 - t];
            for (std::size_t r = 0; r < runs.size(); ++r) {
                EXPECT_EQ(Dominant(AlignedMatrix(runs[r], a.Runs[r]), first[g]), colour[t][g])
                    << "group " << g << ", run " << runs[r].Name;
            }
        }
        if (t > 0) {
            EXPECT_GT(a.SimilarityToPreviousK, 0.7);
        }
    }
}

TEST(AlignStudy, RefusesBadInput)
{
    std::mt19937 gen(9);
    auto run = [&](const char *name, int n, int k) { return RunMembership{name, -1.0, RandomMembership(n, k, gen)}; };
    struct Case {
        const char *name;
        std::vector<std::vector<RunMembership>> runsByK;
        double threshold;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"individuals differ within a K", {{run("R1", 10, 2), run("R2", 9, 2)}}, 0.97,
         "run R2 (K = 2) has 9 individuals where the others have 10"},
        {"individuals differ across K", {{run("R1", 10, 2)}, {run("R1", 11, 3)}}, 0.97,
         "run R1 (K = 3) has 11 individuals where the others have 10"},
        {"clusters differ within a K", {{run("R1", 10, 2), run("R2", 10, 3)}}, 0.97,
         "run R2 has 3 clusters and run R1 of the same K has 2"},
        {"K twice", {{run("R1", 10, 2)}, {run("R1", 10, 2)}}, 0.97, "K = 2 is given twice"},
        {"K without runs", {{run("R1", 10, 2)}, {}}, 0.97, "a K without runs"},
        {"threshold above 1", {{run("R1", 10, 2)}}, 1.5, "the similarity threshold 1.5 is not between 0 and 1"},
        {"threshold not a number", {{run("R1", 10, 2)}}, std::nan(""), "is not between 0 and 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KAlignment> aligned(1);
        std::string error;
        EXPECT_FALSE(AlignStudy(c.runsByK, c.threshold, aligned, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(aligned.empty());
    }
}
