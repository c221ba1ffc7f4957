#pragma once
// Texts of axis labels.

#include <string>

// A category label as a whole number: the value rounded to no decimals
// ("12" for 12, "13" for 12.5001, "0" for -0.4, never "-0").
std::string WholeNumberLabel(double value);

// A value tick shown as value x scale in its shortest natural form, up to
// ten significant digits ("0.3" for 30 x 0.01, "1500" for 1500 x 1).
std::string ScaledTickLabel(double value, double scale);

// A tick value of an automatic axis whose ticks are `step` apart, with as
// many decimals as the step needs and no more.
std::string FormatTickValue(double value, double step);
