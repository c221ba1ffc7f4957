// The run's contract as the three programs share it: result names,
// temporaries and the lock, the engine's arguments, seeds, the strict
// pseudo-count, the fit's parameters and BIC, the clusters' colours, and
// command lines quoted for a POSIX shell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "io/run_contract.h"
#include "test_support.h"

namespace {

// ---- result names, temporaries and the lock ---------------------------------

TEST(ResultNames, PutInPlaceWithTheTextResultsLastAndTheRecordAfterThem)
{
    // The order is read from the table itself, so the test pins the sequence in which the entries
    // stand, not just which ones exist.
    std::vector<std::string> order;
    for (const ResultFile &result : kResultFiles)
        order.push_back(result.Suffix);
    // The comparison covers the whole list, so adding, dropping or moving an entry fails here. The
    // empty suffix stands for a result that carries the data file's own name.
    EXPECT_EQ(order, (std::vector<std::string>{"GroundTruth.txt", "", "AP.png", "LH.png", "Samples.txt", "TR.txt",
                                               "AL.txt", "Run.txt"}));
    // Simulated must hold for exactly two entries, the ground truth and the one with the empty
    // suffix. Testing the first character for '\0' is the check for that empty suffix.
    for (const ResultFile &result : kResultFiles)
        EXPECT_EQ(result.Simulated, result.Suffix == std::string("GroundTruth.txt") || result.Suffix[0] == '\0')
            << result.Suffix;
    // The suffix follows the data file's name with no separator, extension included: "geno.txt"
    // plus "Run.txt" gives "geno.txtRun.txt".
    EXPECT_EQ(ResultPath("/runs/r1", "geno.txt", kRunRecordSuffix), "/runs/r1/geno.txtRun.txt");
}

// The accepted form is a dot, the final name, ".kelmara-tmp.", the process id in decimal digits, a
// dot and exactly 16 lower-case hex digits, with nothing after them.
TEST(RunLeftovers, TemporariesAreRecognisedExactly)
{
    // Most refused rows break one part of an otherwise valid name: 15 hex digits, capitals, an
    // empty or non-digit id, trailing text, no leading dot. For those rows the expected pid is 0.
    const struct {
        const char *name, *finalName;
        bool temporary;
        long pid;
    } cases[] = {
        {".data.txtTR.txt.kelmara-tmp.123.0123456789abcdef", "data.txtTR.txt", true, 123},
        {".data.txt.kelmara-tmp.4194304.ffffffffffffffff", "data.txt", true, 4194304},
        // Another result, or not the form of a temporary.
        {".data.txtTR.txt.kelmara-tmp.123.0123456789abcdef", "data.txtAL.txt", false, 0},
        {".data.txtTR.txt.kelmara-tmp.123.0123456789abcde", "data.txtTR.txt", false, 0},
        {".data.txtTR.txt.kelmara-tmp.123.0123456789ABCDEF", "data.txtTR.txt", false, 0},
        {".data.txtTR.txt.kelmara-tmp..0123456789abcdef", "data.txtTR.txt", false, 0},
        {".data.txtTR.txt.kelmara-tmp.12x.0123456789abcdef", "data.txtTR.txt", false, 0},
        {".data.txtTR.txt.kelmara-tmp.123.0123456789abcdef.x", "data.txtTR.txt", false, 0},
        {"data.txtTR.txt.kelmara-tmp.123.0123456789abcdef", "data.txtTR.txt", false, 0},
        {"data.txtTR.txt", "data.txtTR.txt", false, 0},
        // A data file whose own name looks like a temporary's.
        {".a.txt.kelmara-tmp.1.2.kelmara-tmp.7.0123456789abcdef", "a.txt", false, 0},
    };
    for (const auto &c : cases) {
        // Set back to 0 for each row, so that an id read from an earlier row cannot pass for this
        // one's, and a refused name must still show 0 afterwards.
        long pid = 0;
        EXPECT_EQ(IsTemporaryOf(c.name, c.finalName, &pid), c.temporary) << c.name << " of " << c.finalName;
        EXPECT_EQ(pid, c.pid) << c.name;
    }
    // A long final name is cut so that the temporary's name still fits.
    const std::string longName(250, 'n');
    // With a one-digit id the fixed parts take 32 characters (1 + 13 + 1 + 1 + 16). The full 250
    // would make 282, above the usual limit of 255 for a file name; cut to 200 the name has 232.
    long pid = 0;
    EXPECT_TRUE(IsTemporaryOf("." + longName.substr(0, 200) + ".kelmara-tmp.9.0123456789abcdef", longName, &pid));
}

// The function that builds a temporary's name and the one that recognises it must agree, or
// leftovers would stay in the folder unnoticed. The literals pin the form; the round trips pin the
// agreement.
TEST(RunLeftovers, NamesOfTheLockAndTheTemporaries)
{
    // The lock's name holds no process id, so every run on the same data file in a folder arrives
    // at the same name.
    EXPECT_EQ(RunLockName("data.txt"), ".data.txt.kelmara-lock");
    EXPECT_EQ(RunTemporaryName("data.txtTR.txt", 42, "0123456789abcdef"),
              ".data.txtTR.txt.kelmara-tmp.42.0123456789abcdef");
    // Starts at 0, so the 42 checked below can only have been read back out of the name.
    long pid = 0;
    EXPECT_TRUE(IsTemporaryOf(RunTemporaryName("data.txtTR.txt", 42, "0123456789abcdef"), "data.txtTR.txt", &pid));
    EXPECT_EQ(pid, 42);
    // Names that would not fit a file name are cut alike for both.
    const std::string longName(250, 'n');
    // The lock cuts the data file's name, while a temporary cuts the final name with its suffix.
    // The recogniser therefore has to apply the same cut to the final name before it compares.
    EXPECT_EQ(RunLockName(longName), "." + longName.substr(0, kTemporaryStemMax) + ".kelmara-lock");
    EXPECT_TRUE(IsTemporaryOf(RunTemporaryName(longName + "TR.txt", 7, "ffffffffffffffff"), longName + "TR.txt", &pid));
}

// What a killed engine leaves goes, whatever its process; results, other
// data files' leftovers and anything else stay.
TEST(RunLeftovers, RemovesTheLockAndTheTemporariesOfTheDataFileOnly)
{
    TempDir dir;
    // At 234 characters the name is valid for a file, but a full temporary for its "AL.txt" result
    // would need 272. The long-name case thus goes through the cut on a real file system.
    const std::string longName = std::string(230, 'g') + ".txt";
    const std::vector<std::string> gone = {
        RunLockName("geno.txt"),
        RunTemporaryName("geno.txtTR.txt", 12, "0123456789abcdef"),
        RunTemporaryName("geno.txtRun.txt", 99999, "fedcba9876543210"),
        RunTemporaryName("geno.txtSamples.txt", 3, "00000000000000aa"),
    };
    // The finished results of the same data file are in this list too: sharing the prefix
    // "geno.txt" is not enough to be removed.
    const std::vector<std::string> kept = {
        "geno.txtTR.txt", "geno.txtRun.txt", "notes.txt", ".hidden",
        RunLockName("other.txt"),
        RunTemporaryName("other.txtTR.txt", 12, "0123456789abcdef"),
        // Not the form of a temporary.
        ".geno.txtTR.txt.kelmara-tmp.12.xyz",
    };
    for (const std::string &name : gone)
        WriteWholeFile(dir.File(name), "x");
    for (const std::string &name : kept)
        WriteWholeFile(dir.File(name), "x");
    // These two are in neither list. They have to be gone as well, because the final check
    // compares the folder's entire contents with the kept names.
    WriteWholeFile(dir.File(RunLockName(longName)), "x");
    WriteWholeFile(dir.File(RunTemporaryName(longName + "AL.txt", 5, "0123456789abcdef")), "x");

    // Each call clears the leftovers of one data file, hence the second call for the long name.
    RemoveRunLeftovers(dir.Path(), "geno.txt");
    RemoveRunLeftovers(dir.Path(), longName);
    // One comparison of sets shows both sides: a leftover that survived would be extra, a kept
    // file wrongly removed would be absent.
    const std::set<std::string> left = FilesIn(dir.Path());
    EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));
    // A folder that is gone is no error.
    RemoveRunLeftovers(dir.File("none"), "geno.txt");
}

