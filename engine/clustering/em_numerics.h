#pragma once
// Exact arithmetic for the EM without subnormal numbers.
//
// Memberships near 1 / (K e^707) and the frequencies of alleles that only
// such memberships carry lie below 2^-1022, where every multiply or add that
// touches them takes the processor's slow path. The iterations therefore hold
// memberships and every sum of them multiplied by 2^kScale: scaling by a
// power of two commutes with rounding wherever the result is normal, and a
// sum or a small integer multiple of subnormals is exact, so each scaled sum
// is the plain sum times 2^kScale to the bit. The few operations whose plain
// result is subnormal and rounded (1 / sum in the posterior, the mixing
// proportion sum / N, frequency ratios) are rounded here onto the grid of
// subnormals from normal numbers, with an exact remainder (std::fma) deciding
// the rare results that fall exactly half-way.
//
// Everything here works on non-negative numbers.

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace em_numerics {

constexpr int kScale = 256;
inline constexpr double kUp = 0x1p256;    // 2^kScale
inline constexpr double kDown = 0x1p-256; // 2^-kScale
// Scaled values below this stand for subnormals (2^-1022 times 2^kScale).
inline constexpr double kNormalScaled = 0x1p-766;
// One subnormal step (2^-1074) times 2^kScale, and its inverse.
inline constexpr double kGridScaled = 0x1p-818;
inline constexpr double kPerGridStep = 0x1p818;

constexpr uint64_t kExponentBits = 0x7ff0000000000000u;
constexpr uint64_t kSignificandBits = 0x000fffffffffffffu;

// True for 0 and subnormals, read from the bits: comparing a subnormal is
// itself a subnormal operation.
inline bool IsZeroOrSubnormal(double x)
{
    return (std::bit_cast<uint64_t>(x) & kExponentBits) == 0;
}

// x * 2^kScale, exactly, for any finite x >= 0 below 2^767: a subnormal's
// significand counts steps of 2^-1074.
inline double ScaleUp(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits & kExponentBits) != 0)
        return x * kUp;
    return static_cast<double>(static_cast<int64_t>(bits & kSignificandBits)) * kGridScaled;
}

// The double x >= 0 with x * 2^kScale == scaled (scaled as ScaleUp or
// RoundScaled give it), built from its bits when it is subnormal.
inline double ScaleDown(double scaled)
{
    if (scaled >= kNormalScaled)
        return scaled * kDown;
    return std::bit_cast<double>(static_cast<uint64_t>(scaled * kPerGridStep));
}

// The plain result of an operation, times 2^kScale. rounded is the exact
// result W of the operation times 2^kScale, rounded to 53 bits (a normal
// number or 0); sign() gives the sign of W - rounded. Where the plain result
// is normal it is rounded the same way and this is rounded itself; below
// 2^-1022 the plain result lies on the grid of subnormals, so rounded is
// rounded again onto that grid, ties to even. Because rounded has at least
// one bit more than the grid there, a half-way point is exactly
// representable: rounded lies on the same side of it as W unless it is the
// point itself, and only then is the exact remainder asked for.
template <class ExactSign>
inline double RoundScaled(double rounded, ExactSign sign)
{
    if (rounded >= kNormalScaled)
        return rounded;
    const double steps = rounded * kPerGridStep; // below 2^52, exact
    const uint64_t whole = static_cast<uint64_t>(steps);
    const double fraction = steps - static_cast<double>(whole);
    uint64_t result = whole;
    if (fraction > 0.5) {
        ++result;
    } else if (fraction == 0.5) {
        const int s = sign();
        if (s > 0 || (s == 0 && (whole & 1) != 0))
            ++result;
    }
    return static_cast<double>(result) * kGridScaled;
}

inline int SignOf(double x)
{
    return (x > 0.0) - (x < 0.0);
}

// The plain product a * b times 2^kScale, given a and bScaled = b * 2^kScale
// (both normal, their product at least 2^-900 or 0, so the product's exact
// error is a normal number).
inline double ScaledProduct(double a, double bScaled)
{
    const double rounded = a * bScaled;
    return RoundScaled(rounded, [&] { return SignOf(std::fma(a, bScaled, -rounded)); });
}

