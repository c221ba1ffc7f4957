// Choosing K on data whose K is known: sweeps with cross-validation over
// simulated sets of three clear groups, as whole processes with the real
// engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "study/text_files.h"
#include "study/text_numbers.h"
#include "study_test_support.h"

namespace {

using namespace study_test;

const std::string kStudy = KELMARA_STUDY;
const std::string kEngine = KELMARA_ENGINE;

// summary.tsv as rows of named fields.
std::vector<std::map<std::string, std::string>> ReadSummary(const std::string &path)
{
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = study::SplitTabs(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = study::SplitTabs(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t f = 0; f < header.size() && f < fields.size(); ++f)
            row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

// The simulation's cluster sizes ("Number of Individuals in each Clusters:"),
// its individuals coming in blocks by cluster.
std::vector<int> ClusterSizes(const std::string &groundTruth)
{
    std::istringstream in(ReadWholeFile(groundTruth));
    std::string line;
    while (std::getline(in, line) && line.rfind("Number of Individuals in each Clusters:", 0) != 0) {
    }
    std::vector<int> sizes;
    while (std::getline(in, line) && line.rfind("Allele Frequencies", 0) != 0)
        sizes.push_back(std::stoi(line));
    return sizes;
}

bool Picks(const std::map<std::string, std::string> &row, const std::string &criterion)
{
    const std::string picked = "," + row.at("picked_by") + ",";
    return picked.find("," + criterion + ",") != std::string::npos;
}

// Three clear groups, three data sets: on every one the cross-validation
// error is lowest at K = 3, delta K is reported there (here infinite: the
// runs agree to rounding, which once left it blank), and the runs at K = 3
// form one mode. With the groups given, Puechmaille's estimators find 3 too.
// (A small pseudo-count keeps individuals the start misplaces from being
// trapped, as the engine's reference advises for many loci.)
TEST(ChooseK, ThreeClearGroupsOnEverySeed)
{
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE("data seed " + std::to_string(seed));
        TempDir dir;
        const ProcessResult simulated = RunProcess({kEngine, "-Do", "-Fsim.txt", "-N200", "-A2", "-L100", "-K3", "-I1",
                                                    "-s" + std::to_string(seed), "-o" + dir.Path()});
        ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
        const std::string sweep = dir.File("sweep");
        const ProcessResult run = RunProcess({kStudy, "run", dir.File("sim.txt"), "-N200", "-A2", "-L100", "-K1-5",
                                              "--runs", "3", "-I200", "-p0.001", "--cv", "5", "--seed", "11", "--parallel", "2",
                                              "--out", sweep});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto rows = ReadSummary(sweep + "/summary.tsv");
        ASSERT_EQ(rows.size(), 5u);

        double lowest = 1e300;
        int lowestAt = 0;
        for (const auto &row : rows) {
            EXPECT_EQ(row.at("cv_runs"), "3");
            const double cv = *study::ParseDouble(row.at("mean_cv_error"));
            if (cv < lowest) {
                lowest = cv;
                lowestAt = std::stoi(row.at("K"));
            }
        }
        EXPECT_EQ(lowestAt, 3);
        const auto &three = rows[2];
        ASSERT_EQ(three.at("K"), "3");
        EXPECT_TRUE(Picks(three, "cv_error")) << three.at("picked_by");
        EXPECT_NE(three.at("delta_k"), "") << three.at("delta_k_note");
        EXPECT_EQ(three.at("modes"), "1");
        EXPECT_EQ(three.at("major_mode_runs"), "3");
        EXPECT_EQ(three.at("agreement_note"), "");

        // The groups of the simulation, by the individuals' numbers.
        std::string groups;
        int individual = 0;
        const std::vector<int> sizes = ClusterSizes(dir.File("sim.txtGroundTruth.txt"));
        ASSERT_EQ(sizes.size(), 3u);
        for (std::size_t g = 0; g < sizes.size(); ++g)
            for (int i = 0; i < sizes[g]; ++i)
                groups += std::to_string(++individual) + "\tpop" + std::to_string(g + 1) + "\n";
        WriteWholeFile(dir.File("groups.tsv"), groups);
        const ProcessResult summary =
            RunProcess({kStudy, "summary", sweep, "--groups", dir.File("groups.tsv"), "--out", dir.File("g.tsv")});
        ASSERT_EQ(summary.exitCode, 0) << summary.err;
        const auto withGroups = ReadSummary(dir.File("g.tsv"));
        for (const char *estimator : {"medmeak", "maxmeak", "medmedk", "maxmedk"}) {
            EXPECT_EQ(withGroups[2].at(estimator), "3") << estimator;
            EXPECT_TRUE(Picks(withGroups[2], estimator)) << estimator;
        }
        EXPECT_NE(summary.out.find("cv_error: K = 3"), std::string::npos) << summary.out;
    }
}

} // namespace