// The engine spares the temporaries of writers that still run.
TEST(RunLeftovers, TemporariesOfWritersThatEndedOnly)
{
    TempDir dir;
    const std::string alive = RunTemporaryName("geno.txtTR.txt", 12, "0123456789abcdef");
    const std::string dead = RunTemporaryName("geno.txtAL.txt", 13, "0123456789abcdef");
    for (const std::string &name : {alive, dead, RunLockName("geno.txt")})
        WriteWholeFile(dir.File(name), "x");
    // The predicate receives the process id taken from the temporary's name and answers whether
    // that writer has ended. Here 13 has and 12 has not. The lock stays in place, unlike with
    // RemoveRunLeftovers.
    RemoveRunTemporaries(dir.Path(), "geno.txt", [](long pid) { return pid == 13; });
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{alive, RunLockName("geno.txt")}));
}

// ---- the engine's arguments -------------------------------------------------

EngineRun StructureRun()
{
    // A complete run in the STRUCTURE layout with the optional settings left at their defaults;
    // the tests below change single fields of it. Sizes are strings, so they reach the engine as
    // written.
    EngineRun run;
    run.DataFile = "my geno.txt";
    run.InputFolder = "/data";
    run.OutputFolder = "/runs/K3_R1";
    run.N = "150";
    run.A = "2";
    run.L = "10";
    run.K = "3";
    run.I = "200";
    run.ExtraRows = "1";
    run.ExtraColumns = "0";
    return run;
}

