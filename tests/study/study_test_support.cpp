/*
 * Builds the text of an engine run's files from a few parameters, so study code can be tested on
 * run folders without starting the engine. WriteRun turns a RunFixture into such a folder, taking
 * its text results from TextResults. A test makes the run record itself with Record, alters it
 * with Replace if needed, and passes it in through the fixture.
 */
#include "study_test_support.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace study_test {

std::string TextResults(int K, int N, const std::vector<int> &allelesPerLocus)
{
    // Large enough for each line formatted below: an allele line such as "Allele 100" with its
    // tab, frequency and newline takes 29 characters.
    char cell[64];
    std::string text = "Estimated Clustering Probabilities for Samples\nSample\t";
    for (int k = 1; k <= K; ++k) {
        std::snprintf(cell, sizeof cell, "***Cluster  %02d***\t", k);
        text += cell;
    }
    text += "\n";
    for (int i = 1; i <= N; ++i) {
        std::snprintf(cell, sizeof cell, "%06d\t", i);
        text += cell;
        // Each sample lies wholly in the first cluster, so its row sums to 1 for any K from 1.
        for (int k = 0; k < K; ++k)
            text += (k == 0 ? "1.000000000000000\t" : "0.000000000000000\t");
        text += "\n";
    }
    text += "\n\n\nEstimated Allele Frequencies\n";
    for (int k = 1; k <= K; ++k) {
        std::snprintf(cell, sizeof cell, "Cluster %02d\n", k);
        text += cell;
        for (size_t l = 0; l < allelesPerLocus.size(); ++l) {
            std::snprintf(cell, sizeof cell, "Locus %03zu\n", l + 1);
            text += cell;
            // Labels count up from 100: three alleles give 100, 101 and 102, each with the same
            // fixed frequency.
            for (int j = 0; j < allelesPerLocus[l]; ++j) {
                std::snprintf(cell, sizeof cell, "Allele %03d\t0.500000000000000\n", 100 + j);
                text += cell;
            }
            text += "\n";
        }
        text += "\n";
    }
    text += "\nEstimated Mixing Proportions\n";
    for (int k = 0; k < K; ++k)
        text += "0.500000000000000\n";
    text += "\n\n\n";
    return text;
}

void WriteRun(const std::string &dir, const std::string &data, const RunFixture &run)
{
    const std::string folder = dir + "/" + run.Name;
    // Must come first, since writing a file does not create its folder.
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder + "/" + data + "TR.txt", TextResults(run.K, run.N, run.Alleles));
    WriteWholeFile(folder + "/" + data + "AL.txt", run.AverageLogLikelihood + "\n");
    // Nothing is removed here: a record from an earlier call with the same name stays.
    if (!run.Record.empty())
        WriteWholeFile(folder + "/" + data + "Run.txt", run.Record);
}

std::string Record(int K, const std::string &average, unsigned seed, const std::string &extra)
{
    std::ostringstream text;
    // K = 2 gives 1 + 2 * 3 = 7 parameters; the 3 agrees with RunFixture's default loci, (3 - 1) +
    // (2 - 1). The BIC is fixed and does not follow average.
    text << "version = 1.0.0\n"
         << "command = kelmara -Dl -Fgeno.txt -N4 -A2 -L2 -K" << K << " -I100 -s" << seed << "\n"
         << "seed = " << seed << "\nseed_source = option\nmode = l\ndata_file = geno.txt\n"
         << "N = 4\nA = 2\nL = 2\nK = " << K << "\nI = 100\nr = 0\nc = 0\ninput_folder = \noutput_folder = out\n"
         << "start_method = c\nupdate_variant = c\npseudo_count = 0\nthreads = 1\ninput = geno.txt\n"
         << "input_bytes = 40\ninput_sha256 = 00ff\nstarted_utc = 2024-03-01T11:00:00Z\nelapsed_s = 0.010\n"
         << "final_log_likelihood = " << average << "\naverage_log_likelihood = " << average << "\n"
         << "parameters = " << (K - 1 + K * 3) << "\nbic = 12.5\n"
         << extra;
    return text.str();
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    // Throwing keeps a test from going on with unchanged text; only the first match is replaced.
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " in the text");
    return text.replace(at, from.size(), to);
}

} // namespace study_test
