#pragma once
// Numbers in the study's texts: strict parsing of what people and files
// give, and the number format of the tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace study {

// Without the blanks, tabs and line ends around it.
std::string_view Trim(std::string_view text);

// Whole-text conversions: blanks around the number are allowed, anything else
// (trailing junk, an empty text, a value out of range) gives no value.
std::optional<double> ParseDouble(std::string_view text);
std::optional<int64_t> ParseInteger(std::string_view text);

// Ten significant digits, "inf", "-inf" or "nan": what the tables print.
std::string FormatNumber(double value);

} // namespace study
