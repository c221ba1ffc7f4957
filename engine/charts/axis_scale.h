#pragma once
// Automatic scale of a value axis: round tick values (1, 2 or 5 times a
// power of ten apart) covering the data, as few as keep ticks at least a
// given number of pixels apart.

#include <vector>

namespace chart {

struct AxisScale {
    double lo = 0, hi = 1;  // ends of the axis, the first and last tick
    double step = 1;        // distance between ticks
    std::vector<double> ticks;
};

// dataMin <= dataMax are the finite extremes of the data; maxIntervals the
// most tick intervals the axis may have. Zero joins the axis when the data
// already reach most of the way to it (from 20 % of their largest size),
// and equal extremes are widened by 5 % on each side.
AxisScale AutoScale(double dataMin, double dataMax, long maxIntervals);

}  // namespace chart
