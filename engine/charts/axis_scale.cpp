#include "charts/axis_scale.h"

#include <algorithm>
#include <cmath>

namespace chart {

AxisScale AutoScale(double dmin, double dmax, long maxIntervals)
{
    maxIntervals = std::max(1L, maxIntervals);
    if (dmin > 0 && (dmax - dmin) / dmax >= 0.8)
        dmin = 0;
    if (dmax < 0 && (dmax - dmin) / -dmin >= 0.8)
        dmax = 0;
    if (dmin == dmax) {
        const double half = dmin == 0 ? 0.5 : std::fabs(dmin) * 0.05;
        dmin -= half;
        dmax += half;
    }

    // Halving the ends keeps the span finite for extreme values.
    const double span = dmax / 2 - dmin / 2;
    double decade = std::pow(10.0, std::floor(std::log10(span * 2 / maxIntervals)));
    double step = decade, a = 0, b = 0;
    bool fits = false;
    for (int i = 0; i < 400 && !fits; ++i) {
        step = (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5) * decade;
        if (i % 3 == 2)
            decade *= 10;
        // 0.3 / 0.05 is 5.999...: a tick within rounding of the data counts.
        a = std::floor(dmin / step + 1e-9);
        b = std::ceil(dmax / step - 1e-9);
        fits = b - a <= maxIntervals;
    }

    AxisScale s;
    s.lo = a * step;
    s.hi = b * step;
    s.step = step;
    if (fits && s.hi > s.lo && std::isfinite(s.hi / 2 - s.lo / 2)) {
        // Counted, not stepped: a + 1 == a for the huge tick indices of a
        // range narrower than the values' precision.
        const long intervals = static_cast<long>(b - a);
        for (long j = 0; j <= intervals; ++j)
            s.ticks.push_back((a + j) * step);
        return s;
    }
    // No round ticks fit (a range at the limits of double precision): the
    // data's own ends.
    s.lo = dmin;
    s.hi = dmax;
    s.step = dmax / 2 - dmin / 2;
    s.ticks = {dmin, dmax};
    return s;
}

}  // namespace chart
