#include "clustering/em_numerics.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace em_numerics {

namespace {


thread_local FloatAudit *t_audit = nullptr;

#if defined(__x86_64__)
// MXCSR: denormal-operand (DE) and underflow (UE) flags; the low six bits are
// all the exception flags.
constexpr unsigned kSubnormalFlags = 0x02 | 0x10;
constexpr unsigned kAllFlags = 0x3f;
#endif

// Runs a library call that may see a subnormal: counted when one of its
// argument or result is subnormal, and under an audit the flags it raises are
// taken back.
template <class Call>
double AuditedCall(Call call, double argument)
{
    if (t_audit == nullptr)
        return call();
#if defined(__x86_64__)
    const unsigned saved = _mm_getcsr();
#endif
    const double result = call();
#if defined(__x86_64__)
    _mm_setcsr(saved);
#endif
    const auto subnormal = [](double v) {
        return IsZeroOrSubnormal(v) && (std::bit_cast<uint64_t>(v) << 1) != 0;
    };
    if (subnormal(argument) || subnormal(result))
        t_audit->libraryCalls.fetch_add(1, std::memory_order_relaxed);
    return result;
}

}  // namespace

OrderedExpSum::OrderedExpSum(int n)
    : n_(n), capValue_(std::exp(kExpCap)), negligibleGap_(40.0 + std::log(static_cast<double>(std::max(n, 1)))),
      cappedSums_(static_cast<size_t>(std::max(n, 0)) + 1, 0.0)
{
    for (int m = 1; m <= n; ++m)
        cappedSums_[m] = cappedSums_[m - 1] + capValue_;
}

// The largest term M sits at `top`. Terms after it that are below 2^-55 M
// are absorbed. Terms before it matter only if one of them comes within the
// negligible gap of M: otherwise their sum, below 2^-57 M, vanishes when M is
// added, as it does when they are left out.
double OrderedExpSum::operator()(const double *x) const
{
    int top = 0;
    for (int j = 1; j < n_; ++j)
        if (x[j] > x[top])
            top = j;
    const double largest = x[top];
    double sum = 0.0;
    const double negligibleBelow = largest - negligibleGap_;
    for (int j = 0; j < top; ++j)
        if (x[j] >= negligibleBelow) {
            sum = PrefixSum([x](int i) { return x[i]; }, top, largest);
            break;
        }
    sum += Term(largest);
    const double absorbedBelow = largest - kAbsorbedGap;
    for (int j = top + 1; j < n_; ++j)
        if (x[j] >= absorbedBelow)
            sum += Term(x[j]);
    return sum;
}

void StartAudit(FloatAudit *audit)
{
    t_audit = audit;
#if defined(__x86_64__)
    if (audit != nullptr)
        _mm_setcsr(_mm_getcsr() & ~kAllFlags);
#endif
}

void FinishAudit()
{
    if (t_audit == nullptr)
        return;
#if defined(__x86_64__)
    if ((_mm_getcsr() & kSubnormalFlags) != 0)
        t_audit->subnormalArithmetic.store(true);
#endif
    t_audit = nullptr;
}

double LibraryLog(double x)
{
    return AuditedCall([x] { return std::log(x); }, x);
}

double LibraryExp(double x)
{
    return AuditedCall([x] { return std::exp(x); }, x);
}

double LibraryPow(double x, double y)
{
    return AuditedCall([x, y] { return std::pow(x, y); }, x);
}

}  // namespace em_numerics
