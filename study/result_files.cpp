#include "study/result_files.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "io/input_file.h"
#include "study/text_util.h"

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

int CountClusterCells(std::string_view header)
{
    int cells = 0;
    for (size_t at = header.find(kCell); at != std::string_view::npos; at = header.find(kCell, at + kCell.size()))
        ++cells;
    return cells;
}

// The last lines of the file must be the mixing proportions: the title, K
// numbers and the three empty lines the file ends with.
std::string CheckEnding(std::ifstream &in, int K)
{
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 4096 + 40 * static_cast<std::streamoff>(K));
    in.seekg(size - tail);
    std::string text(static_cast<size_t>(tail), '\0');
    in.read(text.data(), tail);
    if (!in)
        return "cannot read its end";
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
    std::ifstream in;
    std::string problem;
    if (!OpenInputStream(path, in, &problem)) {
        info.Problem = WithProblem("cannot be read", problem);
        return info;
    }
    std::string line;
    if (!GetLine(in, line) || line != kTitle) {
        info.Problem = "does not begin with \"" + std::string(kTitle) + "\"";
        return info;
    }
    if (!GetLine(in, line) || (info.K = CountClusterCells(line)) == 0) {
        info.Problem = "has no cluster header";
        return info;
    }
    if (countSamples) {
        while (GetLine(in, line) && !line.empty())
            ++info.N;
        while (GetLine(in, line) && line != kFrequencies) {
        }
        GetLine(in, line); // "Cluster 01"
        bool inLocus = false;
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
    std::ifstream in;
    std::string problem;
    if (!OpenInputStream(path, in, &problem)) {
        info.Problem = WithProblem("cannot be read", problem);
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
        if (key.empty() || !record.Values.emplace(key, value).second)
            ++record.BadLines;
    }
    return record;
}

} // namespace study
