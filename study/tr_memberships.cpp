/*
 * Parses the opening section of a text results file strictly by position: title, header, then
 * numbered rows up to an empty line. The header fixes K, each accepted row raises N, and Values
 * grows row by row, so membership j of row i lies at i * K + j, both from 0. Everything is
 * gathered in a local matrix and moved to q at the end, so q is untouched on failure.
 */
#include "study/tr_memberships.h"

#include <charconv>
#include <fstream>
#include <string_view>

#include "io/input_file.h"

namespace study {

namespace {

constexpr std::string_view kTitle = "Estimated Clustering Probabilities for Samples";

// Drops a carriage return left by Windows line ends; otherwise the closing line would not look
// empty nor the title match.
bool GetLine(std::ifstream &in, std::string &line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

bool ReadTRMemberships(const std::string &path, MembershipMatrix &q, std::string *error)
{
    std::ifstream in;
    std::string problem;
    if (!OpenInputStream(path, in, &problem)) {
        *error = WithProblem("cannot open " + path, problem);
        return false;
    }
    std::string line;
    if (!GetLine(in, line) || line != kTitle) {
        *error = path + ", line 1: not the text results of a run (\"" + std::string(kTitle) + "\" expected)";
        return false;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (!GetLine(in, line) || line.rfind("Sample\t", 0) != 0) {
        *error = path + ", line 2: the clusters' header line is missing";
        return false;
    }
    MembershipMatrix read;
    for (std::size_t at = line.find("***Cluster"); at != std::string::npos; at = line.find("***Cluster", at + 1))
        ++read.K;
    if (read.K == 0) {
        *error = path + ", line 2: no clusters in the header line";
        return false;
    }

    for (int lineNumber = 3;; ++lineNumber) {
        if (!GetLine(in, line)) {
            *error = path + ", line " + std::to_string(lineNumber) +
                     ": the file ends inside the memberships (truncated)";
            return false;
        }
        if (line.empty())
            break;
        const char *p = line.data();
        const char *end = line.data() + line.size();
        long sample = 0;
        auto result = std::from_chars(p, end, sample);
        // Numbers must run 1, 2, 3 without a gap, so after two rows only 3 is accepted, and a lost
        // or repeated row is noticed. The test against end must come before the character is read.
        if (result.ec != std::errc() || result.ptr == end || *result.ptr != '\t' || sample != read.N + 1) {
            *error = path + ", line " + std::to_string(lineNumber) + ": sample number " + std::to_string(read.N + 1) +
                    " expected";
            return false;
        }
        p = result.ptr + 1;
        // The sample number is field 1, so membership j is reported as field j + 2.
        for (int j = 0; j < read.K; ++j) {
            double value = 0.0;
            result = std::from_chars(p, end, value);
            // The negated comparisons also refuse NaN, which from_chars accepts and which would
            // pass a plain "below 0 or above 1" test.
            if (result.ec != std::errc() || result.ptr == end || *result.ptr != '\t' || !(value >= 0.0) ||
                !(value <= 1.0)) {
                *error = path + ", line " + std::to_string(lineNumber) + ", field " + std::to_string(j + 2) +
                        ": a membership between 0 and 1 followed by a tab expected";
                return false;
            }
            read.Values.push_back(value);
            p = result.ptr + 1;
        }
        // The last membership has its tab too, so p must now stand exactly at the end.
        if (p != end) {
            *error = path + ", line " + std::to_string(lineNumber) + ": more than " + std::to_string(read.K) +
                    " memberships";
            return false;
        }
        ++read.N;
    }
    q = std::move(read);
    return true;
}

} // namespace study
