/*
 * Parses the files a run leaves behind, working on streams opened in binary mode and stripping CR
 * itself. The text results are entered through a shared reader of the title and cluster header,
 * which leaves the stream at the first sample line; from there one caller loads the memberships,
 * while the other optionally counts samples and alleles and then jumps to the file's end to see
 * whether it is complete. Problems come back as text, phrased so that a caller can put the file
 * name in front, except for the memberships, whose messages already carry path and line.
 */
#include "study/result_files.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "study/text_numbers.h"

namespace study {
namespace {

const std::string_view kTitle = "Estimated Clustering Probabilities for Samples";
const std::string_view kCell = "***Cluster";
const std::string_view kFrequencies = "Estimated Allele Frequencies";
const std::string_view kProportions = "Estimated Mixing Proportions";

bool GetLine(std::istream &in, std::string &line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Counts occurrences of the cell marker, resuming behind each match, so the text around the
// markers does not matter.
int CountClusterCells(std::string_view header)
{
    int cells = 0;
    for (size_t at = header.find(kCell); at != std::string_view::npos; at = header.find(kCell, at + kCell.size()))
        ++cells;
    return cells;
}

// The head of the memberships section: its title, then the clusters'
// header line, which gives K.
enum class TableHead { Read, NoTitle, NoHeader, NoClusters };

TableHead ReadTableHead(std::istream &in, int &K)
{
    std::string line;
    if (!GetLine(in, line) || line != kTitle)
        return TableHead::NoTitle;
    if (!GetLine(in, line) || line.rfind("Sample\t", 0) != 0)
        return TableHead::NoHeader;
    K = CountClusterCells(line);
    return K == 0 ? TableHead::NoClusters : TableHead::Read;
}

// The last lines of the file must be the mixing proportions: the title, K
// numbers and the three empty lines the file ends with.
std::string CheckEnding(std::ifstream &in, int K)
{
    // Counting may have run into the end of the file; without clearing those flags the seek and
    // read below would fail.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Only the tail is loaded, sized by K because the section has a line per cluster: K = 3 gives
    // at most 4096 + 120 = 4216 bytes, and a smaller file is read whole.
    const std::streamoff tail = std::min<std::streamoff>(size, 4096 + 40 * static_cast<std::streamoff>(K));
    in.seekg(size - tail);
    std::string text(static_cast<size_t>(tail), '\0');
    in.read(text.data(), tail);
    if (!in)
        return "cannot read its end";
    // The last occurrence is taken, so the K lines checked are those after the final title.
    const size_t title = text.rfind(kProportions);
    if (title == std::string::npos)
        return "cut short (no mixing proportions)";
    std::istringstream lines(text.substr(title + kProportions.size()));
    std::string line;
    GetLine(lines, line); // the rest of the title line
    for (int k = 0; k < K; ++k) {
        // Not parsed as numbers: a run that went wrong may print nan in its
        // zero-padded format, and that is still a complete file.
        if (!GetLine(lines, line) || Trim(line).empty())
            return "cut short (" + std::to_string(k) + " of " + std::to_string(K) + " mixing proportions)";
    }
    return {};
}

} // namespace

TextResultsInfo ReadTextResults(const std::string &path, bool countSamples)
{
    TextResultsInfo info;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        info.Problem = "cannot be read";
        return info;
    }
    switch (ReadTableHead(in, info.K)) {
    case TableHead::Read: break;
    case TableHead::NoTitle: info.Problem = "does not begin with \"" + std::string(kTitle) + "\""; return info;
    case TableHead::NoHeader:
    case TableHead::NoClusters: info.Problem = "has no cluster header"; return info;
    }
    std::string line;
    if (countSamples) {
        // The stream stands at the first sample line, and the empty line closing the section ends
        // the count.
        while (GetLine(in, line) && !line.empty())
            ++info.N;
        // If the title never comes, this runs to the end of the file, the loops below add nothing,
        // and CheckEnding judges the file.
        while (GetLine(in, line) && line != kFrequencies) {
        }
        GetLine(in, line); // "Cluster 01"
        bool inLocus = false;
        // An empty line ends a locus, and another directly after it ends the block. Locus, two
        // alleles, empty line, Locus, three alleles, two empty lines gives {2, 3}. A line of
        // another kind also stops the count.
        while (GetLine(in, line)) {
            if (line.rfind("Locus ", 0) == 0) {
                info.AllelesPerLocus.push_back(0);
                inLocus = true;
            } else if (line.rfind("Allele ", 0) == 0 && inLocus) {
                ++info.AllelesPerLocus.back();
            } else if (line.empty()) {
                if (!inLocus)
                    break; // the second empty line closes the cluster's block
                inLocus = false;
            } else {
                break;
            }
        }
        // Must be tested before CheckEnding, which clears the stream's error flags.
        if (in.bad()) {
            info.Problem = "cannot be read";
            return info;
        }
    }
    info.Problem = CheckEnding(in, info.K);
    return info;
}

AverageLogLikelihoodInfo ReadAverageLogLikelihood(const std::string &path)
{
    AverageLogLikelihoodInfo info;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        info.Problem = "cannot be read";
        return info;
    }
    std::string line;
    if (!GetLine(in, line)) {
        info.Problem = "is empty";
        return info;
    }
    const std::optional<double> value = ParseDouble(line);
    if (!value) {
        info.Problem = "does not hold a number";
        return info;
    }
    info.Value = *value;
    return info;
}

