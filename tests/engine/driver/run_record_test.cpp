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

struct QuoteCase {
    const char *name;
    std::string argument;
    std::string quoted;
};

class ShellQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuoting, QuotesOnlyWhatTheShellWouldChange)
{
    EXPECT_EQ(ShellQuoted(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    RunRecord, ShellQuoting,
    testing::Values(QuoteCase{"PlainOption", "-K3", "-K3"},
                    QuoteCase{"PathWithSafeCharacters", "-o/tmp/run_1,a:b+c@d%e.f", "-o/tmp/run_1,a:b+c@d%e.f"},
                    QuoteCase{"Empty", "", "''"},
                    QuoteCase{"Blank", "-Fmy data.txt", "'-Fmy data.txt'"},
                    QuoteCase{"SingleQuote", "-Fit's.txt", "'-Fit'\\''s.txt'"},
                    QuoteCase{"DoubleQuotes", "-F\"x\".txt", "'-F\"x\".txt'"},
                    QuoteCase{"Expansions", "-o$HOME/`id`/*", "'-o$HOME/`id`/*'"},
                    QuoteCase{"Backslash", "-oa\\b", "'-oa\\b'"},
                    QuoteCase{"EqualsSign", "x=y", "'x=y'"},
                    QuoteCase{"Tilde", "~/data", "'~/data'"},
                    QuoteCase{"NonAscii", "-Fdonnées.txt", "'-Fdonnées.txt'"},
                    QuoteCase{"TabNeedsNoEscape", "a\tb", "'a\tb'"},
                    QuoteCase{"LineBreak", "-Fa\nb", "$'-Fa\\nb'"},
                    QuoteCase{"ControlWithQuoteAndBackslash", "a'\t\\\x01" "7", "$'a\\'\\t\\\\\\0017'"}),
    [](const testing::TestParamInfo<QuoteCase> &info) { return std::string(info.param.name); });

// The quoted line read back by a real shell gives the arguments unchanged.
TEST(RunRecord, ShellReadsTheCommandLineBackUnchanged)
{
    const std::vector<std::string> awkward = {"plain", "", "two words", "it's", "\"double\"", "$HOME", "`id`", "a;b|c&d",
                                              "*", "?", "[x]", "~", "x=y", "#hash", "tab\there", "back\\slash", "  ",
                                              "(paren)", "{brace}", "<in>", "données", "!bang"};
    std::vector<std::string> command = {"printf", "<%s>\\n"};
    command.insert(command.end(), awkward.begin(), awkward.end());
    std::string expected;
    for (const std::string &a : awkward)
        expected += "<" + a + ">\n";
    // The printf format itself goes through the same quoting.
    const ProcessResult sh = RunProcess({"sh", "-c", ShellCommandLine(command)});
    EXPECT_EQ(sh.exitCode, 0) << sh.err;
    EXPECT_EQ(sh.out, expected);
}

// Control characters need $'...' (POSIX.1-2024, bash, ksh, zsh): checked
// with bash, which every Debian system has.
TEST(RunRecord, DollarQuotedArgumentsReadBackUnchanged)
{
    const std::vector<std::string> awkward = {"line\nbreak", "cr\rhere", "bell\a'quote'\\", std::string("\x01") + "777",
                                              "del\x7f"};
    std::vector<std::string> command = {"printf", "<%s>"};
    command.insert(command.end(), awkward.begin(), awkward.end());
    const std::string line = ShellCommandLine(command);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    std::string expected;
    for (const std::string &a : awkward)
        expected += "<" + a + ">";
    const ProcessResult bash = RunProcess({"bash", "-c", line});
    EXPECT_EQ(bash.exitCode, 0) << bash.err;
    EXPECT_EQ(bash.out, expected);
}

TEST(RunRecord, FreeParameters)
{
    // K - 1 + K x sum of (J - 1); a locus without alleles adds nothing.
    EXPECT_EQ(FreeParameterCount(2, {3, 2, 0, 1}), 1 + 2 * (2 + 1 + 0 + 0));
    EXPECT_EQ(FreeParameterCount(1, {10, 10}), 18);
    EXPECT_EQ(FreeParameterCount(3, {}), 2);
    EXPECT_EQ(FreeParameterCount(15, Vctr1DInt(30, 20)), 14 + 15 * 30 * 19);
    // Beyond 32 bits without overflow.
    EXPECT_EQ(FreeParameterCount(100000, Vctr1DInt(1000, 100)), 99999 + 100000LL * 1000 * 99);
}

TEST(RunRecord, BayesianInformationCriterionByHand)
{
    // -2 x (-100) + 7 x ln 10 = 200 + 16.118095650958319...
    EXPECT_EQ(FullPrecision(BayesianInformationCriterion(-100.0, 7, 10)), "216.11809565095831");
    EXPECT_DOUBLE_EQ(BayesianInformationCriterion(-50.5, 3, 1), 101.0);  // ln 1 = 0
    EXPECT_EQ(BayesianInformationCriterion(-std::numeric_limits<double>::infinity(), 3, 10),
              std::numeric_limits<double>::infinity());
}

TEST(RunRecord, FullPrecisionSpelling)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FullPrecision(-1234.5), "-1234.5");
    EXPECT_EQ(FullPrecision(0.1), "0.10000000000000001");
    EXPECT_EQ(FullPrecision(2.0 / 3.0), "0.66666666666666663");
    EXPECT_EQ(FullPrecision(-562.44514415983292), "-562.44514415983292");
    EXPECT_EQ(FullPrecision(1e-300), "1e-300");
    EXPECT_EQ(FullPrecision(inf), "inf");
    EXPECT_EQ(FullPrecision(-inf), "-inf");
    EXPECT_EQ(FullPrecision(nan), "nan");
    EXPECT_EQ(FullPrecision(-nan), "nan");
    // 17 significant digits read back as the same double.
    for (const double v : {-1.0 / 3.0, -98765.4321e-7, 123456789.123456789, 5e-324})
        EXPECT_EQ(std::strtod(FullPrecision(v).c_str(), nullptr), v) << FullPrecision(v);
}

