/*
 * Runs the engine as a separate process, loading a generated data file (mode "l") or simulating
 * one (mode "s"), and checks its exit code, stdout and result files. RunAnalysis sets up a
 * temporary folder, starts the engine under a frozen clock and returns its output with the text of
 * both result files. The parameterized test calls it twice per case, compares the two outcomes,
 * then takes stdout apart with ProgressLines and IsTimingLine. A separate test covers an output
 * folder that does not exist.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "test_support.h"

namespace {

const char *kClock = "2024-03-01 11:00:00";

// "This run takes " + seconds with three decimals + " seconds to complete on
// this computer." + line end.
bool IsTimingLine(const std::string &text)
{
    const std::string head = "This run takes ", tail = " seconds to complete on this computer.\n";
    // The shortest number that fits is five characters, such as "0.123". The length test comes
    // first so that the unsigned subtractions below cannot wrap and head and tail cannot overlap.
    if (text.size() < head.size() + tail.size() + 5 || text.rfind(head, 0) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
    const size_t point = number.find('.');
    // At least one digit before the point and exactly three after it: "12.345" has size 6 and
    // point 2, and 6 - 2 = 4.
    if (point == 0 || point == std::string::npos || number.size() - point != 4)
        return false;
    // Rejects signs, exponents and a second point, as in "1..23", which passes the length rule
    // above.
    for (size_t c = 0; c < number.size(); ++c)
        if (c != point && !std::isdigit(static_cast<unsigned char>(number[c])))
            return false;
    return true;
}

// A data file in the Structure layout: N individuals of A rows, L loci,
// three groups with their own preferred alleles, some missing copies (-9).
void WriteDataFile(const std::string &path, int N, int A, int L)
{
    // The fixed seed gives both runs of a case the same data file.
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::ostringstream text;
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            for (int l = 0; l < L; ++l) {
                const double u = unit(gen);
                // About 3% of copies are missing and 67% take the group's allele, 100, 102 or 104
                // (individual 4: 4 % 3 = 1, so 102). The rest draw again for a value from 100 to
                // 105.
                const int value = u < 0.03 ? -9 : (u < 0.7 ? 100 + (i % 3) * 2 : 100 + static_cast<int>(unit(gen) * 6));
                text << value << '\t';
            }
            text << '\n';
        }
    WriteWholeFile(path, text.str());
}

std::string ProgressLines(int I)
{
    std::string lines;
    // I = 250 gives the lines for 100 and 200; I = 30 gives none, so stdout must then be the
    // timing line alone.
    for (int t = 100; t <= I; t += 100)
        lines += std::to_string(t) + " Iterations Completed\n";
    return lines;
}

struct RunOutcome {
    ProcessResult process;
    std::string tr, al;
};

RunOutcome RunAnalysis(const std::vector<std::string> &options, const std::string &mode, int K, int I)
{
    TempDir dir;
    // The engine refuses an output folder that does not exist, so it has to be made before the
    // run.
    std::filesystem::create_directory(dir.File("out"));
    if (mode == "l")
        WriteDataFile(dir.File("data.txt"), 45, 2, 20);
    // -N, -A and -L must match the sizes passed to WriteDataFile above.
    std::vector<std::string> argv = {KELMARA_ENGINE, "-D" + mode, "-Fdata.txt", "-N45", "-A2", "-L20",
                                     "-K" + std::to_string(K), "-I" + std::to_string(I), "-i" + dir.Path(), "-o" + dir.File("out"), "-j5"};
    argv.insert(argv.end(), options.begin(), options.end());
    RunOutcome outcome;
    outcome.process = RunProcess(argv, dir.Path(), kClock);
    // Both files are read here because the temporary folder lasts only as long as this call.
    outcome.tr = ReadWholeFile(dir.File("out/data.txtTR.txt"));
    outcome.al = ReadWholeFile(dir.File("out/data.txtAL.txt"));
    return outcome;
}

}  // namespace

struct AnalysisCase {
    const char *name;
    std::string mode;
    int K, I;
    std::vector<std::string> options;
};

class AnalysisRunTest : public ::testing::TestWithParam<AnalysisCase> {};

// Under a frozen clock the seed is the same, so two runs give the same
// files; stdout holds the progress lines and the timing line only.
TEST_P(AnalysisRunTest, CompletesAndRepeatsExactly)
{
    const AnalysisCase &c = GetParam();
    const RunOutcome first = RunAnalysis(c.options, c.mode, c.K, c.I);
    const RunOutcome second = RunAnalysis(c.options, c.mode, c.K, c.I);
    for (const RunOutcome *run : {&first, &second}) {
        EXPECT_EQ(run->process.exitCode, 0) << run->process.err;
        const std::string progress = ProgressLines(c.I);
        // An ASSERT, because the substr below throws if stdout is shorter than the progress text.
        ASSERT_EQ(run->process.out.substr(0, progress.size()), progress);
        EXPECT_TRUE(IsTimingLine(run->process.out.substr(progress.size()))) << run->process.out;
    }
    EXPECT_EQ(first.tr, second.tr);
    EXPECT_EQ(first.al, second.al);

    // TR.txt: header, one line per individual with K probabilities.
    std::istringstream lines(first.tr);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Estimated Clustering Probabilities for Samples");
    std::getline(lines, line);
    std::string header = "Sample\t";
    for (int k = 1; k <= c.K; ++k)
        header += "***Cluster  0" + std::to_string(k) + "***\t";
    EXPECT_EQ(line, header);
    for (int i = 1; i <= 45; ++i) {
        std::getline(lines, line);
        // Seven characters for the sample column and 18 per cluster, the same widths as in the
        // header: K = 3 gives 7 + 54 = 61.
        EXPECT_EQ(line.size(), 7u + c.K * 18) << line;
    }
    EXPECT_NE(first.tr.find("Estimated Mixing Proportions\n"), std::string::npos);
    // AL.txt: one finite number and a line end.
    ASSERT_FALSE(first.al.empty());
    EXPECT_EQ(first.al.back(), '\n');
    EXPECT_TRUE(std::isfinite(std::stod(first.al))) << first.al;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AnalysisRunTest,
    ::testing::Values(AnalysisCase{"LoadHierarchicalStart", "l", 3, 250, {}},
                      AnalysisCase{"SimulateThousandIterations", "s", 3, 1000, {}},
                      AnalysisCase{"LoadRandomStartStochastic", "l", 4, 120, {"-mr", "-as"}},
                      AnalysisCase{"LoadDirichletStartAnnealed", "l", 2, 120, {"-md", "-aa"}},
                      AnalysisCase{"SimulateOneCluster", "s", 1, 30, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnalysisRun, MissingOutputFolderEndsWithAMessageAndExitCodeOne)
{
    TempDir dir;
    // The data file is valid and matches the sizes below, which leaves the folder as the one thing
    // to complain about.
    WriteDataFile(dir.File("data.txt"), 12, 2, 5);
    const std::string out = dir.File("missing");
    const ProcessResult r = RunProcess({KELMARA_ENGINE, "-Dl", "-Fdata.txt", "-N12", "-A2", "-L5", "-K2", "-I20",
                                        "-i" + dir.Path(), "-o" + out},
                                       dir.Path(), kClock);
    EXPECT_EQ(r.exitCode, 1);
    // Found before the data are read, not after the whole EM.
    EXPECT_EQ(r.err, "Output folder " + out + " does not exist - CheckOutputFolder\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(out));
}
