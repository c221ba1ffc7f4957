/*
 * Builds genotype data sets and runs a deliberately slow EM on them, whose numbers are the
 * yardstick for a faster implementation. RandomData or FixedData recode genotypes into a Data;
 * ReferenceIterate then updates the estimates in place: mixing proportions and allele frequencies
 * from the memberships, new memberships from those, and last the log-likelihood. The caller must
 * have sized the estimates beforehand. Since ExpectSameEstimates compares bit patterns, the order
 * of additions and the choice between dividing and multiplying by a reciprocal are part of the
 * result.
 */
#include "em_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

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
                // A missing copy uses one draw, a preferred allele two and a uniformly chosen one
                // three, so changing a branch shifts the genotypes that follow.
                const double u = unit(gen);
                int x;
                if (u < missing)
                    x = -9;
                else if (unit(gen) < 0.6)
                    x = (i % 3 + l) % alleles;
                else
                    x = static_cast<int>(unit(gen) * alleles);
                d.X[i][a][l] = x == 0 ? 100 : x;  // values need not be 0..J-1
            }
    d.largest = RecodeAlleles(d.X, N, A, L, d.AlleleValues, d.J);
    return d;
}

Data FixedData(const Vctr3DInt &X)
{
    Data d;
    d.X = X;
    // The sizes are read from the first individual and its first copy, so X must be non-empty and
    // rectangular.
    d.largest = RecodeAlleles(X, static_cast<int>(X.size()), static_cast<int>(X[0].size()),
                              static_cast<int>(X[0][0].size()), d.AlleleValues, d.J);
    return d;
}

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The floor keeps a zero frequency from turning a whole score into minus infinity. It also catches
// tiny positive values: log(1e-320) is about -737 and becomes -707.
double PlainFlooredLog(double v)
{
    if (v == 0.0)
        return -707.0;
    const double l = std::log(v);
    return l < -707.0 ? -707.0 : l;
}

}  // namespace

// The iterations written out as plainly as they can be: nested arrays, an
// allele scan per lookup, one logarithm per lookup, the difference matrix,
// the log-likelihood in log space in the same order; with a pseudo-count p > 0
// the frequencies are (raw + p) / (sum + J p).
void ReferenceIterate(const Data &d, int K, int I, EmVariant variant, RandomSource &rng, EmEstimates &em,
                      double pseudoCount)
{
    const int N = static_cast<int>(d.X.size()), A = static_cast<int>(d.X[0].size());
    const int L = static_cast<int>(d.AlleleValues.size());
    const int early = static_cast<int>(I * 0.1);
    double exponent = std::pow(1.2, -early);
    Vctr2DDbl &P = em.ClusteringProb;
    Vctr2DDbl diff(K, Vctr1DDbl(K, 0.0));
    for (int t = 0; t < I; ++t) {
        for (int k = 0; k < K; ++k) {
            double sum = 0.0;
            for (int i = 0; i < N; ++i)
                sum += P[i][k];
            // Multiplying by 1.0 / N can round differently from dividing by N, which a bitwise
            // comparison would notice.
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
                        // Copies are counted as an integer and weighted once, so a diploid with
                        // two equal alleles adds 2 * P[i][k] in one step.
                        raw += n * P[i][k];
                    }
                    f[j] = raw;
                }
                double sum = 0.0;
                for (double raw : f)
                    sum += raw;
                const double J = static_cast<double>(f.size());
                // With p = 1, raw counts 3 and 1 become 4/6 and 2/6. Without a pseudo-count an
                // empty cluster gets zeros instead of 0/0, and a sum so small that its reciprocal
                // overflows is used as a divisor directly.
                for (double &raw : f)
                    raw = pseudoCount > 0.0 ? (raw + pseudoCount) / (sum + J * pseudoCount)
                          : sum == 0.0      ? 0.0
                          : 1.0 / sum <= std::numeric_limits<double>::max() ? raw * (1.0 / sum)
                                                                             : raw / sum;
            }
        for (int i = 0; i < N; ++i) {
            for (int k = 0; k < K; ++k) {
                double s = PlainFlooredLog(em.MixingProp[k]);
                for (int a = 0; a < A; ++a)
                    for (int l = 0; l < L; ++l) {
                        const int j = AlleleIndex(d.AlleleValues, l, d.X[i][a][l]);
                        if (j >= 0)
                            s += PlainFlooredLog(em.AlleleFreq[k][l][j]);
                    }
                P[i][k] = s;
            }
            // The row still holds scores here, so the differences must be complete before the next
            // loop overwrites it with posteriors. The cap keeps a single exponential finite, since
            // exp(710) overflows a double.
            for (int k = 0; k < K; ++k)
                for (int k2 = 0; k2 < K; ++k2)
                    diff[k][k2] = k == k2 ? 0.0 : std::min(P[i][k2] - P[i][k], 707.0);
            for (int k = 0; k < K; ++k) {
                double sum = 0.0;
                for (int k2 = 0; k2 < K; ++k2)
                    sum += std::exp(diff[k][k2]);
                P[i][k] = 1.0 / sum;
            }
        }
        // Exponents below 1 flatten the rows. With early = 2 they are 1.2^-2 and then 1.2^-1,
        // rising once per iteration and not per row.
        if (t < early && variant == EmVariant::Annealed) {
            for (auto &row : P) {
                double sum = 0.0;
                for (double &p : row) {
                    p = std::pow(p, exponent);
                    sum += p;
                }
                for (double &p : row)
                    p *= 1.0 / sum;
            }
            exponent *= 1.2;
        } else if (t < early && variant == EmVariant::Stochastic) {
            for (auto &row : P) {
                // One draw per individual, in row order, so that a generator with the same seed
                // can be compared afterwards.
                const int chosen = DrawCategory(rng, row);
                for (int k = 0; k < K; ++k)
                    row[k] = k == chosen ? 1.0 : 0.0;
            }
        }
        double logLik = 0.0;
        for (int i = 0; i < N; ++i) {
            Vctr1DDbl terms(K);
            for (int k = 0; k < K; ++k) {
                // These logarithms are not floored, so a zero frequency gives minus infinity. They
                // use this iteration's proportions and frequencies; the memberships just changed
                // play no part.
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
            // Subtracting an infinite maximum would give NaN below, so the infinity is added
            // directly.
            if (m == -kInf) {
                logLik += m;
                continue;
            }
            double sum = 0.0;
            for (double s : terms)
                sum += std::exp(s - m);
            // Taking out the largest term avoids underflow: two terms of -1000 give -1000 +
            // log(2), although exp(-1000) is 0.
            logLik += m + std::log(sum);
        }
        em.LogLikHistory[t] = logLik;
    }
}

