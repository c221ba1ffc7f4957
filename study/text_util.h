#pragma once
// Small text helpers shared by the study library: strict number parsing,
// the number format of the tables. Command lines are quoted and split by
// the run's contract (io/run_contract.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study {

std::string_view Trim(std::string_view text);

// Whole-text conversions: blanks around the number are allowed, anything else
// (trailing junk, an empty text, a value out of range) gives no value.
std::optional<double> ParseDouble(std::string_view text);
std::optional<int64_t> ParseInteger(std::string_view text);

// Ten significant digits, "inf", "-inf" or "nan": what the tables print.
std::string FormatNumber(double value);

std::vector<std::string> SplitTabs(std::string_view line);

// One line of a tab-separated table, ending in a line end. A tab or line end
// inside a field (a folder's name, a note) would break the columns: each
// becomes a blank.
std::string TsvRow(const std::vector<std::string> &fields);

// The whole file, or no value when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string &path);

} // namespace study
