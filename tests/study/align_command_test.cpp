// kelmara-study align as a whole process: on a sweep made by kelmara-study
// run with the real engine, and on a shell project's run folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "study/q_format.h"
#include "study/text_numbers.h"
#include "study/text_files.h"
#include "study/result_files.h"
#include "study_test_support.h"

namespace {

using namespace study;
using namespace study_test;
namespace fs = std::filesystem;

const std::string kStudy = KELMARA_STUDY;
const std::string kEngine = KELMARA_ENGINE;

std::vector<std::vector<std::string>> Table(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);)
        rows.push_back(SplitTabs(line));
    return rows;
}

std::vector<int> ParseOrder(const std::string &text)
{
    std::vector<int> order;
    std::istringstream cells(text);
    for (std::string cell; std::getline(cells, cell, ',');)
        order.push_back(std::stoi(cell) - 1);
    return order;
}

std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream cells(text);
    for (std::string cell; std::getline(cells, cell, separator);)
        parts.push_back(cell);
    return parts;
}

MembershipMatrix ReadQ(const std::string &path)
{
    MembershipMatrix q;
    std::string error;
    EXPECT_TRUE(ReadQFile(path, q, &error)) << error;
    return q;
}

std::vector<int> Dominant(const MembershipMatrix &q)
{
    std::vector<int> dominant(q.N);
    for (int i = 0; i < q.N; ++i)
        for (int j = 1; j < q.K; ++j)
            if (q.At(i, j) > q.At(i, dominant[i]))
                dominant[i] = j;
    return dominant;
}

} // namespace

