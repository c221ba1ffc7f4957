#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "clustering/em_numerics.h"
#include "em_reference.h"

using namespace em_numerics;

namespace {

// The hardware's own subnormal arithmetic is the oracle here.
double Hardware(double v)
{
    volatile double keep = v;
    return keep;
}

constexpr double kSmallestSubnormal = 0x1p-1074;

TEST(Scaling, UpAndDownAreExactForEveryKindOfNumber)
{
    for (double v : {0.0, kSmallestSubnormal, 3 * kSmallestSubnormal, 0x1.fffffffffffffp-1023, DBL_MIN,
                     0x1.8p-1000, 1e-300, 0.25, 1.0, 1e200}) {
        const double up = ScaleUp(v);
        EXPECT_EQ(up, v * 0x1p256 == 0.0 && v != 0.0 ? up : std::ldexp(v, 256)) << Hex(v);
        EXPECT_GE(up == 0.0 ? DBL_MIN : up, DBL_MIN) << "scaled values are normal: " << Hex(v);
        ExpectSameBits(ScaleDown(up), v, "round trip of " + Hex(v));
        EXPECT_EQ(IsZeroOrSubnormal(v), v < DBL_MIN) << Hex(v);
    }
}

// A double v near guess for which rounded(v), an operation's result scaled
// by 2^kScale and rounded to 53 bits, lands exactly half-way between two
// subnormals; found by stepping v away from the guess.
template <class Rounded>
bool FindHalfWay(double guess, Rounded rounded, double &found)
{
    double up = guess, down = guess;
    for (int tries = 0; tries < 2000; ++tries) {
        double &v = tries % 2 ? up : down;
        v = std::nextafter(v, tries % 2 ? INFINITY : 0.0);
        const double r = rounded(v);
        if (r < kNormalScaled && r > 0.0) {
            const double gridSteps = r * kPerGridStep;
            if (gridSteps - std::floor(gridSteps) == 0.5) {
                found = v;
                return true;
            }
        }
    }
    return false;
}

// 1 / sum for posterior sums beyond 2^1022, where the plain quotient is a
// rounded subnormal: random sums and sums whose scaled quotient is exactly
// half-way (there the remainder decides).
TEST(ScaledReciprocal, EqualsThePlainSubnormalQuotient)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    int halfWays = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const double sum = std::ldexp(unit(gen), 1022 + trial % 4) * (trial % 5 == 0 ? 0.5 : 1.0);
        ExpectSameBits(ScaledReciprocal(sum), ScaleUp(Hardware(1.0 / sum)), "1 / " + Hex(sum));
    }
    for (int trial = 0; trial < 300; ++trial) {
        const double target = (std::floor(unit(gen) * 0x1p50) + 0.5) * kGridScaled;
        double sum = 0.0;
        if (!FindHalfWay(kUp / target, [](double s) { return kUp / s; }, sum))
            continue;
        ++halfWays;
        ExpectSameBits(ScaledReciprocal(sum), ScaleUp(Hardware(1.0 / sum)), "half-way 1 / " + Hex(sum));
    }
    EXPECT_GT(halfWays, 100);
    EXPECT_EQ(ScaledReciprocal(INFINITY), 0.0);
    ExpectSameBits(ScaledReciprocal(1.0), kUp, "1 / 1");
}

// The mixing proportion (1/N) * sum and the frequency c * (1 / sum) when the
// plain product is subnormal.
TEST(ScaledProduct, EqualsThePlainSubnormalProduct)
{
    std::mt19937 gen(12);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-1074, -900);
    int halfWays = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const double a = 1.0 / (1 + trial % 997);
        const double b = std::ldexp(unit(gen), exponent(gen));
        ExpectSameBits(ScaledProduct(a, ScaleUp(b)), ScaleUp(Hardware(a * b)), Hex(a) + " * " + Hex(b));
    }
    for (int trial = 0; trial < 300; ++trial) {
        const double a = 1.0 / (3 + trial);
        const double target = (std::floor(unit(gen) * 0x1p40) + 0.5) * kGridScaled;
        double b = 0.0;
        if (!FindHalfWay(ScaleDown(target / a), [a](double v) { return a * ScaleUp(v); }, b))
            continue;
        ++halfWays;
        ExpectSameBits(ScaledProduct(a, ScaleUp(b)), ScaleUp(Hardware(a * b)), "half-way " + Hex(a) + " * " + Hex(b));
    }
    EXPECT_GT(halfWays, 100);
}

// (c + p) / (sum + J p) with the pseudo-count, when the quotient is subnormal.
TEST(ScaledQuotient, EqualsThePlainSubnormalQuotient)
{
    std::mt19937 gen(13);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-1074, -1000);
    int halfWays = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const double a = std::ldexp(unit(gen), exponent(gen));
        const double b = unit(gen) * (1 + trial % 500);
        ExpectSameBits(ScaledQuotient(ScaleUp(a), b), ScaleUp(Hardware(a / b)), Hex(a) + " / " + Hex(b));
    }
    for (int trial = 0; trial < 300; ++trial) {
        const double b = 3.0 + trial;
        const double target = (std::floor(unit(gen) * 0x1p44) + 0.5) * kGridScaled;
        double a = 0.0;
        if (!FindHalfWay(ScaleDown(target * b), [b](double v) { return ScaleUp(v) / b; }, a))
            continue;
        ++halfWays;
        ExpectSameBits(ScaledQuotient(ScaleUp(a), b), ScaleUp(Hardware(a / b)), "half-way " + Hex(a) + " / " + Hex(b));
    }
    EXPECT_GT(halfWays, 100);
}

