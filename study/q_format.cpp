/*
 * Writes a membership matrix as plain text and reads it back, one individual per line. Both
 * directions use the locale-independent charconv functions, so a decimal comma never enters the
 * file. Reading first collects the lines and drops blank ones at the end, then checks and converts
 * field by field into a local matrix that replaces the caller's once everything has passed.
 */
#include "study/q_format.h"

#include <charconv>
#include <fstream>
#include <string_view>
#include <vector>

namespace study {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The views point into the caller's line, which must outlive them. Runs of blanks yield no empty
// fields, so a blank line gives an empty vector.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

} // namespace

bool WriteQFile(const std::string &path, const MembershipMatrix &q, std::string *error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    // to_chars does not depend on the locale, unlike the streams' numbers.
    std::string line;
    char buffer[64];
    for (int i = 0; i < q.N; ++i) {
        line.clear();
        for (int j = 0; j < q.K; ++j) {
            if (j > 0)
                line += ' ';
            // A membership takes 17 characters here (0.25 becomes 0.250000000000000), well inside
            // the buffer.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, q.At(i, j), std::chars_format::fixed, 15);
            line.append(buffer, result.ptr);
        }
        line += '\n';
        out << line;
    }
    // Closing flushes the last buffered text, so a disk that fills up at the end is still caught
    // by the check that follows.
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadQFile(const std::string &path, MembershipMatrix &q, std::string *error, int expectedN, int expectedK)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    // Reaching the end of the file also stops getline, but sets no bad bit; this singles out real
    // read errors.
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    while (!lines.empty() && SplitFields(lines.back()).empty())
        lines.pop_back();

    MembershipMatrix read;
    read.N = static_cast<int>(lines.size());
    read.K = expectedK;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::string where = path + ", line " + std::to_string(l + 1);
        const std::vector<std::string_view> fields = SplitFields(lines[l]);
        // Without an expected K the first line decides it; later lines, blank ones in the middle
        // included, must then match its field count.
        if (read.K == 0) {
            if (fields.empty()) {
                *error = where + ": no memberships";
                return false;
            }
            read.K = static_cast<int>(fields.size());
            read.Values.reserve(lines.size() * fields.size());
        }
        if (fields.size() != static_cast<std::size_t>(read.K)) {
            *error = where + ": " + std::to_string(fields.size()) + " fields, expected " + std::to_string(read.K) +
                    (expectedK > 0 ? " (one per cluster)" : " (as on line 1)");
            return false;
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            double value = 0.0;
            const auto result = std::from_chars(fields[f].data(), fields[f].data() + fields[f].size(), value);
            // The end pointer check rejects trailing characters as in "0.5x", and the negated
            // comparisons also reject nan, which would pass a plain value < 0 || value > 1 test.
            if (result.ec != std::errc() || result.ptr != fields[f].data() + fields[f].size() || !(value >= 0.0) ||
                !(value <= 1.0)) {
                *error = where + ", field " + std::to_string(f + 1) + ": \"" + std::string(fields[f]) +
                        "\" is not a membership between 0 and 1";
                return false;
            }
            read.Values.push_back(value);
        }
    }
    if (expectedN > 0 && read.N != expectedN) {
        *error = path + ": " + std::to_string(read.N) + " lines, expected " + std::to_string(expectedN) +
                " (one per individual)";
        return false;
    }
    if (read.N == 0) {
        *error = path + ": no individuals";
        return false;
    }
    // Assigned last, so q keeps its old content on every failure.
    q = std::move(read);
    return true;
}

} // namespace study
