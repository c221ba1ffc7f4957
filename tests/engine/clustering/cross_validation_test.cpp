#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clustering/cross_validation.h"
#include "clustering/em.h"
#include "em_reference.h"

namespace {

using Genotype = std::pair<int, int>;  // individual, locus

std::vector<std::vector<Genotype>> FoldLists(const std::vector<uint8_t> &foldOf, int L, int folds)
{
    std::vector<std::vector<Genotype>> lists(static_cast<size_t>(folds));
    for (size_t at = 0; at < foldOf.size(); ++at)
        if (foldOf[at] != kInNoFold)
            lists.at(foldOf[at]).push_back({static_cast<int>(at / L), static_cast<int>(at % L)});
    return lists;
}

// Biallelic diploid data as a VCF gives them: heterozygotes in one copy
// order, and a missing genotype missing in both copies, so that every locus
// shows at most four genotypes and the array packs.
Vctr3DInt SnpData(int N, int L, unsigned seed)
{
    Vctr3DInt X = RandomData(N, 2, L, 2, 0.0, seed).X;
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < L; ++l) {
            if (X[i][0][l] > X[i][1][l])
                std::swap(X[i][0][l], X[i][1][l]);
            if ((i * 7 + l * 3) % 11 == 0)
                X[i][0][l] = X[i][1][l] = -9;
        }
    return X;
}

// A fit of K clusters from a random start, as the run would have it before
// cross-validation.
EmEstimates Fit(const Data &d, int K, int I)
{
    EmEstimates fit;
    RandomSource rng(3);
    RunEM(d.X, d.AlleleValues, K, I, EmStart::Random, EmVariant::Plain, rng, fit);
    return fit;
}

// Every genotype with an observed copy is in exactly one fold, the folds
// take turns in blocks of v (so their sizes differ by at most one), a
// genotype with every copy missing is in none, and the seed alone decides.
TEST(CrossValidationFolds, EveryObservedGenotypeInOneFoldOfEqualShares)
{
    Data d = RandomData(30, 2, 17, 4, 0.0, 5);
    d.X[4][0][3] = d.X[4][1][3] = -9;  // wholly missing
    d.X[6][0][2] = -9;                 // one copy missing: still scored
    const GenotypeArray X(d.X);
    for (const int v : {2, 3, 5, 7, 100}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        const std::vector<uint8_t> foldOf = DrawFolds(X, v, 42);
        ASSERT_EQ(foldOf.size(), 30u * 17u);
        EXPECT_EQ(foldOf[4 * 17 + 3], kInNoFold);
        EXPECT_NE(foldOf[6 * 17 + 2], kInNoFold);
        std::vector<int> sizes(static_cast<size_t>(v), 0);
        std::vector<int> order;  // the folds of the observed genotypes in order
        for (size_t at = 0; at < foldOf.size(); ++at)
            if (at != 4 * 17 + 3) {
                ASSERT_LT(foldOf[at], v);
                ++sizes[foldOf[at]];
                order.push_back(foldOf[at]);
            }
        for (size_t start = 0; start + v <= order.size(); start += v) {
            const std::set<int> block(order.begin() + start, order.begin() + start + v);
            EXPECT_EQ(block.size(), static_cast<size_t>(v)) << "block at " << start;
        }
        const auto [fewest, most] = std::minmax_element(sizes.begin(), sizes.end());
        EXPECT_LE(*most - *fewest, 1);
        EXPECT_EQ(DrawFolds(X, v, 42), foldOf);
        EXPECT_NE(DrawFolds(X, v, 43), foldOf);
    }
}