std::string Hex(double v)
{
    char text[64];
    // Hexadecimal floating point shows the exact value, so a difference in the last bit is visible
    // in the failure message.
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Bit for bit: the fast iterations must give the plain ones' numbers.
void ExpectSameBits(double actual, double expected, const std::string &what)
{
    // Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
        << what << ": " << Hex(actual) << " instead of " << Hex(expected);
}

void ExpectSameEstimates(const EmEstimates &fast, const EmEstimates &ref)
{
    // A failed ASSERT leaves this function before the loops index past a shorter vector; the
    // calling test goes on.
    ASSERT_EQ(fast.LogLikHistory.size(), ref.LogLikHistory.size());
    for (size_t t = 0; t < ref.LogLikHistory.size(); ++t)
        ExpectSameBits(fast.LogLikHistory[t], ref.LogLikHistory[t], "log-likelihood " + std::to_string(t));
    ASSERT_EQ(fast.ClusteringProb.size(), ref.ClusteringProb.size());
    for (size_t i = 0; i < ref.ClusteringProb.size(); ++i)
        for (size_t k = 0; k < ref.ClusteringProb[i].size(); ++k)
            ExpectSameBits(fast.ClusteringProb[i][k], ref.ClusteringProb[i][k],
                           "membership " + std::to_string(i) + "," + std::to_string(k));
    for (size_t k = 0; k < ref.MixingProp.size(); ++k)
        ExpectSameBits(fast.MixingProp[k], ref.MixingProp[k], "mixing proportion " + std::to_string(k));
    for (size_t k = 0; k < ref.AlleleFreq.size(); ++k)
        for (size_t l = 0; l < ref.AlleleFreq[k].size(); ++l)
            for (size_t j = 0; j < ref.AlleleFreq[k][l].size(); ++j)
                ExpectSameBits(fast.AlleleFreq[k][l][j], ref.AlleleFreq[k][l][j],
                               "frequency " + std::to_string(k) + "," + std::to_string(l) + "," + std::to_string(j));
}