// ---------------------------------------------------------------------------
// Ordered sums of exponentials

double PlainOrderedSum(const std::vector<double> &x)
{
    double sum = 0.0;
    for (double v : x)
        sum += std::exp(v);
    return sum;
}

std::vector<int> Descending(const std::vector<double> &x)
{
    std::vector<int> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] > x[b]; });
    return order;
}

void ExpectPlainSum(const std::vector<double> &x, const std::string &what)
{
    const int n = static_cast<int>(x.size());
    const OrderedExpSum sum(n);
    const double expected = PlainOrderedSum(x);
    ExpectSameBits(sum(x.data()), expected, what + " (array)");
    const std::vector<int> order = Descending(x);
    std::vector<double> scratch(x.size());
    ExpectSameBits(sum([&](int j) { return x[j]; }, order.data(), scratch.data()), expected, what + " (ordered)");
}

// Posterior rows and log-likelihood sums of every shape: spreads from 1 to
// thousands, capped terms (707), ties, terms of exactly 0 and -inf, many terms
// close to the largest.
TEST(OrderedExpSum, EqualsThePlainOrderedSum)
{
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> sizes(1, 80);
    for (int trial = 0; trial < 20000; ++trial) {
        const int n = sizes(gen);
        const double spread = std::vector<double>{1.0, 45.0, 300.0, 800.0, 3000.0}[trial % 5];
        std::vector<double> s(n);
        for (double &v : s)
            v = std::floor(spread * unit(gen) * 8) / 8 + (unit(gen) < 0.3 ? 707.0 * std::floor(unit(gen) * 3) : 0.0);
        const int k = trial % n; // the row: differences to s[k], capped at 707
        std::vector<double> x(n);
        for (int j = 0; j < n; ++j)
            x[j] = std::min(s[j] - s[k], 707.0);
        if (trial % 7 == 0) { // a log-likelihood sum: largest 0, some -inf
            const double m = *std::max_element(s.begin(), s.end());
            for (int j = 0; j < n; ++j)
                x[j] = unit(gen) < 0.2 && s[j] != m ? -INFINITY : s[j] - m;
        }
        ExpectPlainSum(x, "trial " + std::to_string(trial));
        if (HasFailure())
            break;
    }
}

// The sum before the largest term: a run of terms below e^-670 (subnormal
// below e^-708.4) followed by a term close enough that the run changes it,
// then terms up to e^20 times that one. The run must be summed exactly.
TEST(OrderedExpSum, PrefixWithLeadingTinyTermsEqualsThePlainPartialSum)
{
    std::mt19937 gen(22);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const OrderedExpSum sum(40);
    int changedByTheRun = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<double> x;
        const int tiny = 1 + trial % 6;
        for (int t = 0; t < tiny; ++t)
            x.push_back(-745.0 + 75.0 * unit(gen));
        const double next = -670.0 + 40.0 * unit(gen);
        x.push_back(next);
        for (int t = 0; t < 5; ++t)
            x.push_back(-750.0 + (next + 20.0 + 750.0) * unit(gen));
        const double expected = PlainOrderedSum(x);
        const std::vector<double> afterRun(x.begin() + tiny, x.end());
        changedByTheRun += PlainOrderedSum(afterRun) != expected;
        ExpectSameBits(sum.PrefixSum([&](int j) { return x[j]; }, static_cast<int>(x.size()), 0.0), expected,
                       "trial " + std::to_string(trial));
        if (HasFailure())
            break;
    }
    EXPECT_GT(changedByTheRun, 300) << "the runs must matter";
}

// ---------------------------------------------------------------------------
// The audit of library calls and processor flags

TEST(FloatAudit, CountsLibraryCallsOnSubnormalsAndKeepsTheirFlagsOut)
{
    if (!FloatAudit::kFlagsReadable)
        GTEST_SKIP() << "the processor's flags cannot be read here";
    FloatAudit clean;
    StartAudit(&clean);
    const double logTiny = LibraryLog(1e-310);
    const double logOne = LibraryLog(0.5);
    const double expTiny = LibraryExp(-720.0);
    const double powTiny = LibraryPow(1e-310, 0.5);
    volatile double normal = 1e-300;
    volatile double product = normal * 2.0;
    FinishAudit();
    EXPECT_EQ(logTiny, std::log(1e-310));
    EXPECT_EQ(logOne, std::log(0.5));
    EXPECT_EQ(expTiny, std::exp(-720.0));
    EXPECT_EQ(powTiny, std::pow(1e-310, 0.5));
    EXPECT_GT(product, 0.0);
    EXPECT_EQ(clean.libraryCalls.load(), 3);
    EXPECT_FALSE(clean.subnormalArithmetic.load());

    FloatAudit caught;
    StartAudit(&caught);
    volatile double tiny = 1e-310;
    volatile double doubled = tiny * 2.0;
    FinishAudit();
    EXPECT_GT(doubled, 0.0);
    EXPECT_TRUE(caught.subnormalArithmetic.load());
}

}  // namespace