RunRecordText ParseRunRecord(const std::string &text)
{
    RunRecordText record;
    std::istringstream lines(text);
    std::string line;
    while (GetLine(lines, line)) {
        if (Trim(line).empty())
            continue;
        // The engine writes "key = value" with the value taken whole (it may
        // be empty or end in a blank); a hand-made "key=value" is read too.
        size_t equals = line.find(" = ");
        // When " = " is absent this sum wraps around, but it is replaced below before use. For "K
        // = 3", equals is 1 and the value starts at 4.
        size_t valueStart = equals + 3;
        if (equals == std::string::npos) {
            equals = line.find('=');
            valueStart = equals + 1;
        }
        if (equals == std::string::npos) {
            ++record.BadLines;
            continue;
        }
        const std::string key(Trim(std::string_view(line).substr(0, equals)));
        const std::string value = line.substr(valueStart);
        // emplace leaves an existing entry alone, so the first of several equal keys wins and the
        // later ones just add to BadLines.
        if (key.empty() || !record.Values.emplace(key, value).second)
            ++record.BadLines;
    }
    return record;
}

// Strict about the layout: samples must be numbered 1, 2, 3 without gaps, and with K = 2 the
// second row must look like "2", tab, "0.25", tab, "0.75", tab. q is left untouched on failure.
bool ReadMemberships(const std::string &path, MembershipMatrix &q, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    MembershipMatrix read;
    switch (ReadTableHead(in, read.K)) {
    case TableHead::Read: break;
    case TableHead::NoTitle:
        *error = path + ", line 1: not the text results of a run (\"" + std::string(kTitle) + "\" expected)";
        return false;
    case TableHead::NoHeader: *error = path + ", line 2: the clusters' header line is missing"; return false;
    case TableHead::NoClusters: *error = path + ", line 2: no clusters in the header line"; return false;
    }

    std::string line;

    // The empty line is the only successful way out; reaching the end of the file first means the
    // table was cut.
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
        if (result.ec != std::errc() || result.ptr == end || *result.ptr != '\t' || sample != read.N + 1) {
            *error = path + ", line " + std::to_string(lineNumber) + ": sample number " + std::to_string(read.N + 1) +
                    " expected";
            return false;
        }
        p = result.ptr + 1;
        for (int j = 0; j < read.K; ++j) {
            double value = 0.0;
            result = std::from_chars(p, end, value);
            // The tab must follow directly, so a number cut off at the line's end is rejected; the
            // negated comparisons also refuse nan.
            if (result.ec != std::errc() || result.ptr == end || *result.ptr != '\t' || !(value >= 0.0) ||
                !(value <= 1.0)) {
                *error = path + ", line " + std::to_string(lineNumber) + ", field " + std::to_string(j + 2) +
                        ": a membership between 0 and 1 followed by a tab expected";
                return false;
            }
            read.Values.push_back(value);
            p = result.ptr + 1;
        }
        // The last membership's tab has been stepped over, so a proper row leaves p exactly at the
        // end.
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
