/*
 * Runs the engine as a separate process and checks what --starts does to the result files and the
 * run record. RunSimulated launches a simulation under a fixed clock and returns the written files
 * as text, which SearchLines and Field then take apart. The last test loads data instead:
 * TwoGroupsWithMissingBlock builds a set with a known answer, and FindsTheGroups tells from the
 * written assignment whether a run reached it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Without -s the calendar second seeds the run, so a fixed clock is what makes two such runs
// comparable.
const char *kClock = "2024-03-01 11:00:00";

struct Results {
    ProcessResult process;
    std::string tr, al, record;
};

// A simulate-and-analyse run under a frozen clock: the same data set for
// every run.
Results RunSimulated(const std::vector<std::string> &extra)
{
    TempDir dir;
    std::vector<std::string> argv = {KELMARA_ENGINE, "-Ds", "-Fsim.txt", "-N80", "-A2", "-L20", "-K4", "-I60", "-j5"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Results r;
    r.process = RunProcess(argv, dir.Path(), kClock);
    r.tr = ReadWholeFile(dir.File("sim.txtTR.txt"));
    r.al = ReadWholeFile(dir.File("sim.txtAL.txt"));
    r.record = ReadWholeFile(dir.File("sim.txtRun.txt"));
    EXPECT_EQ(r.process.exitCode, 0) << r.process.err;
    EXPECT_FALSE(r.tr.empty());
    return r;
}

// The record's lines of the search: its results ("start_..." other than
// start_method) or, with `setting`, the "starts" line too.
std::vector<std::string> SearchLines(const std::string &record, bool setting = false)
{
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("start_", 0) == 0 && line.rfind("start_method", 0) != 0) ||
            (setting && line.rfind("starts = ", 0) == 0))
            lines.push_back(line);
    return lines;
}

// The number after `word ` in a start line.
std::string Field(const std::string &line, const std::string &word)
{
    // Reads the text after " = " as pairs of word and value, so the line must contain " = ". An
    // absent word gives an empty string, on which std::stod throws and fails the test.
    std::istringstream in(line.substr(line.find(" = ") + 3));
    for (std::string key, value; in >> key >> value;)
        if (key == word)
            return value;
    return "";
}

TEST(StartsOption, OneStartWritesWhatNoOptionWrites)
{
    const Results none = RunSimulated({});
    const Results one = RunSimulated({"--starts", "1"});
    EXPECT_EQ(one.tr, none.tr);
    EXPECT_EQ(one.al, none.al);
    // Equality with a one-element list also shows that a single start writes no start_ result
    // lines.
    EXPECT_EQ(SearchLines(one.record, true), std::vector<std::string>{"starts = 1"});
    EXPECT_TRUE(SearchLines(none.record, true).empty()) << "a run without the option has no search lines";
}

TEST(StartsOption, RecordsEveryStartAndTheWinnerWhateverTheThreads)
{
    const Results one = RunSimulated({"--starts=6", "-s41"});
    const std::vector<std::string> starts = SearchLines(one.record);
    ASSERT_EQ(starts.size(), 9u) << one.record; // iterations, pseudo-count, 6 starts, winner
    EXPECT_EQ(starts[0], "start_iterations = 20");
    EXPECT_EQ(starts[1], "start_pseudo_count = 0.01");
    EXPECT_EQ(Field(starts[2], "kind"), "c");
    EXPECT_EQ(Field(starts[2], "seed"), "41") << "the run's own start comes first, from the run's seed";
    EXPECT_EQ(Field(starts[3], "kind"), "p2");
    EXPECT_EQ(Field(starts[3], "seed"), "-");
    const int winner = std::stoi(starts[8].substr(starts[8].find(" = ") + 3));
    ASSERT_GE(winner, 1);
    ASSERT_LE(winner, 6);
    // Starts count from 1 and the first sits at index 2, so winner 6 reads starts[7]. The two
    // asserts above keep the index within the start lines.
    const double best = std::stod(Field(starts[1 + winner], "partition_log_likelihood"));
    for (int s = 2; s < 8; ++s)
        EXPECT_LE(std::stod(Field(starts[s], "partition_log_likelihood")), best) << starts[s];
    EXPECT_NE(one.record.find("\npartition_log_likelihood = "), std::string::npos);

    // The thread count may change neither the files nor any search line, so each start's
    // likelihood and the winner must match the first run exactly.
    for (const char *threads : {"-t2", "-t3"}) {
        const Results many = RunSimulated({"--starts", "6", "-s41", threads});
        EXPECT_EQ(many.tr, one.tr) << threads;
        EXPECT_EQ(many.al, one.al) << threads;
        EXPECT_EQ(SearchLines(many.record), starts) << threads;
    }
    EXPECT_NE(RunSimulated({"--starts", "6", "-s42"}).record, one.record);
}

// Two groups of 30 diploids, clearly apart at 40 loci, where 10 of each
// group lack the same 30 loci. The allele-sharing distance of the
// hierarchical start counts two missing copies as equal, so its cut joins
// the individuals with missing loci, and the EM from there stays in that
// worse optimum.
std::string TwoGroupsWithMissingBlock()
{
    std::mt19937 gen(1);
    std::ostringstream out;
    for (int g = 0; g < 2; ++g)
        for (int n = 0; n < 30; ++n)
            for (int copy = 0; copy < 2; ++copy) {
                for (int l = 0; l < 40; ++l) {
                    // Drawn even for a missing copy, so the missing block doesn't shift the random
                    // sequence. Group 0 mostly gets alleles 1 and 2, group 1 gets 3 and 4, and
                    // both share 5 and 6: in group 1, r = 12 gives 4 and r = 19 gives 6.
                    const unsigned r = gen() % 20;
                    const int base = 2 * g + 1;
                    out << (n < 10 && l < 30 ? -9 : r < 9 ? base : r < 18 ? base + 1 : 5 + static_cast<int>(r % 2))
                        << ' ';
                }
                out << '\n';
            }
    return out.str();
}

// Whether TR.txt's hard assignment is the two groups (first 30, last 30).
bool FindsTheGroups(const std::string &tr)
{
    std::istringstream in(tr);
    std::string line;
    // The title and the column header come before the sample rows, and a blank line ends them.
    std::getline(in, line);
    std::getline(in, line);
    std::vector<int> labels;
    while (std::getline(in, line) && !line.empty()) {
        std::istringstream fields(line);
        std::string sample;
        double p0 = 0, p1 = 0;
        fields >> sample >> p0 >> p1;
        labels.push_back(p1 > p0 ? 1 : 0);
    }
    if (labels.size() != 60)
        return false;
    // Cluster numbers are arbitrary, so the first individual's label sets the reference: if it is
    // 1, the first 30 must be 1 and the last 30 must be 0.
    for (int i = 0; i < 60; ++i)
        if (labels[i] != (labels[0] ^ (i >= 30 ? 1 : 0)))
            return false;
    return true;
}

TEST(StartsOption, FindsTheBetterOfTwoOptimaWhereTheHierarchicalStartMissesIt)
{
    TempDir dir;
    WriteWholeFile(dir.File("twin.txt"), TwoGroupsWithMissingBlock());
    const std::vector<std::string> base = {KELMARA_ENGINE, "-Dl", "-Ftwin.txt", "-N60", "-A2", "-L40", "-K2", "-I200"};
    for (int seed = 1; seed <= 6; ++seed) {
        const std::string s = "-s" + std::to_string(seed);
        std::vector<std::string> plain = base;
        plain.push_back(s);
        ASSERT_EQ(RunProcess(plain, dir.Path()).exitCode, 0);
        EXPECT_FALSE(FindsTheGroups(ReadWholeFile(dir.File("twin.txtTR.txt")))) << "-mc, seed " << seed;
        std::vector<std::string> searched = plain;
        searched.insert(searched.end(), {"--starts", "4"});
        // Both runs use the same folder and result name, so the plain result is read before this
        // run starts. Stopping on a failed exit code keeps an earlier result from being taken for
        // this one.
        ASSERT_EQ(RunProcess(searched, dir.Path()).exitCode, 0);
        EXPECT_TRUE(FindsTheGroups(ReadWholeFile(dir.File("twin.txtTR.txt")))) << "--starts 4, seed " << seed;
    }
}

}  // namespace
