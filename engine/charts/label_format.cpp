#include "charts/label_format.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Printf(const char *fmt, int digits, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, digits, v);
    std::string s = buf;
    // "-0" and "-0.00" are rounding artefacts, not information.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string Natural(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
    const double a = std::fabs(v);
    if (a >= 1e10 && a < 1e15)
        return Printf("%.*f", 0, v);
    return Printf("%.*g", 10, v);
}

}  // namespace

std::string WholeNumberLabel(double value)
{
    return std::isfinite(value) ? Printf("%.*f", 0, value) : Natural(value);
}

std::string ScaledTickLabel(double value, double scale)
{
    return Natural(value * scale);
}

std::string FormatTickValue(double value, double step)
{
    if (!std::isfinite(value) || !(step > 0) || !std::isfinite(step))
        return Natural(value);
    if (std::fabs(value) >= 1e15 || step < 1e-12)
        return Natural(value);
    // As many decimals as the step has, so neighbouring ticks differ; the
    // tolerance absorbs the representation error of steps such as 0.1.
    int digits = 0;
    for (double scaled = step; digits < 12; scaled *= 10, ++digits) {
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
    }
    return Printf("%.*f", digits, value);
}
