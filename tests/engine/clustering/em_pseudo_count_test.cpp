#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "clustering/em.h"
#include "em_reference.h"

namespace {

// Two groups, homozygous for allele 1 (A) and allele 2 (B) at every locus.
// Individual X belongs to B (allele 2 at loci 1..29) but carries allele 3,
// which no member of B has, at locus 0, and starts in A's cluster.
struct TrappedIndividual {
    Data d;
    EmEstimates start;
    int x = 0;
};

TrappedIndividual TrappedCase(int I)
{
    constexpr int kPerGroup = 10, kLoci = 30;
    Vctr3DInt X;
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < kPerGroup; ++i)
            X.push_back(Vctr2DInt(2, Vctr1DInt(kLoci, g + 1)));
    Vctr2DInt x(2, Vctr1DInt(kLoci, 2));
    x[0][0] = x[1][0] = 3;
    X.push_back(x);
    TrappedIndividual c;
    c.d = FixedData(X);
    c.x = 2 * kPerGroup;
    RandomSource unused(1);
    StartEM(c.d.X, c.d.AlleleValues, 2, I, EmStart::Random, unused, c.start);
    for (int i = 0; i <= c.x; ++i)
        c.start.ClusteringProb[i] = i < kPerGroup || i == c.x ? Vctr1DDbl{1.0, 0.0} : Vctr1DDbl{0.0, 1.0};
    return c;
}

// Without a pseudo-count B's frequency of allele 3 is 0, its floored
// logarithm -707 outweighs 29 loci of evidence, and X stays in A; with one
// it moves to B. Both runs are the plain iterations' numbers bit for bit.
TEST(PseudoCount, FreesAnIndividualTrappedByAnAlleleItsClusterLacks)
{
    const int I = 10;
    for (double p : {0.0, 0.001, 0.01}) {
        TrappedIndividual c = TrappedCase(I);
        EmEstimates fast = c.start, ref = c.start;
        RandomSource fastRng(1), refRng(1);
        EmOptions options;
        options.pseudoCount = p;
        IterateEM(c.d.X, c.d.AlleleValues, 2, I, EmVariant::Plain, fastRng, fast, options);
        ReferenceIterate(c.d, 2, I, EmVariant::Plain, refRng, ref, p);
        SCOPED_TRACE("p = " + std::to_string(p));
        ExpectSameEstimates(fast, ref);
        const Vctr1DDbl &row = fast.ClusteringProb[c.x];
        if (p == 0.0) {
            EXPECT_GT(row[0], 0.99) << "stays in A";
            EXPECT_LT(fast.AlleleFreq[1][0][2], std::exp(-707.0)) << "B has allele 3 only through X's tiny share";
        } else {
            EXPECT_GT(row[1], 0.99) << "moves to B";
            EXPECT_GT(fast.AlleleFreq[1][0][2], p / 100);
        }
    }
}

// Every M-step's frequencies are (c + p) / (sum + J p): a cluster without
// weight gets 1 / J everywhere instead of 0.
TEST(PseudoCount, EmptyClusterGetsEvenFrequencies)
{
    const Data d = FixedData({{{1, 5}}, {{2, 5}}, {{3, 6}}});
    RandomSource rng(1);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 2, 1, EmStart::Random, rng, em);
    em.ClusteringProb = {{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}};
    EmOptions options;
    options.pseudoCount = 0.5;
    IterateEM(d.X, d.AlleleValues, 2, 1, EmVariant::Plain, rng, em, options);
    EXPECT_EQ(em.AlleleFreq[1], Vctr2DDbl({{1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.5, 0.5}}));
    EXPECT_EQ(em.AlleleFreq[0][0], Vctr1DDbl({1.5 / 4.5, 1.5 / 4.5, 1.5 / 4.5}));
    EXPECT_EQ(em.AlleleFreq[0][1], Vctr1DDbl({2.5 / 4.0, 1.5 / 4.0}));
}

struct PseudoCase {
    const char *name;
    int N, A, L, alleles, K, I;
    double p;
    EmVariant variant;
};

class PseudoCountAgreementTest : public ::testing::TestWithParam<PseudoCase> {};

// With a pseudo-count, the fast iterations against the plain ones, bit for
// bit, also on two threads; a pseudo-count below 2^-1022 too.
TEST_P(PseudoCountAgreementTest, MatchesThePlainIteration)
{
    const PseudoCase &c = GetParam();
    const Data d = RandomData(c.N, c.A, c.L, c.alleles, 0.05, 3 * c.N + c.L);
    RandomSource startRng(8);
    EmEstimates start;
    StartEM(d.X, d.AlleleValues, c.K, c.I, EmStart::Random, startRng, start);
    EmEstimates ref = start;
    RandomSource refRng(4);
    ReferenceIterate(d, c.K, c.I, c.variant, refRng, ref, c.p);
    for (int threads : {1, 2}) {
        EmEstimates fast = start;
        RandomSource fastRng(4);
        EmOptions options;
        options.pseudoCount = c.p;
        options.threads = threads;
        IterateEM(d.X, d.AlleleValues, c.K, c.I, c.variant, fastRng, fast, options);
        SCOPED_TRACE("threads " + std::to_string(threads));
        ExpectSameEstimates(fast, ref);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PseudoCountAgreementTest,
    ::testing::Values(PseudoCase{"Diploid", 40, 2, 20, 6, 4, 15, 0.01, EmVariant::Plain},
                      PseudoCase{"HaploidStochastic", 30, 1, 12, 4, 3, 20, 0.001, EmVariant::Stochastic},
                      PseudoCase{"Triploid", 25, 3, 9, 5, 5, 12, 0.25, EmVariant::Annealed},
                      PseudoCase{"SubnormalPseudoCount", 30, 2, 10, 8, 6, 10, 3e-310, EmVariant::Plain},
                      PseudoCase{"ManyAlleles", 200, 2, 3, 1000, 3, 6, 0.01, EmVariant::Plain},
                      // Pseudo-counts that dwarf every count; J p beyond the
                      // largest double.
                      PseudoCase{"Large", 30, 2, 8, 5, 3, 6, 1e100, EmVariant::Plain},
                      PseudoCase{"Huge", 30, 2, 8, 5, 3, 6, 1e200, EmVariant::Plain},
                      PseudoCase{"JTimesPOverflows", 30, 2, 8, 5, 3, 6, 1e308, EmVariant::Plain}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
