// kelmara-study run --starts and kelmara-study score, as whole processes with
// the real engine.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "study/membership.h"
#include "study/q_format.h"
#include "study/result_files.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
namespace fs = std::filesystem;

const std::string kStudy = KELMARA_STUDY;
const std::string kExample = std::string(KELMARA_SOURCE_DIR) + "/examples/example.txt";

// Tests look fields up with at(), so a field the record lacks throws and fails the test instead of
// comparing as empty.
std::map<std::string, std::string> RecordOf(const std::string &path)
{
    return study::ParseRunRecord(ReadWholeFile(path)).Values;
}

// The seed field of a start line of the record.
std::string StartSeed(const std::string &line)
{
    // Words are taken in pairs, a key and then its value, so "seed" is found only where a key is
    // due. Without such a pair the result is empty.
    std::istringstream in(line);
    for (std::string key, value; in >> key >> value;)
        if (key == "seed")
            return value;
    return "";
}

// The rows of scores.tsv by run name: K, partition score, source.
std::map<std::string, std::vector<std::string>> ScoreRows(const std::string &path)
{
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    std::getline(in, line);
    // The tests take cells by position, so the header is checked first: 1 is K, 2 the partition
    // score, 3 the average, 4 the source.
    EXPECT_EQ(line, "run\tK\tpartition_log_likelihood\taverage_log_likelihood\tsource");
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // An empty cell between two tabs stays as an empty field, which keeps the later positions
        // right. A line that ends in a tab gets no last empty field.
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // A blank line has no fields, so at(0) throws. Of two rows with the same name the later
        // one stays, which the count of rows would show.
        rows[fields.at(0)] = fields;
    }
    return rows;
}

// A sweep whose runs search their starts: each replicate draws its own, from
// its own seed; score puts every run and a Q file on the scale the engine's
// record gives.
TEST(Scores, RunsThatSearchTheirStartsAndQFilesOnOneScale)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    const ProcessResult run = RunProcess({kStudy, "run", kExample, "-N150", "-A2", "-L10", "-r1", "-c2", "-K2-3",
                                          "--runs", "2", "-I100", "--starts", "6", "--seed", "21", "--parallel", "2",
                                          "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first run, K2_R1, has the base seed 21 itself, and --starts closes its command.
    EXPECT_NE(ReadWholeFile(out + "/plan.tsv").find(" -s21 --starts 6\n"), std::string::npos);
    const auto first = RecordOf(out + "/K2_R1/example.txtRun.txt");
    const auto second = RecordOf(out + "/K2_R2/example.txtRun.txt");
    EXPECT_EQ(first.at("starts"), "6");
    // The first start uses the run's own seed. The fifth is compared across the replicates to show
    // that later starts differ between them too.
    EXPECT_EQ(StartSeed(first.at("start_1")), first.at("seed"));
    EXPECT_NE(StartSeed(first.at("start_5")), StartSeed(second.at("start_5")))
        << "replicates draw their own starts";

    // A Q file of K2_R1's memberships, as another program would hand them in.
    study::MembershipMatrix q;
    std::string error;
    ASSERT_TRUE(study::ReadMemberships(out + "/K2_R1/example.txtTR.txt", q, &error)) << error;
    ASSERT_TRUE(study::WriteQFile(dir.File("other.Q"), q, &error)) << error;

    const ProcessResult score = RunProcess({kStudy, "score", out, "--q", dir.File("other.Q")});
    ASSERT_EQ(score.exitCode, 0) << score.err;
    // Five are the four runs (K 2 and 3, two replicates each) and the one Q file.
    EXPECT_EQ(score.out, "Wrote " + out + "/scores.tsv (5 scored)\n");
    const auto rows = ScoreRows(out + "/scores.tsv");
    ASSERT_EQ(rows.size(), 5u);
    for (const char *name : {"K2_R1", "K2_R2", "K3_R1", "K3_R2"}) {
        const auto record = RecordOf(out + "/" + name + "/example.txtRun.txt");
        const double engine = std::stod(record.at("partition_log_likelihood"));
        EXPECT_EQ(rows.at(name).at(1), record.at("K")) << name;
        // The tolerance is relative: for a score of -4000 it is 0.000004.
        EXPECT_NEAR(std::stod(rows.at(name).at(2)), engine, std::fabs(engine) * 1e-9) << name;
        EXPECT_EQ(rows.at(name).at(4), out + "/" + name) << name;
    }
    // The scores are compared as text, so the trip through the Q file must not change a single
    // printed digit.
    EXPECT_EQ(rows.at("other.Q").at(2), rows.at("K2_R1").at(2));
    EXPECT_EQ(rows.at("other.Q").at(3), "") << "a Q file has no average log-likelihood";
}

TEST(Scores, RefuseQFilesOfOtherDataAndChangedDataFiles)
{
    TempDir dir;
    const std::string data = dir.File("example.txt");
    // The test changes its data file further down, so it works on a copy and leaves the shared
    // example as it is.
    fs::copy_file(kExample, data);
    const std::string out = dir.File("sweep");
    ASSERT_EQ(RunProcess({kStudy, "run", data, "-N150", "-A2", "-L10", "-r1", "-c2", "-K2", "--runs", "1", "-I50",
                          "--seed", "3", "--out", out})
                  .exitCode,
              0);
    // Two columns fit the sweep's K of 2, but two rows cannot stand for its 150 individuals.
    WriteWholeFile(dir.File("short.Q"), "0.5 0.5\n1 0\n");
    ProcessResult r = RunProcess({kStudy, "score", out, "--q", dir.File("short.Q")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("short.Q"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "/scores.tsv"));

    // One more line end changes the file but no genotype, and that is already enough for score to
    // refuse the run.
    WriteWholeFile(data, ReadWholeFile(data) + "\n");
    r = RunProcess({kStudy, "score", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("K2_R1: its data file " + data + " has "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "/scores.tsv"));
}

} // namespace
