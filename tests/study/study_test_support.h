#pragma once
// Fixtures of the study tests: engine run folders written the way the engine
// writes them. Scratch folders, whole files and processes are the shared
// helpers' (test_support.h).

#include <string>
#include <vector>

#include "test_support.h"

namespace study_test {

// TR.txt of a run as the engine writes it: K clusters, N samples, and the
// given number of alleles at each locus.
std::string TextResults(int K, int N, const std::vector<int> &allelesPerLocus);

// A run folder dir/name holding data + "TR.txt" and data + "AL.txt" and,
// when record is not empty, data + "Run.txt" with it.
struct RunFixture {
    std::string Name;
    int K = 2;
    std::string AverageLogLikelihood = "-100";
    std::string Record; // the record's text; empty: no record
    int N = 4;
    std::vector<int> Alleles = {3, 2};
};
void WriteRun(const std::string &dir, const std::string &data, const RunFixture &run);

// A record with the engine's keys; extra lines are appended (a later key
// with the same name is a bad line, so change values with Replace).
std::string Record(int K, const std::string &average, unsigned seed, const std::string &extra = "");
std::string Replace(std::string text, const std::string &from, const std::string &to);

} // namespace study_test
