#pragma once
// Small text helpers shared by the study library: strict number parsing,
// the number format of the tables, and the quoting of engine commands.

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

// A word for a POSIX shell: left alone when it holds only characters that
// need no quoting, otherwise enclosed in single quotes.
std::string QuoteWord(std::string_view word);
std::string JoinCommand(const std::vector<std::string> &words);

// The inverse of JoinCommand for the quoting it produces (and double quotes
// with backslash escapes): blanks outside quotes separate words. Gives no
// value for an unterminated quote.
std::optional<std::vector<std::string>> SplitCommand(std::string_view command);

std::vector<std::string> SplitTabs(std::string_view line);

// One line of a tab-separated table, ending in a line end. A tab or line end
// inside a field (a folder's name, a note) would break the columns: each
// becomes a blank.
std::string TsvRow(const std::vector<std::string> &fields);

// The whole file, or no value when it cannot be read, is no regular file
// (a pipe, a device) or is larger than maxBytes.
std::optional<std::string> ReadTextFile(const std::string &path, uint64_t maxBytes = uint64_t{1} << 30);

} // namespace study