// The masked genotypes, and only they, lose every copy, whatever the array's
// tables hold: no missing value yet (a Structure file without missing data),
// one already, a full table of 256 values (the array turns wide), or a wide
// array.
TEST(CrossValidationMask, MasksExactlyTheFoldInEveryForm)
{
    struct Case {
        const char *name;
        Vctr3DInt X;
        bool pack = false;
    };
    std::vector<Case> cases;
    cases.push_back({"no missing value in the tables", RandomData(12, 2, 9, 3, 0.0, 1).X});
    cases.push_back({"missing values present", RandomData(12, 2, 9, 3, 0.2, 2).X});
    Vctr3DInt full = RandomData(128, 2, 9, 3, 0.0, 3).X;
    for (int i = 0; i < 128; ++i)
        for (int a = 0; a < 2; ++a)
            full[i][a][4] = 1000 + 2 * i + a;  // 256 distinct values at locus 4
    cases.push_back({"a full table", full});
    Vctr3DInt wide = RandomData(12, 2, 9, 3, 0.1, 4).X;
    for (int i = 0; i < 12; ++i)
        for (int a = 0; a < 2; ++a)
            wide[i][a][0] = 5000 + 100 * i + a;
    for (int extra = 0; extra < 300; ++extra)
        wide[extra % 12][extra % 2][1] = 7000 + extra;  // more than 256 values: wide
    cases.push_back({"a wide array", wide});
    // Biallelic, with and without missing copies: two bits per genotype,
    // where a wholly missing genotype may have no code of its own.
    cases.push_back({"packed SNPs with missing genotypes", SnpData(12, 37, 5), true});
    cases.push_back({"packed SNPs without missing copies", RandomData(12, 2, 37, 2, 0.0, 6).X, true});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GenotypeArray X(c.X);
        if (c.pack) {
            ASSERT_TRUE(X.Pack());
        }
        const int N = X.N(), A = X.A(), L = X.L();
        const std::vector<uint8_t> foldOf = DrawFolds(X, 3, 9);
        for (int fold = 0; fold < 3; ++fold) {
            const GenotypeArray masked = MaskFold(X, foldOf, fold);
            ASSERT_TRUE(masked.IsShaped(N, A, L));
            for (int i = 0; i < N; ++i)
                for (int l = 0; l < L; ++l) {
                    const bool inFold = foldOf[static_cast<size_t>(i) * L + l] == fold;
                    for (int a = 0; a < A; ++a) {
                        if (inFold)
                            EXPECT_LT(masked.Value(i, a, l), 0) << i << " " << a << " " << l;
                        else
                            EXPECT_EQ(masked.Value(i, a, l), X.Value(i, a, l)) << i << " " << a << " " << l;
                    }
                }
        }
    }
}

// The error is the mean over every fold's masked genotypes of
// -ln sum_k Q_ik prod_a f_kl(x_ila), with Q and f from plain EM iterations
// on the data with that fold made missing, started from the fit's
// memberships, and f smoothed as the fit's final frequencies are, without the
// deviate. Here written out directly: the masked copies set by hand, the
// reference EM, the sum and product as plain arithmetic. (The refit of at
// most I = 10 iterations is one block: exactly 10 iterations.)
TEST(CrossValidationError, EqualsADirectComputation)
{
    const int N = 10, A = 2, L = 6, K = 2, I = 10, v = 2;
    const Data d = RandomData(N, A, L, 3, 0.1, 11);
    const EmEstimates fit = Fit(d, K, I);
    const std::vector<uint8_t> foldOf = DrawFolds(d.X, v, 77);
    const std::vector<std::vector<Genotype>> lists = FoldLists(foldOf, L, v);

    double sum = 0.0;
    long long masked = 0;
    for (int fold = 0; fold < v; ++fold) {
        Data m = d;
        for (const auto &[i, l] : lists[fold])
            for (int a = 0; a < A; ++a)
                m.X[i][a][l] = -9;
        EmEstimates refit = fit;
        refit.LogLikHistory.assign(I, 0.0);
        RandomSource unused(1);
        ReferenceIterate(m, K, I, EmVariant::Plain, unused, refit);
        for (auto &cluster : refit.AlleleFreq)
            for (auto &locus : cluster) {
                double total = 0.0;
                for (double &f : locus) {
                    f = f < 0.001 ? 0.01 : f;
                    total += f;
                }
                for (double &f : locus)
                    f /= total;
            }
        for (const auto &[i, l] : lists[fold]) {
            double p = 0.0;
            for (int k = 0; k < K; ++k) {
                double product = refit.ClusteringProb[i][k];
                for (int a = 0; a < A; ++a) {
                    const int32_t x = d.X[i][a][l];
                    if (x >= 0)
                        product *= refit.AlleleFreq[k][l][AlleleIndex(d.AlleleValues, l, x)];
                }
                p += product;
            }
            sum -= std::log(p);
            ++masked;
        }
    }
    ASSERT_GT(masked, 0);
    EXPECT_EQ(masked, static_cast<long long>(lists[0].size() + lists[1].size()));

    const CrossValidation cv =
        CrossValidate(d.X, d.AlleleValues, d.largest, K, I, fit, v, 77, EmOptions{});
    EXPECT_EQ(cv.folds, v);
    EXPECT_EQ(cv.masked, masked);
    EXPECT_EQ(cv.iterations, v * I);
    EXPECT_NEAR(cv.error, sum / masked, 1e-12 * std::fabs(sum / masked));
}

