/*
 * Checks how a finished run is written down as "key = value" lines. The number and time formatters
 * are tested first, because the later expected lines depend on their exact spelling. LoadSettings
 * and LoadFacts then supply one sample run, which the tests pass to RunRecordLines as it stands or
 * after changing a few fields. Many checks look lines up by position, so adding or moving a key
 * shifts the indexes in several tests. The last tests cover WriteRunRecord, both the bytes it
 * writes and how it ends the process when the file cannot be opened or filled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "driver/run_record.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

TEST(RunRecord, FullPrecisionSpelling)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FullPrecision(-1234.5), "-1234.5");
    // Seventeen significant digits expose the rounding of 0.1, while values such as -1234.5 show
    // that trailing zeros are dropped.
    EXPECT_EQ(FullPrecision(0.1), "0.10000000000000001");
    EXPECT_EQ(FullPrecision(2.0 / 3.0), "0.66666666666666663");
    EXPECT_EQ(FullPrecision(-562.44514415983292), "-562.44514415983292");
    EXPECT_EQ(FullPrecision(1e-300), "1e-300");
    EXPECT_EQ(FullPrecision(inf), "inf");
    EXPECT_EQ(FullPrecision(-inf), "-inf");
    EXPECT_EQ(FullPrecision(nan), "nan");
    // The sign of a NaN must not show, since C formatting may print "-nan" on some platforms.
    EXPECT_EQ(FullPrecision(-nan), "nan");
    // 17 significant digits read back as the same double.
    for (const double v : {-1.0 / 3.0, -98765.4321e-7, 123456789.123456789, 5e-324})
        EXPECT_EQ(std::strtod(FullPrecision(v).c_str(), nullptr), v) << FullPrecision(v);
}

TEST(RunRecord, UtcTimestamps)
{
    // 1709290800 is 11:00 on 1 March 2024, just after a leap day, so a wrong leap-year rule would
    // give another date.
    EXPECT_EQ(UtcTimestamp(1709290800), "2024-03-01T11:00:00Z");
    EXPECT_EQ(UtcTimestamp(0), "1970-01-01T00:00:00Z");
    // The largest unsigned 32-bit value lies beyond the signed 32-bit range, so a narrower time
    // type would wrap here.
    EXPECT_EQ(UtcTimestamp(4294967295), "2106-02-07T06:28:15Z");
}

// Settings of a load-mode run. Tests take a copy and change fields, so a new value here also
// changes the expected lines in LinesOfAnAnalysisRun.
RunSettings LoadSettings()
{
    RunSettings s;
    s.Mode = RunMode::Load;
    s.DataFileName = "geno.txt";
    s.N = 10;
    s.A = 2;
    s.L = 4;
    s.K = 2;
    s.I = 500;
    s.ExtraRows = 1;
    s.ExtraColumns = 2;
    s.InputFolder = "in put";
    s.OutputFolder = "out";
    s.UpdateVariant = EmVariant::Stochastic;
    s.StartMethod = EmStart::Dirichlet;
    s.PseudoCount = 0.001;
    s.Threads = 0;
    s.InputDataPath = "in put/geno.txt";
    s.OutputPrefix = "out/geno.txt";
    return s;
}

// Facts that match LoadSettings. Arguments is plain text for the command line and is not parsed
// here, so keep it in step with the settings by hand.
RunFacts LoadFacts()
{
    RunFacts f;
    f.Arguments = {"kelmara", "-Dl", "-Fgeno.txt", "-N10", "-A2", "-L4", "-K2", "-I500", "-r1", "-c2", "-iin put", "-oout",
                   "-as", "-md", "-p0.001", "-t0"};
    f.Seed = 1709290800;
    f.SeedFromOption = false;
    f.Started = 1709290800;
    f.ElapsedMilliseconds = 2125;
    f.Input = "in put/geno.txt";
    f.InputDigest = {3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
    f.FinalLogLikelihood = -100.0;
    f.AverageLogLikelihood = -123.4567;
    f.Parameters = 7;
    return f;
}

TEST(RunRecord, LinesOfAnAnalysisRun)
{
    const std::vector<std::string> expected = {
        std::string("version = ") + EngineVersion(),
        "command = kelmara -Dl -Fgeno.txt -N10 -A2 -L4 -K2 -I500 -r1 -c2 '-iin put' -oout -as -md -p0.001 -t0",
        "seed = 1709290800",
        "seed_source = clock",
        "mode = l",
        "data_file = geno.txt",
        "N = 10",
        "A = 2",
        "L = 4",
        "K = 2",
        "I = 500",
        "r = 1",
        "c = 2",
        "input_folder = in put",
        "output_folder = out",
        "start_method = d",
        "update_variant = s",
        "pseudo_count = 0.001",
        "threads = 0",
        "input = in put/geno.txt",
        "input_bytes = 3",
        "input_sha256 = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "started_utc = 2024-03-01T11:00:00Z",
        "elapsed_s = 2.125",
        "final_log_likelihood = -100",
        "average_log_likelihood = -123.4567",
        "parameters = 7",
        "bic = 216.11809565095831",
    };
    // The bic line follows from -2 * final + parameters * ln(N): 200 + 7 * ln(10) = 216.118. It
    // uses the final log-likelihood of -100, not the average. In the command, only the argument
    // with a blank is quoted.
    EXPECT_EQ(RunRecordLines(LoadSettings(), LoadFacts()), expected);
}

// The average log-likelihood in full (AL.txt rounds it to six digits), and
// with --cv the held-out error after the fit's figures.
TEST(RunRecord, FullAverageAndCrossValidation)
{
    RunFacts facts = LoadFacts();
    // Six significant digits would shorten this to -2.06964e+08, so the full spelling proves no
    // precision is lost.
    facts.AverageLogLikelihood = -206964321.98765433;
    std::vector<std::string> lines = RunRecordLines(LoadSettings(), facts);
    EXPECT_EQ(lines.at(25), "average_log_likelihood = -206964321.98765433");
    EXPECT_EQ(lines.size(), 28u) << "no cross-validation keys without --cv";

    facts.CrossValidated = true;
    facts.Cv.folds = 5;
    facts.Cv.masked = 38;
    facts.Cv.error = 1.25;
    facts.Cv.iterations = 120;
    facts.CvMilliseconds = 31;
    lines = RunRecordLines(LoadSettings(), facts);
    // The first 28 lines, up to bic, are the ordinary record, so the cross-validation keys must
    // come after them. 31 milliseconds become 0.031 seconds.
    const std::vector<std::string> tail(lines.begin() + 28, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"cv_folds = 5", "cv_masked = 38", "cv_error = 1.25",
                                              "cv_iterations = 120", "cv_elapsed_s = 0.031"}));
}

// Mode o: the simulation's settings with j, no fit.
TEST(RunRecord, LinesOfASimulateOnlyRun)
{
    RunSettings s = LoadSettings();
    s.Mode = RunMode::SimulateOnly;
    s.SimAlleles = 7;
    s.PseudoCount = 0.0;
    s.Threads = 1;
    RunFacts f = LoadFacts();
    f.SeedFromOption = true;
    f.Seed = 4294967295u;
    const std::vector<std::string> lines = RunRecordLines(s, f);
    // Three more checks than a count are at stake: the lines are indexed without bounds checks
    // below, so a wrong size must stop the test. 28 lines less the four fit figures plus j gives
    // 25.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[2], "seed = 4294967295");
    EXPECT_EQ(lines[3], "seed_source = option");
    EXPECT_EQ(lines[4], "mode = o");
    // The j line comes right after c, which moves later keys down by one: pseudo_count is at 18
    // here and at 17 in a load run.
    EXPECT_EQ(lines[13], "j = 7");
    EXPECT_EQ(lines[18], "pseudo_count = 0");
    EXPECT_EQ(lines[19], "threads = 1");
    EXPECT_EQ(lines.back(), "elapsed_s = 2.125");
}

TEST(RunRecord, FitFiguresThatAreNotFinite)
{
    RunFacts f = LoadFacts();
    f.FinalLogLikelihood = -std::numeric_limits<double>::infinity();
    f.AverageLogLikelihood = -std::numeric_limits<double>::infinity();
    const std::vector<std::string> lines = RunRecordLines(LoadSettings(), f);
    EXPECT_EQ(lines[24], "final_log_likelihood = -inf");
    EXPECT_EQ(lines[25], "average_log_likelihood = -inf");
    // Minus two times negative infinity is positive infinity, and the finite penalty term does not
    // change that.
    EXPECT_EQ(lines[27], "bic = inf");
}

// Names with line breaks cannot split a key over two lines.
TEST(RunRecord, TextValuesStayOnOneLine)
{
    RunSettings s = LoadSettings();
    s.DataFileName = "a\nb.txt";
    // Holds a backslash, a tab and a control character, one for each way of escaping.
    s.InputFolder = "c:\\data\tx\x01";
    RunFacts f = LoadFacts();
    f.Input = s.InputFolder + "/" + s.DataFileName;
    f.Arguments = {"kelmara", "-F" + s.DataFileName};
    const std::vector<std::string> lines = RunRecordLines(s, f);
    // The command uses the shell's $'...' quoting for a line break, while the plain values below
    // are escaped without quotes.
    EXPECT_EQ(lines[1], "command = kelmara $'-Fa\\nb.txt'");
    EXPECT_EQ(lines[5], "data_file = a\\nb.txt");
    // A real backslash is doubled, so it cannot be confused with the start of an escape such as
    // \t.
    EXPECT_EQ(lines[13], "input_folder = c:\\\\data\\tx\\x01");
    EXPECT_EQ(lines[19], "input = c:\\\\data\\tx\\x01/a\\nb.txt");
    for (const std::string &line : lines)
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << line;
}

TEST(RunRecord, WritesOneLinePerEntry)
{
    TempDir dir;
    WriteRunRecord(dir.File("Run.txt"), {"a = 1", "b = ", "c = x y"});
    // An empty value keeps the blank after its equals sign, and the last line ends with a newline
    // too.
    EXPECT_EQ(ReadWholeFile(dir.File("Run.txt")), "a = 1\nb = \nc = x y\n");
}

struct WriteFailure {
    const char *name;
    std::string path;
    std::string err;
};

class RecordWriteFails : public testing::TestWithParam<WriteFailure> {};

TEST_P(RecordWriteFails, EndsTheRunNamingTheFile)
{
    // A failed write ends the process, so the call runs in a child to keep the test program alive.
    // GetParam is static, which lets the lambda use it without a capture.
    const ProcessResult r = RunInChild([] { WriteRunRecord(GetParam().path, {"version = x", "seed = 1"}); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
}

// The missing folder fails on opening. /dev/full can be opened but refuses the data, so it reaches
// the separate write error.
INSTANTIATE_TEST_SUITE_P(
    RunRecord, RecordWriteFails,
    testing::Values(WriteFailure{"MissingFolder", "/nonexistent-kelmara/xRun.txt",
                                 "Cannot open file /nonexistent-kelmara/xRun.txt - WriteRunRecord\n"},
                    WriteFailure{"FullDevice", "/dev/full",
                                 "Cannot write file /dev/full: No space left on device - WriteRunRecord\n"}),
    [](const testing::TestParamInfo<WriteFailure> &info) { return std::string(info.param.name); });

}  // namespace
