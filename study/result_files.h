#pragma once
// Reading what one engine run leaves: the text results (TR.txt) and the
// memberships they begin with, the average log-likelihood (AL.txt) and the
// run record (Run.txt).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "study/membership.h"

namespace study {

// What the text results tell about their run. Problem is empty when the file
// was read and is complete.
struct TextResultsInfo {
    int K = 0;
    int64_t N = 0;                      // sample lines (only with counting)
    std::vector<int> AllelesPerLocus;   // from the first cluster's block (only with counting)
    std::string Problem;
};

// Reads the header (K) and checks the end of the file: a file cut short
// lacks its mixing proportions. With countSamples the sample lines and the
// first cluster's allele lines are counted too, which reads about N + the
// number of alleles lines; without it the file is read only at both ends.
TextResultsInfo ReadTextResults(const std::string &path, bool countSamples);

// The membership matrix from a run's text results: the first section, a
// header line naming the clusters, then one line per individual, its number
// and its K memberships, each followed by a tab. Returns false with a message
// naming the file and line when the file cannot be read, does not begin with
// the memberships section, or ends before the section's closing empty line.
bool ReadMemberships(const std::string &path, MembershipMatrix &q, std::string *error);

// The first line of AL.txt as a number ("-inf" and "nan" included), or a
// problem.
struct AverageLogLikelihoodInfo {
    double Value = 0;
    std::string Problem;
};
AverageLogLikelihoodInfo ReadAverageLogLikelihood(const std::string &path);

// The run record: "key = value" lines. Keys are kept as written; lines
// without "=" and repeated keys are counted as bad, the rest is read.
struct RunRecordText {
    std::map<std::string, std::string> Values;
    int BadLines = 0;
};
RunRecordText ParseRunRecord(const std::string &text);

} // namespace study
