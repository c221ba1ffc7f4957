/*
 * Turns text into doubles and 64-bit integers, and doubles into text, without regard to the
 * locale. Both parsers trim, drop a leading plus sign and then require from_chars to use up all
 * that is left. Failure is an empty optional, so zero stays an ordinary result.
 */
#include "study/text_numbers.h"

#include <charconv>
#include <cmath>

namespace study {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> ParseDouble(std::string_view text)
{
    text = Trim(text);
    // from_chars refuses a leading plus sign, which people do type.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The second test catches trailing text: "1.5x" converts to 1.5 but stops at the x.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int64_t> ParseInteger(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12.5" stops at the point and is refused, not cut to 12.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string FormatNumber(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Large values switch to an exponent: 1234567890 prints in full, 1e10 as "1e+10". No
    // terminating zero is written, hence the string built from two pointers.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

} // namespace study