// The plain quotient a / b times 2^kScale, given aScaled = a * 2^kScale and
// b (both normal, the quotient at least 2^-900 or 0, so the remainder of the
// rounded quotient is exact).
inline double ScaledQuotient(double aScaled, double b)
{
    const double rounded = aScaled / b;
    return RoundScaled(rounded, [&] { return SignOf(std::fma(-rounded, b, aScaled)); });
}

// 1 / sum times 2^kScale, rounded as the plain 1.0 / sum, for sum >= 1 (the
// posterior's row sums; inf gives 0).
inline double ScaledReciprocal(double sum)
{
    return ScaledQuotient(kUp, sum);
}

// The E-step's cap on score differences: e^707 is about 1.1e307.
inline constexpr double kExpCap = 707.0;
// exp() of anything below this is exactly 0 (the smallest subnormal is
// e^-744.4).
inline constexpr double kExpZeroBelow = -746.0;
// Terms below e^-670 (< 2^-966) are "tiny": once the running sum holds a term
// at or above that, a term below e^-708 (< 2^-1021, half a unit of the sum's
// last place) cannot change it, and every term that can is normal.
inline constexpr double kTinyBelow = -670.0;
inline constexpr double kAbsorbedOnceNotTiny = -708.0;

// Calls into the C library that may meet a subnormal (see FloatAudit).
double LibraryLog(double x);
double LibraryExp(double x);
double LibraryPow(double x, double y);

// A term below e^-38.2 times the largest term already added is below a
// quarter unit in the last place of the running sum (2^-55 of it, exp being
// within one unit of the truth), so adding it cannot change the sum.
inline constexpr double kAbsorbedGap = 38.2;

// Sum of e^x[j] over j = 0..n-1 in this order, rounded after every addition
// exactly as `for (j ...) sum += std::exp(x[j])` rounds, with exp called only
// for the terms that can change the sum. The largest x[j] must be at least 0
// (the sum is at least 1) and every x[j] at most 707 or -inf; a term of
// exactly 707 is e^707 as exp gives it.
class OrderedExpSum {
public:
    explicit OrderedExpSum(int n);
    double operator()(const double *x) const;

    // The same sum, where x(j) gives x[j] and descending lists 0..n-1 from
    // the largest x[j] down (ties in any order). Usually only the few
    // largest terms can change the sum, and then (for n up to 64) only they
    // are looked at; otherwise x is written out into scratch (n doubles).
    template <class Exponent>
    double operator()(Exponent x, const int *descending, double *scratch) const;

    // Terms more than this below the largest cannot change a sum that
    // holds the largest.
    double NegligibleGap() const { return negligibleGap_; }
    // e^707 added m times in a row (m from 0 to n).
    double CappedSum(int m) const { return cappedSums_[m]; }
    // e^x as the sum adds it.
    double Term(double x) const { return x == 0.0 ? 1.0 : x == kExpCap ? capValue_ : std::exp(x); }

    // The plain ordered sum of e^x(j) over j < end, when one of those terms
    // is e^-670 or more; when all are below, 0 (they vanish when the next
    // term, e^next with next >= 0, is added).
    template <class Exponent>
    double PrefixSum(Exponent x, int end, double next) const;

    // Adds e^x(j) .. e^x(end - 1) in order to sum, whose largest term so far
    // is e^biggest, leaving out the terms it absorbs; the sum (or the term at
    // j) must be e^-670 or more.
    template <class Exponent>
    double SumFrom(Exponent x, int j, int end, double sum, double biggest) const;

private:

    int n_;
    double capValue_;
    double negligibleGap_; // terms this far below the largest cannot reach it
    std::vector<double> cappedSums_; // [m]: e^707 added m times
};