TEST(RunRecord, UtcTimestamps)
{
    EXPECT_EQ(UtcTimestamp(1709290800), "2024-03-01T11:00:00Z");
    EXPECT_EQ(UtcTimestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(UtcTimestamp(4294967295), "2106-02-07T06:28:15Z");
}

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
        "average_log_likelihood = -123.457",
        "parameters = 7",
        "bic = 216.11809565095831",
    };
    EXPECT_EQ(RunRecordLines(LoadSettings(), LoadFacts()), expected);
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
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[2], "seed = 4294967295");
    EXPECT_EQ(lines[3], "seed_source = option");
    EXPECT_EQ(lines[4], "mode = o");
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
    EXPECT_EQ(lines[27], "bic = inf");
}

// Names with line breaks cannot split a key over two lines.
TEST(RunRecord, TextValuesStayOnOneLine)
{
    RunSettings s = LoadSettings();
    s.DataFileName = "a\nb.txt";
    s.InputFolder = "c:\\data\tx\x01";
    RunFacts f = LoadFacts();
    f.Input = s.InputFolder + "/" + s.DataFileName;
    f.Arguments = {"kelmara", "-F" + s.DataFileName};
    const std::vector<std::string> lines = RunRecordLines(s, f);
    EXPECT_EQ(lines[1], "command = kelmara $'-Fa\\nb.txt'");
    EXPECT_EQ(lines[5], "data_file = a\\nb.txt");
    EXPECT_EQ(lines[13], "input_folder = c:\\\\data\\tx\\x01");
    EXPECT_EQ(lines[19], "input = c:\\\\data\\tx\\x01/a\\nb.txt");
    for (const std::string &line : lines)
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << line;
}

TEST(RunRecord, WritesOneLinePerEntry)
{
    TempDir dir;
    WriteRunRecord(dir.File("Run.txt"), {"a = 1", "b = ", "c = x y"});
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
    const ProcessResult r = RunInChild([] { WriteRunRecord(GetParam().path, {"version = x", "seed = 1"}); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    RunRecord, RecordWriteFails,
    testing::Values(WriteFailure{"MissingFolder", "/nonexistent-kelmara/xRun.txt",
                                 "Cannot open file /nonexistent-kelmara/xRun.txt - WriteRunRecord\n"},
                    WriteFailure{"FullDevice", "/dev/full",
                                 "Cannot write file /dev/full: No space left on device - WriteRunRecord\n"}),
    [](const testing::TestParamInfo<WriteFailure> &info) { return std::string(info.param.name); });

}  // namespace
