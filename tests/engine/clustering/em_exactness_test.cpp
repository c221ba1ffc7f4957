#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "clustering/em.h"
#include "clustering/em_numerics.h"
#include "em_reference.h"

namespace {

// Groups ordered along a line: at locus l every copy of group g carries
// allele 1 when g is below a threshold that cycles through the groups, 2
// otherwise, so groups g and h differ at a share of the loci that grows with
// |g - h|. A cluster scores 707 per differing copy below the right one, so the
// clusters of a far group lie 707 or more below several others and their
// posteriors are near 1 / (m e^707), deep below 2^-1022 (and 0 once the sum
// of the m terms e^707 overflows). Some individuals have an odd copy, a few
// carry alleles of two groups, some copies are missing, and cluster K - 1
// starts empty: its mixing proportion and counts are sums of subnormals.
struct SeparatedCase {
    const char *name;
    int K, A, L, perGroup;
    EmVariant variant;
    int I;
};

Data SeparatedData(const SeparatedCase &c, unsigned seed)
{
    const int groups = c.K - 1;
    const int N = groups * c.perGroup + 3;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Vctr3DInt X;
    InitVctr3D(X, N, c.A, c.L, 0);
    const auto allele = [&](int g, int l) { return g < 1 + l % std::max(groups - 1, 1) ? 1 : 2; };
    for (int i = 0; i < N; ++i) {
        const int g = i % groups;
        const bool bridge = i >= groups * c.perGroup;
        for (int a = 0; a < c.A; ++a)
            for (int l = 0; l < c.L; ++l) {
                const int from = bridge && unit(gen) < 0.5 ? (g + 2) % groups : g;
                int x = allele(from, l);
                if (i % 7 == 3 && a == 0 && l == i % c.L)
                    x = 3 - x;
                X[i][a][l] = unit(gen) < 0.03 ? -9 : x;
            }
    }
    return FixedData(X);
}

// Hard start: each individual in its group's cluster, cluster K - 1 empty,
// individual 0 in the wrong cluster.
void SeparatedStart(const Data &d, int K, EmEstimates &em, int I)
{
    RandomSource unused(1);
    StartEM(d.X, d.AlleleValues, K, I, EmStart::Random, unused, em);
    const int N = static_cast<int>(d.X.size());
    for (int i = 0; i < N; ++i) {
        std::fill(em.ClusteringProb[i].begin(), em.ClusteringProb[i].end(), 0.0);
        em.ClusteringProb[i][i == 0 ? 1 : i % (K - 1)] = 1.0;
    }
}

int CountSubnormals(const Vctr2DDbl &rows)
{
    int count = 0;
    for (const auto &row : rows)
        for (double v : row)
            count += v > 0.0 && v < DBL_MIN;
    return count;
}

class DeepSubnormalTest : public ::testing::TestWithParam<SeparatedCase> {};

// The reference meets subnormal memberships in every iteration; the fast
// iterations give its numbers bit for bit without any subnormal operand or
// result in their own arithmetic (the processor's flags say so on x86-64).
TEST_P(DeepSubnormalTest, MatchesThePlainIterationWithoutSubnormalArithmetic)
{
    const SeparatedCase &c = GetParam();
    const Data d = SeparatedData(c, 17 * c.K + c.A);
    EmEstimates start;
    SeparatedStart(d, c.K, start, c.I);

    EmEstimates fast = start, ref = start;
    RandomSource fastRng(5), refRng(5);
    em_numerics::FloatAudit audit;
    EmOptions options;
    options.audit = &audit;
    testing::internal::CaptureStdout();
    IterateEM(d.X, d.AlleleValues, c.K, c.I, c.variant, fastRng, fast, options);
    testing::internal::GetCapturedStdout();
    ReferenceIterate(d, c.K, c.I, c.variant, refRng, ref);

    EXPECT_GT(CountSubnormals(ref.ClusteringProb), static_cast<int>(d.X.size()))
        << "the case must reach deep subnormal memberships";
    EmEstimates second = start;
    RandomSource secondRng(5);
    ReferenceIterate(d, c.K, 2, c.variant, secondRng, second);
    EXPECT_GT(second.MixingProp[c.K - 1], 0.0);
    EXPECT_LT(second.MixingProp[c.K - 1], DBL_MIN) << "the empty cluster's share in the second M-step is subnormal";
    ExpectSameEstimates(fast, ref);
    RecordProperty("library_calls_meeting_subnormals", std::to_string(audit.libraryCalls.load()));
    EXPECT_EQ(fastRng.Uniform(), refRng.Uniform()) << "both used the same number of draws";
    if (em_numerics::FloatAudit::kFlagsReadable) {
        EXPECT_FALSE(audit.subnormalArithmetic.load());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepSubnormalTest,
    ::testing::Values(SeparatedCase{"Haploid", 8, 1, 40, 6, EmVariant::Plain, 12},
                      SeparatedCase{"Diploid", 8, 2, 30, 6, EmVariant::Plain, 12},
                      SeparatedCase{"Triploid", 8, 3, 20, 5, EmVariant::Plain, 12},
                      SeparatedCase{"DiploidAnnealed", 9, 2, 25, 5, EmVariant::Annealed, 20},
                      SeparatedCase{"DiploidStochastic", 8, 2, 25, 5, EmVariant::Stochastic, 20},
                      // 19 clusters 707 above: the posterior sum overflows and
                      // the membership is exactly 0.
                      SeparatedCase{"SumsBeyondTheLargestDouble", 20, 2, 12, 3, EmVariant::Plain, 8},
                      SeparatedCase{"RuntimeWidth", 36, 1, 10, 2, EmVariant::Plain, 6}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Settling: well-separated groups reach a fixed point of the iterations long
// before the last one. The iterations after it are filled in, not computed;
// the numbers, the log-likelihood of every iteration and the random draws
// must be those of computing them all.

struct SettlingCase {
    const char *name;
    SeparatedCase data;
    int threads;
};

class SettlingTest : public ::testing::TestWithParam<SettlingCase> {};

TEST_P(SettlingTest, FilledIterationsAreTheComputedOnes)
{
    const SettlingCase &c = GetParam();
    const Data d = SeparatedData(c.data, 31 * c.data.K + c.data.A);
    EmEstimates start;
    SeparatedStart(d, c.data.K, start, c.data.I);
    EmEstimates fast = start, ref = start;
    RandomSource fastRng(8), refRng(8);
    int computed = -1;
    EmOptions options;
    options.threads = c.threads;
    options.iterationsComputed = &computed;
    testing::internal::CaptureStdout();
    IterateEM(d.X, d.AlleleValues, c.data.K, c.data.I, c.data.variant, fastRng, fast, options);
    const std::string progress = testing::internal::GetCapturedStdout();
    ReferenceIterate(d, c.data.K, c.data.I, c.data.variant, refRng, ref);

    EXPECT_LT(computed, c.data.I / 2) << "the case must settle early";
    if (c.data.variant != EmVariant::Plain) {
        EXPECT_GT(computed, c.data.I / 10) << "not before the early phase ends";
    }
    ExpectSameEstimates(fast, ref);
    EXPECT_EQ(fastRng.Uniform(), refRng.Uniform()) << "both used the same number of draws";
    std::string expected;
    for (int t = 100; t <= c.data.I; t += 100)
        expected += std::to_string(t) + " Iterations Completed\n";
    EXPECT_EQ(progress, expected) << "every progress line, as if computed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettlingTest,
    ::testing::Values(SettlingCase{"Plain", {"", 6, 2, 30, 6, EmVariant::Plain, 300}, 1},
                      SettlingCase{"PlainTwoThreads", {"", 6, 2, 30, 6, EmVariant::Plain, 300}, 2},
                      SettlingCase{"Haploid", {"", 5, 1, 40, 6, EmVariant::Plain, 250}, 3},
                      SettlingCase{"Annealed", {"", 6, 2, 30, 6, EmVariant::Annealed, 400}, 1},
                      SettlingCase{"Stochastic", {"", 6, 2, 30, 6, EmVariant::Stochastic, 400}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Threads

struct ThreadCase {
    const char *name;
    int N, A, L, alleles, K, I;
    EmVariant variant;
};

class ThreadCountTest : public ::testing::TestWithParam<ThreadCase> {};

// Every thread count gives the one-thread numbers bit for bit, and draws the
// same random numbers.
TEST_P(ThreadCountTest, GivesTheSameNumbersForEveryCount)
{
    const ThreadCase &c = GetParam();
    const Data d = RandomData(c.N, c.A, c.L, c.alleles, 0.05, 7 * c.N + c.K);
    RandomSource startRng(99);
    EmEstimates start;
    StartEM(d.X, d.AlleleValues, c.K, c.I, EmStart::Hierarchical, startRng, start);
    EmEstimates one = start;
    RandomSource oneRng(3);
    testing::internal::CaptureStdout();
    IterateEM(d.X, d.AlleleValues, c.K, c.I, c.variant, oneRng, one);
    const double nextDraw = oneRng.Uniform();
    for (int threads : {2, 3, 5, 0}) {
        EmEstimates many = start;
        RandomSource manyRng(3);
        EmOptions options;
        options.threads = threads;
        IterateEM(d.X, d.AlleleValues, c.K, c.I, c.variant, manyRng, many, options);
        SCOPED_TRACE("threads " + std::to_string(threads));
        ExpectSameEstimates(many, one);
        EXPECT_EQ(manyRng.Uniform(), nextDraw) << "same number of draws";
    }
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadCountTest,
                         ::testing::Values(ThreadCase{"Diploid", 61, 2, 23, 4, 5, 25, EmVariant::Plain},
                                           ThreadCase{"Stochastic", 40, 2, 9, 3, 4, 30, EmVariant::Stochastic},
                                           ThreadCase{"Annealed", 33, 1, 17, 5, 7, 30, EmVariant::Annealed},
                                           ThreadCase{"Triploid", 29, 3, 11, 4, 3, 15, EmVariant::Plain},
                                           // Fewer loci than threads.
                                           ThreadCase{"TwoLoci", 50, 2, 2, 6, 6, 12, EmVariant::Plain}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Ploidy 3 with individuals whose every copy is missing, the last one among
// them: they add nothing to any count, and the others' counts are the plain
// ones.
TEST(EmPloidyThree, IndividualsWithEveryCopyMissing)
{
    Data d = RandomData(12, 3, 6, 4, 0.1, 44);
    for (int i : {4, 11})
        for (auto &copy : d.X[i])
            std::fill(copy.begin(), copy.end(), -9);
    d = FixedData(d.X);
    RandomSource startRng(3);
    EmEstimates start;
    StartEM(d.X, d.AlleleValues, 3, 8, EmStart::Dirichlet, startRng, start);
    EmEstimates fast = start, ref = start;
    RandomSource fastRng(1), refRng(1);
    for (int threads : {1, 2}) {
        EmEstimates run = start;
        RandomSource runRng(1);
        EmOptions options;
        options.threads = threads;
        IterateEM(d.X, d.AlleleValues, 3, 8, EmVariant::Plain, runRng, run, options);
        if (threads == 1)
            fast = run;
        else
            ExpectSameEstimates(run, fast);
    }
    ReferenceIterate(d, 3, 8, EmVariant::Plain, refRng, ref);
    ExpectSameEstimates(fast, ref);
}

}  // namespace

namespace {

// Floored and plain log scores of individual i under the estimates.
void ScoresOf(const Data &d, const EmEstimates &em, int i, Vctr1DDbl &floored, Vctr1DDbl &plain)
{
    const int K = static_cast<int>(em.MixingProp.size());
    floored.assign(K, 0.0);
    plain.assign(K, 0.0);
    for (int k = 0; k < K; ++k) {
        floored[k] = FlooredLog(em.MixingProp[k]);
        plain[k] = std::log(em.MixingProp[k]);
        for (size_t a = 0; a < d.X[i].size(); ++a)
            for (size_t l = 0; l < d.AlleleValues.size(); ++l) {
                const int j = AlleleIndex(d.AlleleValues, static_cast<int>(l), d.X[i][a][l]);
                if (j >= 0) {
                    floored[k] += FlooredLog(em.AlleleFreq[k][l][j]);
                    plain[k] += std::log(em.AlleleFreq[k][l][j]);
                }
            }
    }
}

// Individual X carries allele 3 at every locus. Cluster A's members carry it
// at a twentieth of the loci, B's at every locus but the first, where only
// X's share in B (about e^-714 of it) carries it: B's frequency there is a
// normal number below e^-707, floored in the membership step. With enough
// loci A, the best cluster, scores only a few units above B, so B's exact
// log-likelihood term (its plain score, some units below the floored one)
// counts though B's floored score is well below A's. The number of loci is
// searched for such a case.
TEST(EmLogLikelihood, FlooredClusterJustBelowTheBestCountsWithItsPlainScore)
{
    bool found = false;
    for (int L = 150; L <= 600 && !found; L += 3) {
        constexpr int kPerGroup = 20;
        Vctr3DInt X;
        X.push_back(Vctr2DInt(1, Vctr1DInt(L, 3)));
        for (int i = 0; i < kPerGroup; ++i) {
            Vctr1DInt a(L), b(L, 3);
            for (int l = 0; l < L; ++l)
                a[l] = (i + l) % 20 == 0 ? 3 : 1 + (i + l) % 2;
            b[0] = 1;
            X.push_back({a});
            X.push_back({b});
        }
        const Data d = FixedData(X);
        RandomSource unused(1);
        EmEstimates start;
        StartEM(d.X, d.AlleleValues, 2, 1, EmStart::Random, unused, start);
        start.ClusteringProb[0] = {1.0, kPerGroup * std::exp(-714.0)};
        for (int i = 1; i < static_cast<int>(X.size()); ++i)
            start.ClusteringProb[i] = i % 2 ? Vctr1DDbl{1.0, 0.0} : Vctr1DDbl{0.0, 1.0};
        EmEstimates ref = start;
        RandomSource refRng(1);
        ReferenceIterate(d, 2, 1, EmVariant::Plain, refRng, ref);
        Vctr1DDbl floored, plain;
        ScoresOf(d, ref, 0, floored, plain);
        // A the best also by floored score, B at least 2 below it but its
        // term not negligible.
        if (floored[0] != plain[0] || floored[1] == plain[1] || floored[1] - floored[0] > -2.0 ||
            plain[1] - plain[0] < -20.0)
            continue;
        found = true;
        EmEstimates fast = start;
        RandomSource fastRng(1);
        IterateEM(d.X, d.AlleleValues, 2, 1, EmVariant::Plain, fastRng, fast);
        SCOPED_TRACE("L = " + std::to_string(L));
        ExpectSameEstimates(fast, ref);
    }
    EXPECT_TRUE(found) << "no number of loci gave the case";
}

}  // namespace

namespace {

// A locus at which every copy is missing has no allele (J = 0): it adds
// nothing to any score or count.
TEST(EmMissingLocus, LocusWithoutAllelesChangesNothing)
{
    Data d = RandomData(30, 2, 7, 5, 0.1, 12);
    for (auto &individual : d.X)
        for (auto &copy : individual)
            copy[3] = -9;
    d = FixedData(d.X);
    ASSERT_EQ(d.AlleleValues[3].size(), 0u);
    for (EmVariant variant : {EmVariant::Plain, EmVariant::Stochastic}) {
        RandomSource startRng(2);
        EmEstimates start;
        StartEM(d.X, d.AlleleValues, 4, 12, EmStart::Hierarchical, startRng, start);
        EmEstimates fast = start, ref = start;
        RandomSource fastRng(6), refRng(6);
        EmOptions options;
        options.threads = 3;
        IterateEM(d.X, d.AlleleValues, 4, 12, variant, fastRng, fast, options);
        ReferenceIterate(d, 4, 12, variant, refRng, ref);
        ExpectSameEstimates(fast, ref);
    }
}

}  // namespace