// A data set of three groups simulated by the engine, a sweep over K = 2..4
// with three runs each, then align: every run's Q file is its TR.txt in the
// order runs.tsv gives, the modes partition the runs, each consensus is the
// mean of its members, and clusters keep their colours as K grows.
TEST(AlignCommand, SweepOfSimulatedThreeGroups)
{
    TempDir dir;
    const ProcessResult simulate = RunProcess(
        {kEngine, "-Do", "-Fsim.txt", "-N150", "-A2", "-L200", "-K3", "-I1000", "-s7", "-o" + dir.Path()});
    ASSERT_EQ(simulate.exitCode, 0) << simulate.err;
    const std::string sweep = dir.File("sweep");
    const ProcessResult run = RunProcess({kStudy, "run", dir.File("sim.txt"), "-N150", "-A2", "-L200", "-K2-4",
                                          "--runs", "3", "-I200", "-p", "0.001", "--seed", "5", "--parallel", "2",
                                          "--out", sweep});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const ProcessResult align = RunProcess({kStudy, "align", sweep});
    ASSERT_EQ(align.exitCode, 0) << align.err;
    const std::string out = sweep + "/aligned";
    EXPECT_NE(align.out.find("Wrote " + out + " (9 runs)"), std::string::npos) << align.out;

    const auto runs = Table(out + "/runs.tsv");
    ASSERT_EQ(runs.size(), 10u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"K", "run", "folder", "mode", "similarity", "al", "order"}));
    std::map<std::string, MembershipMatrix> aligned;  // "K3_R2" -> matrix
    std::map<std::string, double> al;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const std::vector<std::string> &row = runs[r];
        ASSERT_EQ(row.size(), 7u);
        const std::string name = "K" + row[0] + "_" + row[1];
        SCOPED_TRACE(name);
        EXPECT_EQ(row[2], sweep + "/" + name);
        // The Q file holds the TR.txt's digits, columns in the order given.
        MembershipMatrix tr;
        std::string error;
        ASSERT_TRUE(ReadMemberships(row[2] + "/sim.txtTR.txt", tr, &error)) << error;
        ASSERT_TRUE(WriteQFile(dir.File("expected.Q"), PermuteColumns(tr, ParseOrder(row[6])), &error)) << error;
        EXPECT_EQ(ReadWholeFile(out + "/" + name + ".Q"), ReadWholeFile(dir.File("expected.Q")));
        aligned[name] = ReadQ(out + "/" + name + ".Q");
        al[name] = *ParseDouble(row[5]);
    }

    const auto modes = Table(out + "/modes.tsv");
    ASSERT_GE(modes.size(), 4u);
    EXPECT_EQ(modes[0], (std::vector<std::string>{"K", "mode", "runs", "mean_similarity", "best_run", "members",
                                                  "best_run_folder", "best_al", "order", "modes_at_k", "runs_at_k",
                                                  "similarity_all_runs"}));
    std::set<std::string> expectedFiles = {"modes.tsv", "runs.tsv"};
    std::map<std::string, int> modesOfK;
    for (std::size_t m = 1; m < modes.size(); ++m) {
        const std::vector<std::string> &row = modes[m];
        ASSERT_EQ(row.size(), 12u);
        // A mode of one run has no pair to compare: no similarity.
        EXPECT_EQ(row[3].empty(), row[2] == "1");
        SCOPED_TRACE("K" + row[0] + "_" + row[1]);
        EXPECT_EQ(row[1], "M" + std::to_string(++modesOfK[row[0]]));
        const std::vector<std::string> members = Split(row[5], ',');
        EXPECT_EQ(std::to_string(members.size()), row[2]);
        EXPECT_EQ(members.front(), row[4]);
        const MembershipMatrix consensus = ReadQ(out + "/K" + row[0] + "_" + row[1] + ".Q");
        for (const std::string &member : members) {
            const std::string name = "K" + row[0] + "_" + member;
            EXPECT_GE(al["K" + row[0] + "_" + row[4]], al[name]);  // the best run is the best
            ASSERT_EQ(aligned[name].Values.size(), consensus.Values.size());
        }
        for (std::size_t v = 0; v < consensus.Values.size(); ++v) {
            double mean = 0.0;
            for (const std::string &member : members)
                mean += aligned["K" + row[0] + "_" + member].Values[v];
            ASSERT_NEAR(consensus.Values[v], mean / static_cast<double>(members.size()), 1e-14);
        }
        expectedFiles.insert("K" + row[0] + "_" + row[1] + ".Q");
    }
    for (const auto &[name, q] : aligned)
        expectedFiles.insert(name + ".Q");
    EXPECT_EQ(FilesIn(out), expectedFiles);
    // Every run is in exactly one mode of its K.
    int inModes = 0;
    for (std::size_t m = 1; m < modes.size(); ++m)
        inModes += std::stoi(modes[m][2]);
    EXPECT_EQ(inModes, 9);

    // Across K: individuals of cluster c (c < K - 1) of a K's major mode
    // mostly had c at the K before; the new cluster K - 1 is there.
    for (int k = 3; k <= 4; ++k) {
        SCOPED_TRACE("K = " + std::to_string(k));
        const std::vector<int> now = Dominant(ReadQ(out + "/K" + std::to_string(k) + "_M1.Q"));
        const std::vector<int> before = Dominant(ReadQ(out + "/K" + std::to_string(k - 1) + "_M1.Q"));
        std::vector<int> members(k, 0), kept(k, 0);
        for (std::size_t i = 0; i < now.size(); ++i) {
            ++members[now[i]];
            kept[now[i]] += before[i] == now[i];
        }
        for (int c = 0; c < k - 1; ++c) {
            if (members[c] > 0) {
                EXPECT_GT(2 * kept[c], members[c]) << "cluster " << c;
            }
        }
        EXPECT_GT(members[k - 1], 0);
        EXPECT_EQ(kept[k - 1], 0);
    }

    // Threshold 0: one mode per K, and no mode file of the first alignment
    // is left behind.
    const ProcessResult loose = RunProcess({kStudy, "align", sweep, "--threshold", "0"});
    ASSERT_EQ(loose.exitCode, 0) << loose.err;
    const auto oneMode = Table(out + "/modes.tsv");
    ASSERT_EQ(oneMode.size(), 4u);
    for (std::size_t m = 1; m < oneMode.size(); ++m) {
        EXPECT_EQ(oneMode[m][1], "M1");
        EXPECT_EQ(oneMode[m][2], "3");
    }
    for (const std::string &name : FilesIn(out))
        EXPECT_EQ(name.find("_M2"), std::string::npos) << name;

    // Another folder; refusals.
    const ProcessResult elsewhere = RunProcess({kStudy, "align", sweep, "--out", dir.File("elsewhere")});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_EQ(ReadWholeFile(dir.File("elsewhere/K3_R1.Q")), ReadWholeFile(out + "/K3_R1.Q"));
    const ProcessResult badThreshold = RunProcess({kStudy, "align", sweep, "--threshold", "1.5"});
    EXPECT_NE(badThreshold.exitCode, 0);
    EXPECT_NE(badThreshold.err.find("--threshold"), std::string::npos) << badThreshold.err;
    const ProcessResult noFolder = RunProcess({kStudy, "align", dir.File("none")});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.err.find("kelmara-study align: " + dir.File("none")), std::string::npos) << noFolder.err;
    const ProcessResult help = RunProcess({kStudy, "align", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--threshold"), std::string::npos);
}

// A shell project's run folders: the runs of each K are R1, R2, ... in the
// order of their folders; a failed run keeps its number and is listed.
TEST(AlignCommand, ShellProjectRunsNumberedWithinTheirK)
{
    TempDir dir;
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000001", 2, "-50", ""});
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000002", 3, "-40", ""});
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000003", 2, "-51", ""});
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000004", 2, "-49", ""});
    fs::remove(dir.File("study_RUN_000003/geno.txtAL.txt"));  // failed

    const ProcessResult align = RunProcess({kStudy, "align", dir.Path()});
    ASSERT_EQ(align.exitCode, 0) << align.err;
    EXPECT_NE(align.err.find("study_RUN_000003: failed"), std::string::npos) << align.err;
    const auto runs = Table(dir.File("aligned/runs.tsv"));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1][0] + runs[1][1] + " " + runs[1][2], "2R1 " + dir.File("study_RUN_000001"));
    EXPECT_EQ(runs[2][0] + runs[2][1] + " " + runs[2][2], "2R3 " + dir.File("study_RUN_000004"));
    EXPECT_EQ(runs[3][0] + runs[3][1] + " " + runs[3][2], "3R1 " + dir.File("study_RUN_000002"));
    EXPECT_EQ(FilesIn(dir.File("aligned")),
              (std::set<std::string>{"K2_M1.Q", "K2_R1.Q", "K2_R3.Q", "K3_M1.Q", "K3_R1.Q", "modes.tsv", "runs.tsv"}));
    const auto modes = Table(dir.File("aligned/modes.tsv"));
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[1][4], "R3");  // -49 beats -50
    EXPECT_EQ(modes[1][5], "R3,R1");

    // A run of another data set (other N) is refused, named.
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000005", 2, "-48", "", 5});
    const ProcessResult odd = RunProcess({kStudy, "align", dir.Path()});
    EXPECT_EQ(odd.exitCode, 1);
    EXPECT_NE(odd.err.find("study_RUN_000005: N = 5 (the others: 4)"), std::string::npos) << odd.err;
}