// The terms that can matter are those within the negligible gap of the
// largest: a leading part of `descending`, as x does not increase along it.
// When none of them comes before the first largest one, the sum is that term
// plus the later ones within the absorbed gap, in index order.
template <class Exponent>
double OrderedExpSum::operator()(Exponent x, const int *descending, double *scratch) const
{
    if (n_ <= 64) {
        const double largest = x(descending[0]);
        const double negligibleBelow = largest - negligibleGap_;
        const double absorbedBelow = largest - kAbsorbedGap;
        uint64_t candidates = 0, largestOnes = 0, later = 0;
        for (int c = 0; c < n_; ++c) {
            const int j = descending[c];
            const double xj = x(j);
            if (xj < negligibleBelow)
                break;
            const uint64_t bit = uint64_t{1} << j;
            candidates |= bit;
            largestOnes |= xj == largest ? bit : 0;
            later |= xj >= absorbedBelow ? bit : 0;
        }
        const int top = std::countr_zero(largestOnes);
        const bool prefixMatters = (candidates & ((uint64_t{1} << top) - 1)) != 0;
        if (!prefixMatters && later == largestOnes && largest == kExpCap)
            return cappedSums_[std::popcount(largestOnes)];
        double sum = 0.0;
        if (prefixMatters) {
            // Terms before the first one within the gap that are all
            // negligible beside it vanish when it is added.
            const int first = std::countr_zero(candidates);
            const double xFirst = x(first);
            bool leadNegligible = true;
            for (int j = 0; j < first && leadNegligible; ++j)
                leadNegligible = x(j) < xFirst - negligibleGap_;
            sum = leadNegligible ? SumFrom(x, first, top, 0.0, -std::numeric_limits<double>::infinity())
                                 : PrefixSum(x, top, largest);
        }
        sum += Term(largest);
        for (uint64_t rest = later & ~((uint64_t{2} << top) - 1); rest != 0; rest &= rest - 1)
            sum += Term(x(std::countr_zero(rest)));
        return sum;
    }
    for (int j = 0; j < n_; ++j)
        scratch[j] = x(j);
    return (*this)(scratch);
}

// A leading run of tiny terms is absorbed by the first term after it unless
// that term is within the negligible gap of e^-670; in that rare case the run
// is summed exactly, scaled up by 2^kScale, where exp's subnormal results
// become normal numbers.
template <class Exponent>
double OrderedExpSum::PrefixSum(Exponent x, int end, double next) const
{
    int j = 0;
    bool tinyTerms = false;
    while (j < end && x(j) < kTinyBelow) {
        tinyTerms |= x(j) >= kExpZeroBelow;
        ++j;
    }
    double sum = 0.0;
    double biggest = -std::numeric_limits<double>::infinity();
    const double after = j < end ? x(j) : next;
    if (tinyTerms && after < kTinyBelow + negligibleGap_) {
        double scaled = 0.0;
        for (int t = 0; t < j; ++t)
            if (const double xt = x(t); xt >= kExpZeroBelow)
                scaled += ScaleUp(LibraryExp(xt));
        scaled += std::exp(after) * kUp;
        sum = scaled * kDown;
        biggest = after;
        ++j;
    }
    return SumFrom(x, j, end, sum, biggest);
}

// With the sum at e^-670 or more, terms below e^-708 are absorbed too.
template <class Exponent>
double OrderedExpSum::SumFrom(Exponent x, int j, int end, double sum, double biggest) const
{
    for (; j < end; ++j) {
        const double xj = x(j);
        if (xj < biggest - kAbsorbedGap || xj < kAbsorbedOnceNotTiny)
            continue;
        sum += Term(xj);
        biggest = std::max(biggest, xj);
    }
    return sum;
}

// Test and benchmark support. While an audit is set for a thread, the EM
// counts the calls it makes into the C library with an argument or result
// that may be subnormal (log of a frequency or mixing proportion below
// 2^-1022 for the exact log-likelihood, exp in the rare exact prefix of a
// posterior sum, pow of a membership in annealing), keeps the processor
// flags such a call raises out of the record, and on x86-64 notes whether its
// own arithmetic raised the denormal-operand or underflow flag.
struct FloatAudit {
    std::atomic<long> libraryCalls{0};
    std::atomic<bool> subnormalArithmetic{false};
#if defined(__x86_64__)
    static constexpr bool kFlagsReadable = true;
#else
    static constexpr bool kFlagsReadable = false;
#endif
};

// Marks the arithmetic of the calling thread from here on as audited (or,
// with nullptr, not); Finish records what the flags say.
void StartAudit(FloatAudit *audit);
void FinishAudit();


}  // namespace em_numerics
