/*
 * Checks the EM clustering from single formulas up to whole runs. Most iteration tests build a
 * Data, let StartEM size and fill the estimates, often overwrite the memberships with chosen
 * values, and then call IterateEM; the order matters because StartEM sets the memberships itself.
 * Results are held against hand-computed numbers or against ReferenceIterate, a slow version
 * started from a copy of the same estimates. Where random draws matter, a second RandomSource with
 * the same seed repeats the expected draws, and comparing the next number of both shows that
 * equally many were used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "clustering/em.h"
#include "clustering/hclustering.h"
#include "fatal_call.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Genotypes with alleles drawn from [0, alleles) and a share of missing
// copies (-9), recoded.
struct Data {
    // Indexed by individual, copy and locus, in that order.
    Vctr3DInt X;
    // One list per locus; the position of a value in its list is the index into the allele
    // frequencies of that locus.
    Vctr2DInt AlleleValues;
    Vctr1DInt J;
    int largest = 0;
};

Data RandomData(int N, int A, int L, int alleles, double missing, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Data d;
    InitVctr3D(d.X, N, A, L, 0);
    // Individuals fall into three groups with their own allele preferences so
    // that scores separate and differences beyond the cap appear.
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l) {
                // The first draw decides on missing, and later draws happen just for observed
                // copies, so a different missing share changes the whole sequence and not merely
                // which copies are blanked.
                const double u = unit(gen);
                int x;
                if (u < missing)
                    x = -9;
                else if (unit(gen) < 0.6)
                    x = (i % 3 + l) % alleles;
                else
                    x = static_cast<int>(unit(gen) * alleles);
                // With four alleles, individual 3 at locus 0 prefers (0 + 0) % 4 = 0, which is
                // stored as 100. Code that used a raw value as an index would go wrong here.
                d.X[i][a][l] = x == 0 ? 100 : x;  // values need not be 0..J-1
            }
    d.largest = RecodeAlleles(d.X, N, A, L, d.AlleleValues, d.J);
    return d;
}

Data FixedData(const Vctr3DInt &X)
{
    Data d;
    d.X = X;
    // Reads X[0][0], so at least one individual with one copy is needed, and the other rows must
    // have the same shape.
    d.largest = RecodeAlleles(X, static_cast<int>(X.size()), static_cast<int>(X[0].size()),
                              static_cast<int>(X[0][0].size()), d.AlleleValues, d.J);
    return d;
}

// Written separately from FlooredLog, so that the reference does not share the function it helps
// to check. A NaN passes through, as both comparisons are false for it.
double PlainFlooredLog(double v)
{
    if (v == 0.0)
        return -707.0;
    const double l = std::log(v);
    return l < -707.0 ? -707.0 : l;
}

// The iterations written out as plainly as they can be: nested arrays, an
// allele scan per lookup, one logarithm per lookup, the difference matrix,
// the log-likelihood in log space in the same order.
void ReferenceIterate(const Data &d, int K, int I, EmVariant variant, RandomSource &rng, EmEstimates &em)
{
    const int N = static_cast<int>(d.X.size()), A = static_cast<int>(d.X[0].size());
    const int L = static_cast<int>(d.AlleleValues.size());
    // The early phase is the first tenth of the run, rounded down: 12 iterations have one early
    // iteration, 8 have none.
    const int early = static_cast<int>(I * 0.1);
    // Starts at 1.2^-early, so that multiplying by 1.2 after each early iteration makes the last
    // exponent 1.2^-1.
    double exponent = std::pow(1.2, -early);
    Vctr2DDbl &P = em.ClusteringProb;
    Vctr2DDbl diff(K, Vctr1DDbl(K, 0.0));
    for (int t = 0; t < I; ++t) {
        for (int k = 0; k < K; ++k) {
            double sum = 0.0;
            for (int i = 0; i < N; ++i)
                sum += P[i][k];
            em.MixingProp[k] = (1.0 / N) * sum;
        }
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < L; ++l) {
                Vctr1DDbl &f = em.AlleleFreq[k][l];
                for (size_t j = 0; j < f.size(); ++j) {
                    double raw = 0.0;
                    for (int i = 0; i < N; ++i) {
                        int n = 0;
                        for (int a = 0; a < A; ++a)
                            n += d.X[i][a][l] == d.AlleleValues[l][j];
                        // A copy that equals none of the listed values is not counted, so the sum
                        // below covers the listed alleles alone.
                        raw += n * P[i][k];
                    }
                    f[j] = raw;
                }
                double sum = 0.0;
                for (double raw : f)
                    sum += raw;
                // A cluster without weight at this locus keeps zeros; 0 * (1.0 / 0.0) would be NaN
                // and spread into later iterations.
                for (double &raw : f)
                    raw = sum == 0.0 ? 0.0 : raw * (1.0 / sum);
            }
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < K; ++k) {
                // The score is the log of the proportion plus the log frequencies of the observed
                // copies. Flooring each logarithm keeps it finite, so the differences below are
                // not infinity minus infinity.
                double s = PlainFlooredLog(em.MixingProp[k]);
                for (int a = 0; a < A; ++a)
                    for (int l = 0; l < L; ++l) {
                        const int j = AlleleIndex(d.AlleleValues, l, d.X[i][a][l]);
                        if (j >= 0)
                            s += PlainFlooredLog(em.AlleleFreq[k][l][j]);
                    }
                P[i][k] = s;
            }
            // Scores are read from P[i] and the results go back into P[i], so the whole matrix is
            // filled first. Computing posteriors directly would mix scores with finished
            // probabilities.
            for (int k = 0; k < K; ++k)
                for (int k2 = 0; k2 < K; ++k2)
                    diff[k][k2] = k == k2 ? 0.0 : std::min(P[i][k2] - P[i][k], 707.0);
            for (int k = 0; k < K; ++k) {
                double sum = 0.0;
                // The diagonal adds exp(0) = 1, so the sum is at least 1 and the posterior at most
                // 1. Scores 0 and -log(3) give 1 / (1 + 1/3) = 0.75 and 1 / (1 + 3) = 0.25.
                for (int k2 = 0; k2 < K; ++k2)
                    sum += std::exp(diff[k][k2]);
                P[i][k] = 1.0 / sum;
            }
        }
        if (t < early && variant == EmVariant::Annealed) {
            for (auto &row : P) {
                double sum = 0.0;
                for (double &p : row) {
                    // Raising to a power breaks the sum of 1, hence the rescaling after it. A row
                    // of 0.75 and 0.25 with exponent 1/1.2 goes from ratio 3 to about 2.5.
                    p = std::pow(p, exponent);
                    sum += p;
                }
                for (double &p : row)
                    p *= 1.0 / sum;
            }
            exponent *= 1.2;
        } else if (t < early && variant == EmVariant::Stochastic) {
            for (auto &row : P) {
                // The draw uses the posterior just computed for this row, which is then replaced
                // by a single 1.
                const int chosen = DrawCategory(rng, row);
                for (int k = 0; k < K; ++k)
                    row[k] = k == chosen ? 1.0 : 0.0;
            }
        }
        double logLik = 0.0;
        for (int i = 0; i < N; ++i) {
            Vctr1DDbl terms(K);
            for (int k = 0; k < K; ++k) {
                // Plain logarithms on purpose: an impossible allele must make the term minus
                // infinity here, while the scores above use the floor.
                double s = std::log(em.MixingProp[k]);
                for (int a = 0; a < A; ++a)
                    for (int l = 0; l < L; ++l) {
                        const int j = AlleleIndex(d.AlleleValues, l, d.X[i][a][l]);
                        if (j >= 0)
                            s += std::log(em.AlleleFreq[k][l][j]);
                    }
                terms[k] = s;
            }
            double m = terms[0];
            for (double s : terms)
                m = std::max(m, s);
            // Happens when no cluster can produce the individual. The sum then stays at minus
            // infinity for this iteration, whatever finite values follow.
            if (m == -kInf) {
                logLik += m;
                continue;
            }
            double sum = 0.0;
            for (double s : terms)
                sum += std::exp(s - m);
            logLik += m + std::log(sum);
        }
        em.LogLikHistory[t] = logLik;
    }
}

void ExpectClose(double actual, double expected, double tolerance, const std::string &what)
{
    // Needed for infinities: two equal ones differ by NaN, which does not lie within a tolerance.
    if (actual == expected)
        return;
    EXPECT_NEAR(actual, expected, tolerance) << what;
}

void ExpectSameEstimates(const EmEstimates &fast, const EmEstimates &ref)
{
    ASSERT_EQ(fast.LogLikHistory.size(), ref.LogLikHistory.size());
    // The tolerance is relative, as log-likelihoods grow with the data: a value of -5000 may be
    // off by 5e-9. The quantities below lie between 0 and 1 and get an absolute tolerance.
    for (size_t t = 0; t < ref.LogLikHistory.size(); ++t)
        ExpectClose(fast.LogLikHistory[t], ref.LogLikHistory[t], 1e-12 * std::fabs(ref.LogLikHistory[t]),
                    "log-likelihood " + std::to_string(t));
    for (size_t i = 0; i < ref.ClusteringProb.size(); ++i)
        for (size_t k = 0; k < ref.ClusteringProb[i].size(); ++k)
            ExpectClose(fast.ClusteringProb[i][k], ref.ClusteringProb[i][k], 1e-12, "membership");
    for (size_t k = 0; k < ref.MixingProp.size(); ++k)
        ExpectClose(fast.MixingProp[k], ref.MixingProp[k], 1e-12, "mixing proportion");
    for (size_t k = 0; k < ref.AlleleFreq.size(); ++k)
        for (size_t l = 0; l < ref.AlleleFreq[k].size(); ++l)
            for (size_t j = 0; j < ref.AlleleFreq[k][l].size(); ++j)
                ExpectClose(fast.AlleleFreq[k][l][j], ref.AlleleFreq[k][l][j], 1e-12, "frequency");
}

}  // namespace

// ---------------------------------------------------------------------------
// Numerics of the E-step

TEST(FlooredLog, FloorsZeroAndTinyValues)
{
    struct Row {
        double v, expected;
    };
    // The logarithm of 1e-320 is about -737 and is raised to the floor; that of 1e-300 is about
    // -691 and must come back unchanged.
    for (const Row &r : std::vector<Row>{{0.0, -707.0},
                                         {1e-320, -707.0},
                                         {1e-300, std::log(1e-300)},
                                         {0.5, std::log(0.5)},
                                         {1.0, 0.0}})
        EXPECT_EQ(FlooredLog(r.v), r.expected) << r.v;
}

TEST(Posterior, DifferencesAboveTheCapCountAs707)
{
    // What the weaker of two clusters gets when the difference is cut to 707: its own term 1 plus
    // e^707.
    const double tiny = 1.0 / (1.0 + std::exp(707.0));
    // Two clusters 800 apart: the weaker one keeps about 9.0e-308, not 0.
    double two[] = {-10.0, -810.0};
    // The scores are replaced by the posteriors in the same array, so every check needs a fresh
    // one.
    PosteriorFromScores(two, 2);
    // The stronger cluster adds e^-800 to 1, which changes nothing in double precision, so the
    // result is exactly 1.
    EXPECT_EQ(two[0], 1.0);
    EXPECT_EQ(two[1], tiny);
    EXPECT_GT(two[1], 8.9e-308);
    EXPECT_LT(two[1], 9.1e-308);
    // Exactly 707 apart gives the same value; 706 apart a larger one.
    double atCap[] = {0.0, -707.0};
    PosteriorFromScores(atCap, 2);
    EXPECT_EQ(atCap[1], tiny);
    double belowCap[] = {0.0, -706.0};
    PosteriorFromScores(belowCap, 2);
    EXPECT_GT(belowCap[1], tiny);
    // Three clusters: posteriors proportional to e^s.
    double three[] = {std::log(0.2), std::log(0.3), std::log(0.5)};
    // The inputs are logarithms of numbers that already sum to 1, so the same numbers must come
    // back, apart from rounding in log and exp.
    PosteriorFromScores(three, 3);
    EXPECT_NEAR(three[0], 0.2, 1e-15);
    EXPECT_NEAR(three[1], 0.3, 1e-15);
    EXPECT_NEAR(three[2], 0.5, 1e-15);
}

// The E-step leaves out terms that cannot change the running sum; the result
// must be the plain ordered sum bit for bit, whatever the spread of scores.
TEST(Posterior, EqualsThePlainOrderedSumBitForBit)
{
    std::mt19937 gen(6);
    std::uniform_int_distribution<int> clusters(1, 40), shape(0, 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 3000; ++trial) {
        const int K = clusters(gen);
        // A spread of 1 keeps all terms relevant, 40 reaches terms too small to alter a sum near
        // 1, and 800 and 3000 can pass both the cap and the range where exp returns 0.
        const double spread = std::vector<double>{1.0, 40.0, 800.0, 3000.0}[shape(gen)];
        std::vector<double> s(K);
        // About a fifth of the scores are moved up by 0, 38.2 or 76.4. Since e^-38.2 is about
        // 2.6e-17, such gaps lie where a single term stops changing a sum of 1.
        for (double &v : s)
            v = -5000.0 + spread * unit(gen) + (unit(gen) < 0.2 ? std::floor(unit(gen) * 3) * 38.2 : 0.0);
        std::vector<double> expected(K);
        for (int k = 0; k < K; ++k) {
            double sum = 0.0;
            // The own term is added at its place k and not first, because floating-point addition
            // in another order can give other bits.
            for (int k2 = 0; k2 < K; ++k2)
                sum += std::exp(k2 == k ? 0.0 : std::min(s[k2] - s[k], 707.0));
            expected[k] = 1.0 / sum;
        }
        // Overwrites s, so the expected values had to be computed before this call.
        PosteriorFromScores(s.data(), K);
        for (int k = 0; k < K; ++k)
            ASSERT_EQ(s[k], expected[k]) << "trial " << trial << " K=" << K << " k=" << k;
    }
}

TEST(Posterior, ExpOfTheSkippedRangeIsExactlyZero)
{
    // The E-step leaves out terms whose exponent is below -746 because the C
    // library returns exactly 0 there.
    EXPECT_EQ(std::exp(-746.0), 0.0);
    EXPECT_EQ(std::exp(-1000.0), 0.0);
    // The smallest positive double is about e^-744.4. e^-745 is more than half of it and rounds up
    // to it, whereas e^-746 is about a fifth and rounds to 0.
    EXPECT_GT(std::exp(-745.0), 0.0);
}

// ---------------------------------------------------------------------------
// Iterations

TEST(EmIteration, WorkedExample)
{
    // N = 2, A = 1, L = 1, K = 2; individual 0 carries 1, individual 1 carries 2.
    const Data d = FixedData({{{1}}, {{2}}});
    RandomSource rng(1);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 2, 1, EmStart::Dirichlet, rng, em);
    // Replaces the random start by a hard assignment, so that the expected numbers can be worked
    // out by hand.
    em.ClusteringProb = {{1.0, 0.0}, {0.0, 1.0}};
    IterateEM(d.X, d.AlleleValues, 2, 1, EmVariant::Plain, rng, em);
    EXPECT_EQ(em.MixingProp, Vctr1DDbl({0.5, 0.5}));
    // Cluster 0 holds just individual 0 and so gives its allele frequency 1 and the other 0;
    // cluster 1 is the mirror image.
    EXPECT_EQ(em.AlleleFreq, Vctr3DDbl({{{1.0, 0.0}}, {{0.0, 1.0}}}));
    const double tiny = 1.0 / (1.0 + std::exp(707.0));
    // The scores of individual 0 are log(0.5) and log(0.5) - 707. The gap is exactly the cap, so
    // the weaker cluster gets 1 / (1 + e^707).
    EXPECT_EQ(em.ClusteringProb, Vctr2DDbl({{1.0, tiny}, {tiny, 1.0}}));
    EXPECT_GT(tiny, 0.0);
    ASSERT_EQ(em.LogLikHistory.size(), 1u);
    // Each individual has likelihood 0.5 * 1 + 0.5 * 0, so the total is twice log(0.5).
    EXPECT_DOUBLE_EQ(em.LogLikHistory[0], 2 * std::log(0.5));
    EXPECT_NEAR(em.LogLikHistory[0], -1.386294361, 1e-9);
}

// The cases below fill these fields by position, so the order of the declarations matters.
struct AgreementCase {
    // Becomes part of the test name, so it must be unique among the cases and consist of letters
    // and digits.
    const char *name;
    int N, A, L, alleles;
    double missing;
    int K, I;
    EmStart start;
    EmVariant variant;
};

class EmAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

// The fast iteration against the plain one from the same start and seed.
TEST_P(EmAgreementTest, MatchesThePlainIteration)
{
    const AgreementCase &c = GetParam();
    // The seed follows from the shape. Cases with equal sizes, allele number and missing share,
    // such as the first three, run on identical data and differ in start or variant.
    const Data d = RandomData(c.N, c.A, c.L, c.alleles, c.missing, 31 * c.N + c.L);
    RandomSource startRng(2024);
    EmEstimates start;
    StartEM(d.X, d.AlleleValues, c.K, c.I, c.start, startRng, start);

    // Both runs get their own copy, since each changes its estimates in place.
    EmEstimates fast = start, ref = start;
    RandomSource fastRng(77), refRng(77);
    // Keeps whatever the iteration prints out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    IterateEM(d.X, d.AlleleValues, c.K, c.I, c.variant, fastRng, fast);
    testing::internal::GetCapturedStdout();
    ReferenceIterate(d, c.K, c.I, c.variant, refRng, ref);
    ExpectSameEstimates(fast, ref);
    EXPECT_EQ(fastRng.Uniform(), refRng.Uniform()) << "both used the same number of draws";
}

// The iteration count decides how long a variant acts: 30 gives three early iterations, 20 gives
// two, 11 and 12 give one, and 8 gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmAgreementTest,
    ::testing::Values(
        AgreementCase{"DiploidHierarchical", 40, 2, 12, 4, 0.05, 3, 30, EmStart::Hierarchical, EmVariant::Plain},
        AgreementCase{"DiploidAnnealed", 40, 2, 12, 4, 0.05, 3, 30, EmStart::Hierarchical, EmVariant::Annealed},
        AgreementCase{"DiploidStochastic", 40, 2, 12, 4, 0.05, 3, 30, EmStart::Random, EmVariant::Stochastic},
        AgreementCase{"HaploidDirichlet", 30, 1, 20, 3, 0.1, 4, 20, EmStart::Dirichlet, EmVariant::Plain},
        AgreementCase{"TriploidRandom", 25, 3, 9, 5, 0.1, 5, 20, EmStart::Random, EmVariant::Annealed},
        AgreementCase{"OneCluster", 20, 2, 6, 3, 0.0, 1, 12, EmStart::Hierarchical, EmVariant::Stochastic},
        AgreementCase{"ManyClustersRuntimeWidth", 45, 2, 5, 6, 0.05, 33, 11, EmStart::Dirichlet, EmVariant::Stochastic},
        AgreementCase{"ClusterCountNotMultipleOfFour", 30, 2, 10, 3, 0.0, 7, 15, EmStart::Hierarchical, EmVariant::Plain},
        // Several hundred loci: score differences beyond 707 and likelihood
        // products far below the smallest double.
        AgreementCase{"CappedDifferences", 30, 2, 400, 3, 0.02, 3, 12, EmStart::Hierarchical, EmVariant::Plain},
        AgreementCase{"CappedDifferencesManyClusters", 24, 2, 300, 4, 0.0, 20, 6, EmStart::Random, EmVariant::Plain},
        // Many alleles and a hard start leave zero frequencies behind.
        AgreementCase{"ZeroFrequencies", 20, 2, 15, 25, 0.2, 6, 8, EmStart::Random, EmVariant::Stochastic}),
    [](const auto &info) { return std::string(info.param.name); });

// Ploidy above 2 keeps, per individual, a list of its alleles with their
// copy counts; an individual whose copies are all missing has an empty list,
// also as the first and the last individual, and a data set with nothing but
// missing copies has no list at all.
TEST(EmIteration, PloidyThreeWithAllMissingIndividuals)
{
    Data d = RandomData(7, 3, 5, 4, 0.1, 5);
    // Blanks individuals 0, 3 and 6 of seven: the first, one in the middle and the last.
    for (int l = 0; l < 5; ++l)
        for (int a = 0; a < 3; ++a)
            d.X[0][a][l] = d.X[3][a][l] = d.X[6][a][l] = -9;
    // The blanked copies may have been the last carriers of an allele, so the allele lists are
    // built again from the changed genotypes.
    d.largest = RecodeAlleles(d.X, 7, 3, 5, d.AlleleValues, d.J);
    for (EmStart start : {EmStart::Random, EmStart::Dirichlet}) {
        RandomSource startRng(11);
        EmEstimates fast;
        StartEM(d.X, d.AlleleValues, 3, 15, start, startRng, fast);
        EmEstimates ref = fast;
        RandomSource fastRng(5), refRng(5);
        testing::internal::CaptureStdout();
        IterateEM(d.X, d.AlleleValues, 3, 15, EmVariant::Plain, fastRng, fast);
        testing::internal::GetCapturedStdout();
        ReferenceIterate(d, 3, 15, EmVariant::Plain, refRng, ref);
        ExpectSameEstimates(fast, ref);
    }

    Vctr3DInt missing;
    InitVctr3D(missing, 4, 3, 2, -9);
    const Data none = FixedData(missing);
    RandomSource rng(3);
    EmEstimates em;
    testing::internal::CaptureStdout();
    // Starts and iterates in one call, so em can be passed in without any sizes.
    RunEM(none.X, none.AlleleValues, 2, 10, EmStart::Dirichlet, EmVariant::Plain, rng, em);
    testing::internal::GetCapturedStdout();
    // Nothing observed: every individual's data have probability 1 (up to
    // the rounding of the mixing proportions' sum).
    ASSERT_EQ(em.LogLikHistory.size(), 10u);
    for (double logLik : em.LogLikHistory)
        EXPECT_NEAR(logLik, 0.0, 1e-12);
}

TEST(EmIteration, ProgressLinesEveryHundredIterations)
{
    const Data d = RandomData(6, 2, 3, 2, 0.0, 5);
    struct Row {
        int I;
        std::string expected;
    };
    // Run lengths of 99, 250 and 1000 show that nothing is printed before the hundredth iteration,
    // that a remainder of 50 adds no line, and that the last iteration reports when it is itself a
    // multiple of 100.
    for (const Row &row : std::vector<Row>{
             {99, ""},
             {250, "100 Iterations Completed\n200 Iterations Completed\n"},
             {1000, "100 Iterations Completed\n200 Iterations Completed\n300 Iterations Completed\n"
                    "400 Iterations Completed\n500 Iterations Completed\n600 Iterations Completed\n"
                    "700 Iterations Completed\n800 Iterations Completed\n900 Iterations Completed\n"
                    "1000 Iterations Completed\n"}}) {
        // Exit code, standard output and standard error are checked separately, so a stray message
        // on either stream fails the test.
        const ProcessResult r = RunInChild([&] {
            RandomSource rng(3);
            EmEstimates em;
            RunEM(d.X, d.AlleleValues, 2, row.I, EmStart::Hierarchical, EmVariant::Plain, rng, em);
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, row.expected) << "I=" << row.I;
        EXPECT_EQ(r.err, "");
    }
}

// One individual, one locus, one allele: every posterior equals its mixing
// proportion, so the annealing exponents show directly in the final row.
TEST(EmIteration, AnnealingExponentsRiseToOneOverTheEarlyPhase)
{
    const Data d = FixedData({{{7}}});
    struct Row {
        int I;
        EmVariant variant;
        double totalExponent;  // product of the exponents applied
    };
    // I = 5 has no early iteration. I = 20 has two, with exponents 1.2^-2 and 1.2^-1. I = 30 has
    // three, and their product is 1.2^(-3-2-1) = 1.2^-6.
    for (const Row &row : std::vector<Row>{{5, EmVariant::Annealed, 1.0},
                                           {10, EmVariant::Annealed, std::pow(1.2, -1)},
                                           {20, EmVariant::Annealed, std::pow(1.2, -2) * std::pow(1.2, -1)},
                                           {30, EmVariant::Annealed, std::pow(1.2, -6)},
                                           {20, EmVariant::Plain, 1.0}}) {
        RandomSource rng(1);
        EmEstimates em;
        StartEM(d.X, d.AlleleValues, 2, row.I, EmStart::Dirichlet, rng, em);
        em.ClusteringProb = {{0.75, 0.25}};
        IterateEM(d.X, d.AlleleValues, 2, row.I, row.variant, rng, em);
        // The start ratio is 0.75 / 0.25 = 3. Raising both entries to an exponent raises their
        // ratio to it, and rescaling cancels out, so successive exponents multiply: one early
        // iteration gives 3^(1/1.2), about 2.5.
        const double expectedRatio = std::pow(3.0, row.totalExponent);
        EXPECT_NEAR(em.ClusteringProb[0][0] / em.ClusteringProb[0][1], expectedRatio, 1e-12)
            << "I=" << row.I << " variant " << static_cast<char>(row.variant);
    }
}

// Identical individuals at 0.5 / 0.5 stay there under plain EM; the
// stochastic variant puts each row on one cluster in the early phase, after
// which the proportions are whole quarters.
TEST(EmIteration, StochasticVariantMakesEarlyRowsOneHot)
{
    const Data d = FixedData({{{1, 2}}, {{1, 2}}, {{1, 2}}, {{1, 2}}});
    for (EmVariant variant : {EmVariant::Plain, EmVariant::Stochastic}) {
        RandomSource rng(11), replay(11);
        EmEstimates em;
        StartEM(d.X, d.AlleleValues, 2, 10, EmStart::Dirichlet, rng, em);
        const Vctr1DDbl ones = {1.0, 1.0};
        Vctr1DDbl ignored(2);
        // Uses up the draws StartEM made for its four rows, so that replay stands where rng stands
        // when the iterations begin.
        for (int i = 0; i < 4; ++i)
            replay.Dirichlet(2, ones.data(), ignored.data());
        // With equal memberships and identical individuals both clusters have the same
        // frequencies, so the first posteriors are 0.5 again.
        em.ClusteringProb.assign(4, {0.5, 0.5});
        IterateEM(d.X, d.AlleleValues, 2, 10, variant, rng, em);
        int inFirst = 4;
        if (variant == EmVariant::Stochastic) {
            inFirst = 0;
            // Ten iterations have one early iteration, hence one draw per individual. If three of
            // the four fall into the first cluster, its proportion becomes 0.75 and stays there.
            for (int i = 0; i < 4; ++i)
                inFirst += DrawCategory(replay, std::vector<double>{0.5, 0.5}) == 0;
        }
        EXPECT_NEAR(em.MixingProp[0], variant == EmVariant::Stochastic ? inFirst / 4.0 : 0.5, 1e-12) << static_cast<char>(variant);
    }
}

TEST(EmIteration, EmptyClusterKeepsZeroFrequencies)
{
    const Data d = RandomData(10, 2, 4, 3, 0.0, 9);
    RandomSource rng(1);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 3, 1, EmStart::Dirichlet, rng, em);
    // Odd individuals go to cluster 0 and even ones to cluster 1, which leaves cluster 2 without
    // any weight.
    for (int i = 0; i < 10; ++i)
        em.ClusteringProb[i] = {i % 2 ? 1.0 : 0.0, i % 2 ? 0.0 : 1.0, 0.0};
    IterateEM(d.X, d.AlleleValues, 3, 1, EmVariant::Plain, rng, em);
    EXPECT_EQ(em.MixingProp[2], 0.0);
    for (const auto &locus : em.AlleleFreq[2])
        for (double f : locus)
            EXPECT_EQ(f, 0.0);
    // The zeros of the empty cluster enter the scores as -707 each, so the posteriors stay finite
    // numbers.
    for (const auto &row : em.ClusteringProb)
        for (double p : row)
            EXPECT_TRUE(std::isfinite(p));
    // The empty cluster contributes a term of minus infinity, but one finite term per individual
    // is enough for a finite sum.
    EXPECT_TRUE(std::isfinite(em.LogLikHistory[0]));
}

// An individual without weight anywhere leaves its allele at frequency 0 in
// every cluster: that data set has probability 0 under the model.
TEST(EmIteration, ZeroProbabilityGivesMinusInfinityAndTheRunGoesOn)
{
    const Data d = FixedData({{{1}}, {{1}}, {{2}}});
    RandomSource rng(1);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 2, 3, EmStart::Dirichlet, rng, em);
    // The third row is zero throughout, so allele 2, which just that individual carries, gets no
    // weight in either cluster.
    em.ClusteringProb = {{1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}};
    IterateEM(d.X, d.AlleleValues, 2, 3, EmVariant::Plain, rng, em);
    EXPECT_EQ(em.LogLikHistory[0], -kInf);
    // The floored scores of the third individual are equal in both clusters, so its first
    // posteriors are 0.5 and 0.5. From the second iteration on its allele has a positive
    // frequency.
    EXPECT_TRUE(std::isfinite(em.LogLikHistory[1]));
    EXPECT_EQ(AverageLogLikelihood({-5.0, -kInf}, 0), -kInf);
}

// Two thousand diploid loci: the product of frequencies is far below the
// smallest double, the log-likelihood is not.
TEST(EmIteration, ThousandsOfLociGiveAFiniteLogLikelihood)
{
    const Data d = RandomData(12, 2, 2000, 2, 0.01, 4);
    RandomSource rng(8);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 2, 3, EmStart::Random, rng, em);
    testing::internal::CaptureStdout();
    IterateEM(d.X, d.AlleleValues, 2, 3, EmVariant::Plain, rng, em);
    testing::internal::GetCapturedStdout();
    // Multiplies up to 4000 frequencies, two copies at 2000 loci, to show that the direct product
    // really reaches 0 on these data.
    double product = 1.0;
    for (int a = 0; a < 2; ++a)
        for (int l = 0; l < 2000; ++l) {
            const int j = AlleleIndex(d.AlleleValues, l, d.X[0][a][l]);
            if (j >= 0)
                product *= em.AlleleFreq[0][l][j];
        }
    EXPECT_EQ(product, 0.0);
    for (double ll : em.LogLikHistory) {
        EXPECT_TRUE(std::isfinite(ll));
        EXPECT_LT(ll, -1000.0);
    }
}

// Where the linear product does not underflow, the log-space value is the
// logarithm of the plain mixture likelihood.
TEST(EmIteration, LogLikelihoodEqualsTheLinearFormWhereThatIsFinite)
{
    const Data d = RandomData(15, 2, 8, 4, 0.1, 12);
    RandomSource rng(2);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 3, 1, EmStart::Dirichlet, rng, em);
    const Vctr2DDbl start = em.ClusteringProb;
    // With a single iteration, em still holds the proportions and frequencies from which
    // LogLikHistory[0] was computed; the E-step changes the memberships alone.
    IterateEM(d.X, d.AlleleValues, 3, 1, EmVariant::Plain, rng, em);
    double linear = 0.0;
    for (int i = 0; i < 15; ++i) {
        double mixture = 0.0;
        for (int k = 0; k < 3; ++k) {
            // At most 16 frequencies are multiplied per cluster, few enough to stay within the
            // range of a double.
            double product = em.MixingProp[k];
            for (int a = 0; a < 2; ++a)
                for (int l = 0; l < 8; ++l) {
                    const int j = AlleleIndex(d.AlleleValues, l, d.X[i][a][l]);
                    if (j >= 0)
                        product *= em.AlleleFreq[k][l][j];
                }
            mixture += product;
        }
        linear += std::log(mixture);
    }
    EXPECT_NEAR(em.LogLikHistory[0], linear, 1e-12 * std::fabs(linear));
}

TEST(EmIteration, NoIterationBelowOne)
{
    const Data d = RandomData(5, 2, 3, 2, 0.0, 1);
    RandomSource rng(1);
    EmEstimates em;
    RunEM(d.X, d.AlleleValues, 2, 0, EmStart::Random, EmVariant::Plain, rng, em);
    EXPECT_TRUE(em.LogLikHistory.empty());
    // An empty history has no mean, and the result is NaN instead of a number that could pass for
    // a likelihood.
    EXPECT_TRUE(std::isnan(AverageLogLikelihood(em.LogLikHistory, em.EarlyPhaseLength)));
}

// ---------------------------------------------------------------------------
// Start methods

TEST(EmStart, CreatesTheEstimatesAndDrawsInOrder)
{
    const Data d = RandomData(16, 2, 130, 3, 0.05, 3);
    const int K = 3;
    for (EmStart method : {EmStart::Random, EmStart::Hierarchical, EmStart::Dirichlet}) {
        RandomSource rng(42), replay(42);
        EmEstimates em;
        StartEM(d.X, d.AlleleValues, K, 250, method, rng, em);
        // A tenth of the 250 iterations; the history is created at full length with zeros and
        // filled later.
        EXPECT_EQ(em.EarlyPhaseLength, 25);
        EXPECT_EQ(em.MixingProp, Vctr1DDbl(K, 1.0 / K));
        EXPECT_EQ(em.LogLikHistory, Vctr1DDbl(250, 0.0));
        ASSERT_EQ(em.AlleleFreq.size(), static_cast<size_t>(K));
        for (int l = 0; l < 130; ++l)
            EXPECT_EQ(em.AlleleFreq[1][l], Vctr1DDbl(d.AlleleValues[l].size(), 0.0));

        Vctr2DDbl expected(16, Vctr1DDbl(K, 0.0));
        if (method == EmStart::Random) {
            // One draw per individual from equal weights, and the chosen cluster gets membership
            // 1.
            for (auto &row : expected)
                row[DrawCategory(replay, Vctr1DDbl(K, 1.0 / K))] = 1.0;
        } else if (method == EmStart::Dirichlet) {
            // Parameters of 1 spread the rows evenly over the possible memberships. The temporary
            // vector lives until the call returns, so its pointer is valid there.
            for (auto &row : expected)
                replay.Dirichlet(K, Vctr1DDbl(K, 1.0).data(), row.data());
        } else {
            // The labels come from the clustering without the generator; RelabelClusters is the
            // step that receives it, so replay must pass through it too.
            Vctr1DInt labels = HClustering(d.X, kWard, K, true);
            RelabelClusters(labels, K, 130, replay);  // L = 130: a twentieth, at least one
            StartMatrixFromLabels(labels, expected);
        }
        EXPECT_EQ(em.ClusteringProb, expected) << static_cast<char>(method);
        EXPECT_EQ(rng.Uniform(), replay.Uniform()) << static_cast<char>(method);
    }
}

TEST(EmStart, OneClusterWithHierarchicalStartDrawsNothing)
{
    const Data d = RandomData(9, 2, 5, 3, 0.0, 6);
    RandomSource rng(5), fresh(5);
    EmEstimates em;
    StartEM(d.X, d.AlleleValues, 1, 10, EmStart::Hierarchical, rng, em);
    EXPECT_EQ(em.ClusteringProb, Vctr2DDbl(9, Vctr1DDbl{1.0}));
    // The next number equals the first one of an untouched generator with the same seed, so the
    // start used none.
    EXPECT_EQ(rng.Uniform(), fresh.Uniform());
}

// ---------------------------------------------------------------------------
// Smoothing and average

TEST(Smoothing, ThresholdsDependOnTheLargestAlleleCount)
{
    struct Row {
        int largest;
        Vctr1DDbl before;
        double mean, sd, floor;
        // Marks the entries replaced by a Gaussian draw; the others are at most raised to the
        // floor.
        std::vector<bool> drawn;
    };
    // With 99 alleles 0.0005 is redrawn and 0.0015 is just raised to 0.002. With 100 the limits
    // are ten times smaller: 0.00005 is redrawn and 0.00015 raised to 0.0002.
    for (const Row &row : std::vector<Row>{
             {99, {0.0015, 0.0005, 0.5, 0.4975}, 0.01, 0.001, 0.002, {false, true, false, false}},
             {100, {0.0015, 0.00015, 0.00005, 0.99830}, 0.001, 0.0001, 0.0002, {false, false, true, false}}}) {
        Vctr3DDbl freq = {{row.before}};
        RandomSource rng(21), replay(21);
        SmoothAlleleFreq(freq, row.largest, rng);
        Vctr1DDbl expected = row.before;
        for (size_t j = 0; j < expected.size(); ++j) {
            // Draws are taken in allele order and just for marked entries; the floor comes
            // afterwards, because a draw can fall below it.
            if (row.drawn[j])
                expected[j] = row.mean + replay.Gaussian(row.sd);
            expected[j] = std::max(expected[j], row.floor);
        }
        double sum = 0.0;
        for (double f : expected)
            sum += f;
        // Uses the reciprocal, since the comparison below is exact and a division could round
        // differently.
        for (double &f : expected)
            f *= 1.0 / sum;
        for (size_t j = 0; j < expected.size(); ++j)
            EXPECT_EQ(freq[0][0][j], expected[j]) << "largest " << row.largest << " j " << j;
        EXPECT_EQ(rng.Uniform(), replay.Uniform());
    }
}

TEST(Smoothing, NothingBelowTheFloorBeforeRenormalising)
{
    Vctr3DDbl freq = {{{0.0015, 0.0, 0.9985}, {1.0}}, {{0.0, 0.0, 1.0}, {0.5}}};
    RandomSource rng(3);
    SmoothAlleleFreq(freq, 3, rng);
    for (const auto &cluster : freq)
        for (const auto &locus : cluster) {
            double sum = 0.0;
            for (double f : locus) {
                // The limit lies below the floor of 0.002 because rescaling shrinks it again:
                // replaced zeros of about 0.01 push the sum slightly above 1.
                EXPECT_GT(f, 0.0015);
                sum += f;
            }
            EXPECT_NEAR(sum, 1.0, 1e-15);
        }
    // A locus with one allele is rescaled to exactly 1.
    EXPECT_EQ(freq[0][1][0], 1.0);
}

TEST(AverageLogLikelihood, MeanOfTheLastEarlyPhaseEntries)
{
    const Vctr1DDbl history = {-10.0, -9.0, -8.0, -7.0, -6.5};
    // A length of 0 still averages one entry, the last, so runs too short for an early phase have
    // a result.
    EXPECT_EQ(AverageLogLikelihood(history, 0), -6.5);
    EXPECT_EQ(AverageLogLikelihood(history, 1), -6.5);
    EXPECT_EQ(AverageLogLikelihood(history, 2), (-7.0 + -6.5) / 2);
    // A length beyond the history is cut to its five entries, which gives -40.5 / 5 = -8.1.
    EXPECT_EQ(AverageLogLikelihood(history, 9), (-10.0 - 9.0 - 8.0 - 7.0 - 6.5) / 5);
}