TEST(EngineArguments, OneRuleForEveryOption)
{
    // The seven arguments common to all cases. The blank in the file name needs no quoting, since
    // each element is one argument and no shell splits it.
    const std::vector<std::string> head = {"-Dl", "-Fmy geno.txt", "-N150", "-A2", "-L10", "-K3", "-I200"};
    struct Case {
        const char *name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(EngineRun &);
        std::vector<std::string> tail;  // after -I
    };
    // An option is left out when it equals the default or has a value the engine would refuse.
    // Seed 0 and thread count 0 are neither, so they are passed on. Short options carry their
    // value in the same argument, while --starts and --cv take it as a separate one.
    const Case cases[] = {
        {"defaults", [](EngineRun &) {}, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"seed", [](EngineRun &r) { r.Seed = 7; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "-s7"}},
        {"seed 0 is a seed", [](EngineRun &r) { r.Seed = 0; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "-s0"}},
        {"pseudo-count as written", [](EngineRun &r) { r.PseudoCount = "1e-3"; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "-p1e-3"}},
        {"pseudo-count zero in any form", [](EngineRun &r) { r.PseudoCount = "0.000"; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"pseudo-count the engine refuses", [](EngineRun &r) { r.PseudoCount = "-1"; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"threads", [](EngineRun &r) { r.Threads = 0; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "-t0"}},
        {"one thread is the default", [](EngineRun &r) { r.Threads = 1; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"negative threads", [](EngineRun &r) { r.Threads = -2; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"cross-validation folds", [](EngineRun &r) { r.CrossValidationFolds = 5; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "--cv", "5"}},
        {"fewer than two folds", [](EngineRun &r) { r.CrossValidationFolds = 1; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"starts, the value apart", [](EngineRun &r) { r.Starts = 20; },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "--starts", "20"}},
        {"one start is no search", [](EngineRun &r) { r.Starts = 1; }, {"-r1", "-c0", "-i/data", "-o/runs/K3_R1"}},
        {"every option, in order",
         [](EngineRun &r) {
             r.Seed = 45;
             r.PseudoCount = "0.01";
             r.Threads = 2;
             r.Starts = 5;
             r.CrossValidationFolds = 10;
         },
         {"-r1", "-c0", "-i/data", "-o/runs/K3_R1", "-s45", "-p0.01", "-t2", "--starts", "5", "--cv", "10"}},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that one case's change does not carry over into the next.
        EngineRun run = StructureRun();
        c.change(run);
        // Head and tail are joined and compared as one vector, so the order of the arguments
        // counts as well as their presence.
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(EngineArguments(run), expected) << c.name;
    }
}

// VCF/BCF and PLINK files have no extra rows or columns, and the engine
// refuses -r and -c for them, even 0; by the name, as the engine decides.
TEST(EngineArguments, ExtraRowsAndColumnsForTheStructureLayoutOnly)
{
    for (const char *name : {"calls.vcf", "calls.vcf.gz", "calls.bcf", "set.bed"}) {
        // The run still has ExtraRows "1" and ExtraColumns "0"; both must be dropped because of
        // the file name alone.
        EngineRun run = StructureRun();
        run.DataFile = name;
        EXPECT_EQ(EngineArguments(run), (std::vector<std::string>{"-Dl", std::string("-F") + name, "-N150", "-A2",
                                                                  "-L10", "-K3", "-I200", "-i/data", "-o/runs/K3_R1"}))
            << name;
    }
    EngineRun run = StructureRun();
    // Only the ending decides: ".bed" inside the name does not make this a PLINK file. Index 7 is
    // the first argument after the seven of the common head, where -r stands.
    run.DataFile = "set.bed.txt";
    EXPECT_EQ(EngineArguments(run).at(7), "-r1");
}

// ---- seeds --------------------------------------------------------------------

TEST(Seeds, AreDistinctAndStayWithinTheGeneratorsRange)
{
    // A run's seed is the base plus the run's index as long as the sum stays in range: 41 + 5 =
    // 46.
    EXPECT_EQ(RunSeed(41, 0), 41u);
    EXPECT_EQ(RunSeed(41, 5), 46u);
    // 2^31 - 1 is followed by 1: the generator reads 31 bits and takes 0 as 1.
    EXPECT_EQ(RunSeed(kLargestSeed, 0), kLargestSeed);
    EXPECT_EQ(RunSeed(kLargestSeed, 1), 1u);
    // Three steps across the wrap: 2^31 - 2 goes to 2^31 - 1, then to 1, then to 2.
    EXPECT_EQ(RunSeed(kLargestSeed - 1, 3), 2u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        // The base lies 500 below the top so that the indices straddle the wrap: index 500 gives
        // the largest seed, 501 gives 1 and 999 gives 499. All 1000 remain distinct.
        const uint32_t seed = RunSeed(kLargestSeed - 500, i);
        EXPECT_GE(seed, 1u);
        EXPECT_LE(seed, kLargestSeed);
        seen.insert(seed);
    }
    EXPECT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 20; ++i) {
        // Drawn seeds differ from call to call, so only their bounds can be checked.
        const uint32_t base = DrawSeed();
        EXPECT_GE(base, 1u);
        EXPECT_LE(base, kLargestSeed);
    }
}

TEST(Seeds, DrawnSeedsCoverTheRange)
{
    std::set<uint32_t> seen;
    for (int n = 0; n < 2000; ++n) {
        const uint32_t seed = DrawSeed();
        ASSERT_TRUE(seed >= 1 && seed <= 2147483647u) << seed;
        seen.insert(seed);
    }
    // Among 2000 draws from about 2^31 values, even one repeat is unlikely, and the bound leaves
    // room for a few. A source with only 16 bits would repeat about 30 times and fail.
    EXPECT_GT(seen.size(), 1990u);
}

// ---- the strict pseudo-count -----------------------------------------------

TEST(PseudoCount, ReadAsTheEngineReadsIt)
{
    for (const char *text : {"0", "0.01", ".5", "1e-3", "2E+2", "0.000", "5.", "1e6", "1000000"}) {
        // Starts below zero, so a reader that reports success without storing a value fails the
        // check that follows.
        double value = -1;
        EXPECT_TRUE(ReadPseudoCount(text, &value)) << text;
        EXPECT_GE(value, 0) << text;
    }
    double value = -1;
    ASSERT_TRUE(ReadPseudoCount("1e-3", &value));
    EXPECT_EQ(value, 0.001);
    // Far above the largest the alleles times the pseudo-count overflow and
    // every log-likelihood would be -inf.
    for (const char *text : {"", "-1", "-0", "+0.5", " 1", "1 ", "nan", "inf", "1e400", "1e", "0x1p3", "1,5", "e5",
                             "1000000.5", "1e308"})
        EXPECT_FALSE(ReadPseudoCount(text)) << text;
}

// ---- the fit ---------------------------------------------------------------------

TEST(Fit, FreeParameters)
{
    // K - 1 + K x sum of (J - 1); a locus without alleles adds nothing.
    EXPECT_EQ(FreeParameterCount(2, {3, 2, 0, 1}), 1 + 2 * (2 + 1 + 0 + 0));
    // One cluster has no free proportion: 0 + 1 x (9 + 9) = 18.
    EXPECT_EQ(FreeParameterCount(1, {10, 10}), 18);
    // Without loci only the K - 1 proportions remain.
    EXPECT_EQ(FreeParameterCount(3, {}), 2);
    EXPECT_EQ(FreeParameterCount(5, {}), 4);
    // 14 + 15 x 570 = 8564.
    EXPECT_EQ(FreeParameterCount(15, std::vector<int32_t>(30, 20)), 14 + 15 * 30 * 19);
    // Beyond 32 bits without overflow.
    EXPECT_EQ(FreeParameterCount(100000, std::vector<int32_t>(1000, 100)), 99999 + 100000LL * 1000 * 99);
    // Many loci instead of many clusters: 19 + 58,000,000.
    EXPECT_EQ(FreeParameterCount(20, std::vector<int32_t>(100000, 30)), 19 + 20LL * 100000 * 29);
}

TEST(Fit, BayesianInformationCriterionByHand)
{
    // Stands for the log-likelihood of data that the fit gives probability zero, used in the last
    // check.
    const double inf = std::numeric_limits<double>::infinity();
    // -2 x (-100) + 7 x ln 10 = 200 + 16.118095650958319...
    EXPECT_EQ(BayesianInformationCriterion(-100.0, 7, 10), 216.11809565095831);
    // The engine's documented example: ln L = -10.681335346326378, 7
    // parameters, N = 6.
    EXPECT_NEAR(BayesianInformationCriterion(-10.681335346326378, 7, 6), 33.904986977249138, 1e-12);
    // With a single individual the penalty vanishes whatever the parameter count, which leaves -2
    // x (-50.5) = 101.
    EXPECT_DOUBLE_EQ(BayesianInformationCriterion(-50.5, 3, 1), 101.0);  // ln 1 = 0
    EXPECT_DOUBLE_EQ(BayesianInformationCriterion(-50, 3, 1), 100);
    // An impossible fit gets plus infinity rather than NaN, so it still compares as worse than
    // every finite BIC.
    EXPECT_EQ(BayesianInformationCriterion(-inf, 3, 10), inf);
}

// ---- the clusters' colours ---------------------------------------------------

TEST(ClusterColors, FirstThirtyTwoAreDistinct)
{
    // Goes through all 496 pairs of the first 32 indices.
    for (int a = 0; a < 32; ++a)
        for (int b = a + 1; b < 32; ++b)
            ASSERT_NE(ClusterColor(a), ClusterColor(b)) << a << " " << b;
}

TEST(ClusterColors, OpaqueRgbBeyondTheTableAndBelowZero)
{
    // Colours are packed as 0xRRGGBB: here red E6, green 19, blue 4B.
    EXPECT_EQ(ClusterColor(0), 0xE6194Bu);
    // A negative index falls back to the first colour.
    EXPECT_EQ(ClusterColor(-3), ClusterColor(0));
    EXPECT_EQ(ClusterColor(31), 0x224466u);
    // Past index 31 the exact colours are left open; they only have to fit in 24 bits, with
    // nothing above the red byte.
    for (int k = 32; k < 400; ++k)
        ASSERT_EQ(ClusterColor(k) >> 24, 0u) << k;
}

// ---- command lines -------------------------------------------------------------

struct QuoteCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    std::string argument;
    std::string quoted;
};

class ShellQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuoting, QuotesOnlyWhatTheShellWouldChange)
{
    EXPECT_EQ(ShellQuoted(GetParam().argument), GetParam().quoted);
}

// Three outcomes are covered: left as it is, '...' and $'...'. Inside '...' a single quote closes
// the string, follows as \' and opens it again. A tab alone stays raw in '...', but is written \t
// once another control character forces $'...'. Octal escapes have three digits, so the 7 after
// \001 remains a character of its own.
INSTANTIATE_TEST_SUITE_P(
    RunContract, ShellQuoting,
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
TEST(ShellCommandLines, ShellReadsTheCommandLineBackUnchanged)
{
    const std::vector<std::string> awkward = {"plain", "", "two words", "it's", "\"double\"", "$HOME", "`id`", "a;b|c&d",
                                              "*", "?", "[x]", "~", "x=y", "#hash", "tab\there", "back\\slash", "  ",
                                              "(paren)", "{brace}", "<in>", "données", "!bang"};
    // printf repeats its format for each remaining argument. The angle brackets make an empty
    // argument and one of blanks only visible in the output, and the backslash in the format must
    // reach printf intact to become a line break.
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
TEST(ShellCommandLines, DollarQuotedArgumentsReadBackUnchanged)
{
    // The "777" follows the control character to show that the digits after an octal escape are
    // not taken into it. It is joined at run time because in a literal \x would swallow those
    // digits.
    const std::vector<std::string> awkward = {"line\nbreak", "cr\rhere", "bell\a'quote'\\", std::string("\x01") + "777",
                                              "del\x7f"};
    std::vector<std::string> command = {"printf", "<%s>"};
    command.insert(command.end(), awkward.begin(), awkward.end());
    const std::string line = ShellCommandLine(command);
    // The escapes keep the command on a single line, even though its arguments contain a line feed
    // and a carriage return.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    std::string expected;
    for (const std::string &a : awkward)
        expected += "<" + a + ">";
    const ProcessResult bash = RunProcess({"bash", "-c", line});
    EXPECT_EQ(bash.exitCode, 0) << bash.err;
    EXPECT_EQ(bash.out, expected);
}

TEST(ShellCommandLines, QuoteAndSplitRoundTrip)
{
    const std::vector<std::string> words = {"kelmara", "-Fa b.txt", "-i/it's here", "", "-o$HOME", "plain-1.5/x"};
    const std::string joined = ShellCommandLine(words);
    // Each word is quoted by its own needs: the empty one has to appear as '' or it would be lost
    // when the line is split.
    EXPECT_EQ(joined, "kelmara '-Fa b.txt' '-i/it'\\''s here' '' '-o$HOME' plain-1.5/x");
    EXPECT_EQ(*ShellWords(joined), words);
    // The engine's own record quotes like this, and double quotes are read too.
    EXPECT_EQ(*ShellWords("kelmara \"-imy \\\"data\\\"\" -K2"),
              (std::vector<std::string>{"kelmara", "-imy \"data\"", "-K2"}));
    // An unclosed quote makes the whole line unreadable; the words before it are not returned
    // either.
    EXPECT_FALSE(ShellWords("kelmara '-K2"));
}

// A line with $'...' (written for control characters) reads back too.
TEST(ShellCommandLines, DollarQuotedWordsSplitBack)
{
    // The tab is quoted with '...' and the other control characters with $'...', so the reader
    // meets both forms in one line.
    const std::vector<std::string> words = {"kelmara", "-Fa\nb", "cr\rhere", "bell\a'quote'\\", std::string("\x01") + "777",
                                            "del\x7f", "tab\there"};
    EXPECT_EQ(*ShellWords(ShellCommandLine(words)), words);
    // An octal escape may be shorter than three digits when read: \101 is "A", and \7 ends at the
    // "x", giving the bell character followed by "x".
    EXPECT_EQ(*ShellWords("$'\\101\\7x'"), (std::vector<std::string>{"A\ax"}));
    EXPECT_FALSE(ShellWords("kelmara $'-K2"));
}

}  // namespace
