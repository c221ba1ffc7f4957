#pragma once
// Axis label texts from a label format: plain text with fields in braces.
//   {value}          the label's value, shortest natural form (0.3, 12, -1500)
//   {value|N}        with N digits after the point ("{value|0}" -> "12")
//   {value|N,.}      also with a thousands separator and a decimal point
//   {=EXPR}          arithmetic (+ - * / parentheses) on {value} and numbers,
//   {=EXPR|N}        e.g. "{={value}*0.01}"
// A field that cannot be read is copied as it stands.

#include <string>

std::string FormatLabel(const std::string &format, double value);

// A tick value of an automatic axis whose ticks are `step` apart, with as
// many decimals as the step needs and no more.
std::string FormatTickValue(double value, double step);