// The same number with every thread count and from a fit's estimates alone:
// the refits run through the EM, whose numbers do not depend on threads.
TEST(CrossValidationError, ThreadsDoNotChangeIt)
{
    const Data d = RandomData(40, 2, 25, 4, 0.05, 12);
    const EmEstimates fit = Fit(d, 3, 50);
    const CrossValidation one = CrossValidate(d.X, d.AlleleValues, d.largest, 3, 50, fit, 4, 5, EmOptions{});
    for (const int threads : {2, 3}) {
        EmOptions options;
        options.threads = threads;
        const CrossValidation more = CrossValidate(d.X, d.AlleleValues, d.largest, 3, 50, fit, 4, 5, options);
        EXPECT_EQ(more.error, one.error) << threads;
        EXPECT_EQ(more.iterations, one.iterations) << threads;
    }
}

// Packed data (two bits per genotype) give the very same folds and error as
// the same data a byte per copy.
TEST(CrossValidationError, PackedDataGiveTheSameError)
{
    const Data d = FixedData(SnpData(40, 45, 15));
    const EmEstimates fit = Fit(d, 3, 40);
    const GenotypeArray bytes(d.X);
    GenotypeArray packed(d.X);
    ASSERT_TRUE(packed.Pack());
    EXPECT_EQ(DrawFolds(packed, 5, 8), DrawFolds(bytes, 5, 8));
    const CrossValidation one = CrossValidate(bytes, d.AlleleValues, d.largest, 3, 40, fit, 5, 8, EmOptions{});
    const CrossValidation two = CrossValidate(packed, d.AlleleValues, d.largest, 3, 40, fit, 5, 8, EmOptions{});
    EXPECT_EQ(two.masked, one.masked);
    EXPECT_EQ(two.iterations, one.iterations);
    EXPECT_EQ(two.error, one.error);
}

// A refit stops at a fixed point (the numbers are then those of running
// every iteration), after a block that gains too little, and at its bound
// even inside a block.
TEST(CrossValidationRefit, StopsAtAFixedPointOrAtItsBound)
{
    // Two clear groups: the fit settles within a few iterations.
    Vctr3DInt X;
    for (int i = 0; i < 20; ++i)
        X.push_back(Vctr2DInt(2, Vctr1DInt(8, i < 10 ? 1 : 2)));
    const Data d = FixedData(X);
    const EmEstimates fit = Fit(d, 2, 5);
    EmEstimates refit = fit, all = fit;
    const int ran = RefitFromMemberships(d.X, d.AlleleValues, 2, 90, refit, EmOptions{});
    EXPECT_LT(ran, 90);
    all.LogLikHistory.assign(90, 0.0);
    RandomSource unused(1);
    IterateEM(d.X, d.AlleleValues, 2, 90, EmVariant::Plain, unused, all);
    ExpectSameEstimates(refit, EmEstimates{all.ClusteringProb, all.AlleleFreq, all.MixingProp,
                                           refit.LogLikHistory, 0});

    const Data noisy = RandomData(60, 2, 30, 5, 0.05, 13);
    const EmEstimates start = Fit(noisy, 4, 3);
    for (const int bound : {1, 7, 25}) {
        EmEstimates e = start;
        EXPECT_EQ(RefitFromMemberships(noisy.X, noisy.AlleleValues, 4, bound, e, EmOptions{}), bound);
    }
}

// A predicted probability is a probability: summed over every genotype a
// diploid locus can show (ordered copies), it is 1.
TEST(CrossValidationError, PredictionsSumToOneOverTheGenotypes)
{
    const Data d = RandomData(5, 2, 3, 4, 0.0, 14);
    const EmEstimates fit = Fit(d, 3, 20);
    Vctr3DDbl f = fit.AlleleFreq;
    ScoringFrequencies(f, d.largest);
    const int l = 1;
    const Vctr1DInt &values = d.AlleleValues[l];
    double total = 0.0;
    for (const int32_t x : values)
        for (const int32_t y : values) {
            Vctr3DInt one = {{{x}, {y}}};
            const Vctr2DInt single = {values};
            Vctr2DDbl memberships = {fit.ClusteringProb[2]};
            Vctr3DDbl freq(3);
            for (int k = 0; k < 3; ++k)
                freq[k] = {f[k][l]};
            total += std::exp(LogPredictive(GenotypeArray(one), single, memberships[0], freq, 0, 0));
        }
    EXPECT_NEAR(total, 1.0, 1e-12);
}

}  // namespace
