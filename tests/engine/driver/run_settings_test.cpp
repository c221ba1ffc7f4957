/*
 * Checks the path from command-line arguments to usable run settings, and how each stage refuses
 * bad input. Accepted command lines are parsed in-process and compared with a baseline plus the
 * changes a case names. Refused ones run the whole engine in an empty folder, so that the exit
 * code, both output streams and any stray files can be checked. Parsing and range checking are
 * separate stages: ParseCommandLine lets through sizes such as -N0, and CheckRunSettings refuses
 * them afterwards. The helpers build argument lists by appending to or replacing options in a
 * fixed set, and the expected messages are compared word for word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>

#include "driver/run_settings.h"
#include "fatal_call.h"
#include "test_support.h"

// GoogleTest finds this by argument-dependent lookup and uses it to show settings when a
// comparison fails, so it stays outside the unnamed namespace. An unset mode prints as 0 because
// its value need not be a printable character.
void PrintTo(const RunSettings &s, std::ostream *os)
{
    *os << "{D=" << (s.Mode != RunMode::Unset ? static_cast<char>(s.Mode) : '0') << " F=\"" << s.DataFileName << "\" N=" << s.N << " A=" << s.A
        << " L=" << s.L << " K=" << s.K << " I=" << s.I << " r=" << s.ExtraRows << " c=" << s.ExtraColumns
        << " i=\"" << s.InputFolder << "\" o=\"" << s.OutputFolder << "\" j=" << s.SimAlleles
        << " a=" << static_cast<char>(s.UpdateVariant) << " m=" << static_cast<char>(s.StartMethod) << " in=\"" << s.InputDataPath << "\" out=\""
        << s.OutputPrefix << "\" s=" << s.Seed << (s.SeedGiven ? " given" : " not given") << " p=" << s.PseudoCount
        << " t=" << s.Threads << " starts=" << s.Starts << "}";
}

namespace {

// Compared as a whole with the engine's output, so any change to the wording, spacing or line
// breaks of the usage text has to be made here as well.
const std::string kUsage =
    "Typical Usage: kelmara -DD -FF -NN -AA -LL -KK -II\n"
    "Options can be specified in any order.\n"
    "\n"
    "Required Options:\n"
    "-DD: D = s, Simulate Data and Use Simulated Data\n"
    "     D = o, Simulate Data Only\n"
    "     D = l, Load Data from File and Use Loaded Data\n"
    "-FF: F = File Name of Input Data File\n"
    "     For file name contains spaces, input it as \"F\".\n"
    "-NN: N = Number of Individuals (Samples)\n"
    "-AA: A = Ploidy (1 = Haploid, 2 = Diploid, ...)\n"
    "-LL: L = Number of Loci\n"
    "-KK: K = Number of Clusters\n"
    "-II: I = Number of Iterations for EM Algorithm\n"
    "     Use an arbitrary number when simulating data only\n"
    "\n"
    "Optional Options:\n"
    "-rr: r = Number of Extra Rows in Data File, Default: 0\n"
    "-cc: c = Number of Extra Columns in Data File, Default: 0\n"
    "-ii: i = Folder Name of Input Data File, Default: Current Folder\n"
    "     For folder name contains spaces, input it as \"i\".\n"
    "-oo: o = Folder Name of Output Result Files, Default: Current Folder\n"
    "     For folder name contains spaces, input it as \"o\".\n"
    "-jj: j = Number of Distinct Alleles at Each Locus, Default: 10\n"
    "     For Simulation Only\n";

// The smallest command line that parses. Base() spells out the settings it gives, so the two must
// change together.
const std::vector<std::string> kRequired = {"-Dl", "-Fdata.txt", "-N20", "-A2", "-L5", "-K3", "-I100"};

// Extra options go after the required ones. As a later occurrence wins, an extra such as -K4
// overrides the -K3 already in the list.
std::vector<std::string> With(std::vector<std::string> extra)
{
    std::vector<std::string> args = kRequired;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Calls the parser in this process, so it suits arguments that are accepted; a refusal would end
// the test program unless the caller wraps it in RunInChild.
RunSettings Parse(const std::vector<std::string> &args)
{
    // The first entry stands for the program name, as in main. The list must be complete before
    // pointers are taken, because growing the vector could move the strings and leave the pointers
    // dangling.
    std::vector<std::string> storage = {"kelmara"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : storage)
        argv.push_back(a.data());
    // Ends the array with a null pointer as main's argv does; the count passed on leaves it out.
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(storage.size()), argv.data());
}

// The settings the seven required options above give.
RunSettings Base()
{
    RunSettings s;
    s.Mode = RunMode::Load;
    s.DataFileName = "data.txt";
    s.N = 20;
    s.A = 2;
    s.L = 5;
    s.K = 3;
    s.I = 100;
    // Without a folder option both paths are the bare file name, with no "./" or slash in front.
    s.InputDataPath = "data.txt";
    s.OutputPrefix = "data.txt";
    return s;
}

struct ParseCase {
    const char *name;
    std::vector<std::string> args;
    // Edits a copy of the baseline, so a case lists just the fields its arguments alter. An empty
    // function means the result equals Base().
    std::function<void(RunSettings &)> expect;  // changes from Base()
};

class ParseAccepts : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAccepts, GivesSettingsAndPaths)
{
    // The whole struct is compared, so an option that disturbs an unrelated field also fails the
    // test.
    RunSettings expected = Base();
    GetParam().expect(expected);
    EXPECT_EQ(Parse(GetParam().args), expected);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseAccepts,
    testing::Values(
        ParseCase{"RequiredOnly", kRequired, [](RunSettings &) {}},
        ParseCase{"AnyOrder", {"-I100", "-K3", "-L5", "-A2", "-N20", "-Fdata.txt", "-Dl"}, [](RunSettings &) {}},
        ParseCase{"DefaultsOfOptionalOptions", kRequired,
                  [](RunSettings &s) {
                      // These checks run on the baseline itself and so pin the defaults of
                      // RunSettings. The comparison in the test body then shows that the parser
                      // leaves them alone.
                      EXPECT_EQ(s.ExtraRows, 0);
                      EXPECT_EQ(s.ExtraColumns, 0);
                      EXPECT_EQ(s.SimAlleles, 10);
                      EXPECT_EQ(s.UpdateVariant, EmVariant::Plain);
                      EXPECT_EQ(s.StartMethod, EmStart::Hierarchical);
                      EXPECT_FALSE(s.SeedGiven);
                      EXPECT_EQ(s.PseudoCount, 0.0);
                      EXPECT_EQ(s.Threads, 1);
                  }},
        ParseCase{"OptionalOptions", With({"-r2", "-c3", "-j7", "-aa", "-md", "-iin", "-oout"}),
                  [](RunSettings &s) {
                      s.ExtraRows = 2;
                      s.ExtraColumns = 3;
                      s.SimAlleles = 7;
                      s.UpdateVariant = EmVariant::Annealed;
                      s.StartMethod = EmStart::Dirichlet;
                      s.InputFolder = "in";
                      s.OutputFolder = "out";
                      // A folder is joined to the file name with a single slash, and both derived
                      // paths are expected along with the folders themselves.
                      s.InputDataPath = "in/data.txt";
                      s.OutputPrefix = "out/data.txt";
                  }},
        ParseCase{"OtherAcceptedCharacters", With({"-as", "-mr", "-Ds"}),
                  [](RunSettings &s) {
                      s.UpdateVariant = EmVariant::Stochastic;
                      s.StartMethod = EmStart::Random;
                      // The required list already has -Dl, so this also shows that a later mode
                      // replaces an earlier one.
                      s.Mode = RunMode::SimulateAndAnalyse;
                  }},
        ParseCase{"OnlyFirstCharacterOfCharacterOptionCounts", With({"-Dsx", "-aczz", "-mcq"}),
                  [](RunSettings &s) { s.Mode = RunMode::SimulateAndAnalyse; }},
        ParseCase{"ModeO", With({"-Do"}), [](RunSettings &s) { s.Mode = RunMode::SimulateOnly; }},
        ParseCase{"FirstCharacterNotExamined", With({"+K4", "xN7"}),
                  [](RunSettings &s) {
                      // The option letter is the second character, and the value starts at the
                      // third. "+K4" therefore sets K to 4 and "xN7" sets N to 7.
                      s.K = 4;
                      s.N = 7;
                  }},
        ParseCase{"LaterOccurrenceWins", With({"-K4", "-K6"}), [](RunSettings &s) { s.K = 6; }},
        ParseCase{"NoDigitsGiveZero", With({"-Kabc", "-I", "-r-"}),
                  [](RunSettings &s) {
                      // Number options without digits parse as 0 instead of being refused. "-r-"
                      // also gives 0, which is already the default, so no change is listed for it.
                      s.K = 0;
                      s.I = 0;
                  }},
        ParseCase{"LeadingBlanksSkipped", With({"-K 5", "-N\t 8"}),
                  [](RunSettings &s) {
                      // Blanks and tabs before the number are skipped here, unlike for -s and -p,
                      // where a leading blank is refused.
                      s.K = 5;
                      s.N = 8;
                  }},
        ParseCase{"SignsAndTrailingText", With({"-K-2", "-N+9", "-L12abc", "-A3.7"}),
                  [](RunSettings &s) {
                      // Reading stops at the first character that cannot continue a whole number,
                      // so 12abc gives 12 and 3.7 gives 3. A negative K passes too, as the lower
                      // limits belong to CheckRunSettings.
                      s.K = -2;
                      s.N = 9;
                      s.L = 12;
                      s.A = 3;
                  }},
        ParseCase{"OutOfRangeSaturates", With({"-N99999999999", "-K-99999999999", "-L2147483647", "-I-2147483648"}),
                  [](RunSettings &s) {
                      s.N = INT_MAX;
                      s.K = INT_MIN;
                      s.L = INT_MAX;
                      s.I = INT_MIN;
                  }},
        ParseCase{"EmptyFileNameCounts", With({"-F"}),
                  [](RunSettings &s) {
                      // A bare -F counts as given, so the parser must track that the option
                      // appeared and cannot take an empty name to mean it is missing.
                      s.DataFileName = "";
                      s.InputDataPath = "";
                      s.OutputPrefix = "";
                  }},
        ParseCase{"EmptyFileNameWithFolders", With({"-F", "-imydir", "-oout"}),
                  [](RunSettings &s) {
                      s.DataFileName = "";
                      s.InputFolder = "mydir";
                      s.OutputFolder = "out";
                      // The slash is added even when the name is empty, so "mydir" gives "mydir/".
                      s.InputDataPath = "mydir/";
                      s.OutputPrefix = "out/";
                  }},
        ParseCase{"PathsAreNotNormalised", With({"-Fsub/x.txt", "-ia/", "-o/tmp/run 1"}),
                  [](RunSettings &s) {
                      s.DataFileName = "sub/x.txt";
                      s.InputFolder = "a/";
                      s.OutputFolder = "/tmp/run 1";
                      // The folder "a/" keeps its own slash and gets the joining one as well,
                      // hence the double slash. Folders inside the file name are kept too.
                      s.InputDataPath = "a//sub/x.txt";
                      s.OutputPrefix = "/tmp/run 1/sub/x.txt";
                  }},
        ParseCase{"EmptyFoldersMeanCurrentFolder", With({"-i", "-o"}), [](RunSettings &) {}},
        ParseCase{"SeedZero", With({"-s0"}),
                  [](RunSettings &s) {
                      // SeedGiven is what tells an explicit zero from no seed at all, so the value
                      // alone must not be used for that.
                      s.Seed = 0;
                      s.SeedGiven = true;
                  }},
        ParseCase{"LargestSeed", With({"-s4294967295"}),
                  [](RunSettings &s) {
                      // The largest 32-bit unsigned value, one below the first refused seed,
                      // 4294967296.
                      s.Seed = 4294967295u;
                      s.SeedGiven = true;
                  }},
        ParseCase{"SeedWithLeadingZerosAndLaterSeedWins", With({"-s12", "-s007"}),
                  [](RunSettings &s) {
                      // The second -s replaces the first, and leading zeros do not make a seed
                      // invalid.
                      s.Seed = 7;
                      s.SeedGiven = true;
                  }},
        ParseCase{"PseudoCountZero", With({"-p0"}), [](RunSettings &s) { s.PseudoCount = 0.0; }},
        ParseCase{"PseudoCountDecimal", With({"-p0.001"}), [](RunSettings &s) { s.PseudoCount = 0.001; }},
        ParseCase{"PseudoCountExponent", With({"-p1e-3"}), [](RunSettings &s) { s.PseudoCount = 0.001; }},
        ParseCase{"PseudoCountWithoutLeadingDigit", With({"-p.5"}), [](RunSettings &s) { s.PseudoCount = 0.5; }},
        ParseCase{"PseudoCountWhole", With({"-p3"}), [](RunSettings &s) { s.PseudoCount = 3.0; }},
        ParseCase{"PseudoCountLargest", With({"-p1e6"}), [](RunSettings &s) { s.PseudoCount = 1e6; }},
        ParseCase{"ThreadsAllCores", With({"-t0"}), [](RunSettings &s) { s.Threads = 0; }},
        ParseCase{"ThreadsLargest", With({"-t2147483647"}), [](RunSettings &s) { s.Threads = INT_MAX; }},
        ParseCase{"CrossValidationFolds", With({"--cv", "5"}), [](RunSettings &s) { s.CrossValidationFolds = 5; }},
        ParseCase{"CrossValidationFoldsAfterEquals", With({"--cv=100"}),
                  [](RunSettings &s) { s.CrossValidationFolds = 100; }},
        // A long option's value is not an option: "-D" after --cv is its value.
        ParseCase{"CrossValidationFoldsAmongOptions", {"-Dl", "-Fdata.txt", "--cv", "2", "-N20", "-A2", "-L5", "-K3", "-I100"},
                  [](RunSettings &s) { s.CrossValidationFolds = 2; }},
        ParseCase{"StartsWithItsValueNext", With({"--starts", "20"}), [](RunSettings &s) { s.Starts = 20; }},
        ParseCase{"StartsWithEquals", With({"--starts=1"}), [](RunSettings &s) { s.Starts = 1; }},
        ParseCase{"StartsLargestAndLaterWins", With({"--starts=3", "--starts", "10000"}),
                  [](RunSettings &s) { s.Starts = 10000; }},
        ParseCase{"NewOptionsTogether", {"-t2", "-s99", "-Dl", "-Fdata.txt", "-p0.25", "-N20", "-A2", "-L5", "-K3", "-I100"},
                  [](RunSettings &s) {
                      // Optional options may come before the required ones, which the cases built
                      // by With do not show.
                      s.Threads = 2;
                      s.Seed = 99;
                      s.SeedGiven = true;
                      s.PseudoCount = 0.25;
                  }}),
    [](const testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// The message repeats the value exactly as typed, including blanks and signs, and an empty value
// appears as "". The name of the refusing function ends the line.
std::string SeedRefusal(const std::string &value)
{
    return "Seed (-s) must be a whole number from 0 to 4294967295, got \"" + value + "\" - ParseCommandLine\n";
}

// Shows the whole value although one character decides: -axyz is refused for its x but reported as
// "xyz".
std::string UpdateVariantRefusal(const std::string &value)
{
    return "Update Variant (-a) must be c (plain), a (annealed) or s (stochastic), got \"" + value +
           "\" - ParseCommandLine\n";
}

// Lists the accepted letters, so a new start method needs its letter added here and in the
// parser's message.
std::string StartMethodRefusal(const std::string &value)
{
    return "Start Method (-m) must be c (hierarchical), r (random) or d (Dirichlet), got \"" + value +
           "\" - ParseCommandLine\n";
}

// The upper bound is inclusive: -p1e6 is accepted and -p1000000.5 is refused.
std::string PseudoCountRefusal(const std::string &value)
{
    return "Pseudo-count (-p) must be a decimal number from 0 to 1000000, got \"" + value + "\" - ParseCommandLine\n";
}

// Both spellings, "--starts 0" and "--starts=0", lead to this message; the value never includes
// the option name or the equals sign.
std::string StartsRefusal(const std::string &value)
{
    return "Number of Starts (--starts) must be a whole number from 1 to 10000, got \"" + value +
           "\" - ParseCommandLine\n";
}

// Zero is within the range and accepted by -t0, so the first refused values are -1 and 2147483648.
std::string ThreadsRefusal(const std::string &value)
{
    return "Number of Threads (-t) must be a whole number from 0 to 2147483647, got \"" + value +
           "\" - ParseCommandLine\n";
}

// Both ends are accepted: 2 and 100 pass, while 1 and 101 are refused.
std::string FoldsRefusal(const std::string &value)
{
    return "Cross-validation Folds (--cv) must be a whole number from 2 to 100, got \"" + value +
           "\" - ParseCommandLine\n";
}

// A refusal has two parts checked apart: err is the exact text on standard error, and usage says
// whether the usage text is expected on standard output.
struct RefuseCase {
    const char *name;
    std::vector<std::string> args;
    std::string err;
    bool usage;
};

class ParseRefuses : public testing::TestWithParam<RefuseCase> {};

// The whole engine, so that the exact output on both streams is seen.
TEST_P(ParseRefuses, PrintsMessageAndUsageAndExitsWithOne)
{
    // The engine starts in a fresh, empty folder, so a file it creates under a relative path shows
    // up in the last check.
    TempDir cwd;
    std::vector<std::string> argv = {KELMARA_ENGINE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv, cwd.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    // Unknown options and missing required ones print the usage text; a bad value of a known
    // option gives its one-line message alone, apart from -D, which is treated as an unknown
    // option.
    EXPECT_EQ(r.out, GetParam().usage ? kUsage : "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

// The order of checks matters in these cases. Too few arguments give the usage text before any of
// them is looked at, so the malformed six print no message. After that the first bad argument ends
// parsing, and missing required options are reported last. A second -K does not make up for a
// missing -I, though the count is high enough.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseRefuses,
    testing::Values(
        RefuseCase{"NoArguments", {}, "", true},
        RefuseCase{"SixArgumentsEvenIfMalformed", {"-Dq", "-Fa", "-N1", "-A1", "-L1", "-x"}, "", true},
        RefuseCase{"RequiredOptionMissing", {"-Dl", "-Fa", "-N1", "-A1", "-L1", "-K1", "-K2", "-r1"}, "", true},
        RefuseCase{"ModeMissing", {"-Fa", "-N1", "-A1", "-L1", "-K1", "-I1", "-mr", "-r0"}, "", true},
        RefuseCase{"UnknownLetterInTable", With({"-x"}), "Unknown Option - -x\n", true},
        RefuseCase{"LetterInRangeNotInTable", With({"-q"}), "Unknown Option - -q\n", true},
        RefuseCase{"LetterAboveRange", With({"-z5"}), "Unknown Option - -z5\n", true},
        RefuseCase{"LetterBelowRange", With({"-@"}), "Unknown Option - -@\n", true},
        RefuseCase{"LettersAreCaseSensitive", With({"-d1"}), "Unknown Option - -d1\n", true},
        RefuseCase{"ShortArgument", With({"-"}), "Unknown Option - -\n", true},
        RefuseCase{"EmptyArgument", With({""}), "Unknown Option - \n", true},
        RefuseCase{"BadMode", {"-Dq", "-Fa", "-N1", "-A1", "-L1", "-K1", "-I1"}, "Unknown Option - -Dq\n", true},
        RefuseCase{"EmptyMode", With({"-D"}), "Unknown Option - -D\n", true},
        RefuseCase{"UppercaseMode", With({"-DS"}), "Unknown Option - -DS\n", true},
        RefuseCase{"UnknownLongOption", With({"--cross"}), "Unknown Option - --cross\n", true},
        RefuseCase{"LaterArgumentsNotExamined", With({"-y", "-Dq", "-mx"}), "Unknown Option - -y\n", true},
        RefuseCase{"UnknownLongOptionBesideStarts", With({"--start", "5"}), "Unknown Option - --start\n", true},
        RefuseCase{"StartsWithoutValue", With({"--starts"}), StartsRefusal(""), false},
        RefuseCase{"StartsTakesTheNextArgument", With({"--starts", "-K3"}), StartsRefusal("-K3"), false},
        // A bad -a or -m value says so in one line, like -s, -p and -t.
        RefuseCase{"BadStartMethod", With({"-mx"}), StartMethodRefusal("x"), false},
        RefuseCase{"BadUpdateVariant", With({"-axyz"}), UpdateVariantRefusal("xyz"), false},
        RefuseCase{"EmptyUpdateVariant", With({"-a"}), UpdateVariantRefusal(""), false},
        RefuseCase{"EmptyStartMethod", With({"-m"}), StartMethodRefusal(""), false},
        RefuseCase{"UppercaseStartMethod", With({"-mC"}), StartMethodRefusal("C"), false},
        RefuseCase{"BadMethodStopsBeforeLaterErrors", With({"-mq", "-x"}), StartMethodRefusal("q"), false},
        RefuseCase{"BadValueStopsBeforeLaterErrors", With({"-sx", "-y"}), SeedRefusal("x"), false},
        RefuseCase{"BadValueBeforeRequiredOptions", {"-p-1", "-Fa", "-N1", "-A1", "-L1", "-K1", "-I1"},
                   PseudoCountRefusal("-1"), false}),
    [](const testing::TestParamInfo<RefuseCase> &info) { return std::string(info.param.name); });

// -s, -p and -t take only exact numbers of their range; anything else is one
// line naming the option and the value, exit code 1, nothing on standard
// output and nothing created.
struct ValueCase {
    const char *name;
    // One complete argument as the engine receives it, with option and value joined.
    std::string argument;
    std::string err;
};

class BadValue : public testing::TestWithParam<ValueCase> {};

TEST_P(BadValue, IsRefusedWithOneLine)
{
    TempDir cwd;
    std::vector<std::string> argv = {KELMARA_ENGINE};
    // The bad argument follows a full set of valid ones, so neither the argument count nor a
    // missing option can be the cause of the refusal.
    for (const std::string &a : With({GetParam().argument}))
        argv.push_back(a);
    const ProcessResult r = RunProcess(argv, cwd.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

// The cases sit close to the edges of the strict rules. Signs are refused even on zero, as in -0.
// 1e400 overflows a double, while 1e308 fits but exceeds the bound. 0x1p3 is valid for strtod yet
// refused, since just decimal spelling is allowed. A final --cv with nothing after it is reported
// as an empty value.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadValue,
    testing::Values(
        ValueCase{"SeedEmpty", "-s", SeedRefusal("")},
        ValueCase{"SeedNotANumber", "-sabc", SeedRefusal("abc")},
        ValueCase{"SeedTrailingText", "-s12x", SeedRefusal("12x")},
        ValueCase{"SeedDecimal", "-s1.5", SeedRefusal("1.5")},
        ValueCase{"SeedNegative", "-s-1", SeedRefusal("-1")},
        ValueCase{"SeedPlusSign", "-s+5", SeedRefusal("+5")},
        ValueCase{"SeedLeadingBlank", "-s 5", SeedRefusal(" 5")},
        ValueCase{"SeedAboveRange", "-s4294967296", SeedRefusal("4294967296")},
        ValueCase{"SeedFarAboveRange", "-s123456789012345678901234567890", SeedRefusal("123456789012345678901234567890")},
        ValueCase{"PseudoCountEmpty", "-p", PseudoCountRefusal("")},
        ValueCase{"PseudoCountNotANumber", "-pabc", PseudoCountRefusal("abc")},
        ValueCase{"PseudoCountTrailingText", "-p0.1x", PseudoCountRefusal("0.1x")},
        ValueCase{"PseudoCountNegative", "-p-0.1", PseudoCountRefusal("-0.1")},
        ValueCase{"PseudoCountNegativeZero", "-p-0", PseudoCountRefusal("-0")},
        ValueCase{"PseudoCountPlusSign", "-p+0.1", PseudoCountRefusal("+0.1")},
        ValueCase{"PseudoCountLeadingBlank", "-p 0.1", PseudoCountRefusal(" 0.1")},
        ValueCase{"PseudoCountNaN", "-pnan", PseudoCountRefusal("nan")},
        ValueCase{"PseudoCountInfinity", "-pinf", PseudoCountRefusal("inf")},
        ValueCase{"PseudoCountOverflow", "-p1e400", PseudoCountRefusal("1e400")},
        ValueCase{"PseudoCountAboveTheBound", "-p1e308", PseudoCountRefusal("1e308")},
        ValueCase{"PseudoCountJustAboveTheBound", "-p1000000.5", PseudoCountRefusal("1000000.5")},
        ValueCase{"PseudoCountHexadecimal", "-p0x1p3", PseudoCountRefusal("0x1p3")},
        ValueCase{"ThreadsEmpty", "-t", ThreadsRefusal("")},
        ValueCase{"ThreadsNegative", "-t-1", ThreadsRefusal("-1")},
        ValueCase{"ThreadsDecimal", "-t2.5", ThreadsRefusal("2.5")},
        ValueCase{"ThreadsNotANumber", "-tall", ThreadsRefusal("all")},
        ValueCase{"ThreadsAboveRange", "-t2147483648", ThreadsRefusal("2147483648")},
        ValueCase{"FoldsOne", "--cv=1", FoldsRefusal("1")},
        ValueCase{"FoldsAboveRange", "--cv=101", FoldsRefusal("101")},
        ValueCase{"FoldsEmpty", "--cv=", FoldsRefusal("")},
        ValueCase{"FoldsNotANumber", "--cv=five", FoldsRefusal("five")},
        ValueCase{"FoldsWithoutValue", "--cv", FoldsRefusal("")},
        ValueCase{"StartsZero", "--starts=0", StartsRefusal("0")},
        ValueCase{"StartsEmpty", "--starts=", StartsRefusal("")},
        ValueCase{"StartsNegative", "--starts=-2", StartsRefusal("-2")},
        ValueCase{"StartsNotANumber", "--starts=many", StartsRefusal("many")},
        ValueCase{"StartsAboveRange", "--starts=10001", StartsRefusal("10001")}),
    [](const testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

// Printing the text does not itself end the run with an error: the child exits with 0 here, so the
// exit code 1 seen in ParseRefuses is set by the parser.
TEST(Usage, PrintsTheFixedTextWordForWord)
{
    const ProcessResult r = RunInChild([] { PrintUsage(); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
}

struct CheckCase {
    const char *name;
    std::vector<std::string> args;
    // Also decides the expected exit code: 0 when empty, 1 otherwise.
    std::string err;  // empty: accepted
};

class CheckSettings : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckSettings, RefusesSettingsThatCannotMakeARun)
{
    // Parsing happens inside the child too. If a case's arguments were refused by the parser, its
    // message would differ from the expected one and the test would fail instead of ending the
    // whole program.
    const ProcessResult r = RunInChild([] { CheckRunSettings(Parse(GetParam().args)); });
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.exitCode, GetParam().err.empty() ? 0 : 1);
    EXPECT_EQ(r.out, "");
}

// Mode s is the base because both the iteration count and the number of alleles are checked in it;
// cases for the other modes replace -Ds.
const std::vector<std::string> kSim = {"-Ds", "-Fsim.txt", "-N20", "-A2", "-L5", "-K3", "-I100"};

// Options match on their first two characters, dash and letter. With "-N0" the existing "-N20" is
// overwritten in place, while "-r-1" has no counterpart in kSim and is appended.
std::vector<std::string> Replace(std::vector<std::string> args, const std::string &option)
{
    for (auto &a : args)
        if (a.compare(0, 2, option, 0, 2) == 0)
            a = option;
    // After a replacement the new text is found in the list, so nothing is added twice.
    if (std::find(args.begin(), args.end(), option) == args.end())
        args.push_back(option);
    return args;
}

// Limits depend on the mode: -I is ignored when only simulating, and -j is ignored when loading
// data. More clusters than individuals is legal. "-Labc" reaches the check as 0 because the parser
// reads no digits as zero. With two bad values just the first is reported, and N is checked before
// K.
INSTANTIATE_TEST_SUITE_P(
    RunSettings, CheckSettings,
    testing::Values(
        CheckCase{"Sensible", kSim, ""},
        CheckCase{"KAboveNIsLegal", Replace(Replace(kSim, "-N2"), "-K9"), ""},
        CheckCase{"SmallestSizes", Replace(Replace(Replace(Replace(Replace(kSim, "-N1"), "-A1"), "-L1"), "-K1"), "-I1"), ""},
        CheckCase{"NBelowOne", Replace(kSim, "-N0"), "Number of Individuals (-N) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"NegativeN", Replace(kSim, "-N-5"), "Number of Individuals (-N) must be at least 1, got -5 - CheckRunSettings\n"},
        CheckCase{"ABelowOne", Replace(kSim, "-A0"), "Ploidy (-A) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"LBelowOne", Replace(kSim, "-Labc"), "Number of Loci (-L) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"KBelowOne", Replace(kSim, "-K0"), "Number of Clusters (-K) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"IBelowOneInModeS", Replace(kSim, "-I0"), "Number of Iterations (-I) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"IBelowOneInModeL", Replace(Replace(kSim, "-I-1"), "-Dl"), "Number of Iterations (-I) must be at least 1, got -1 - CheckRunSettings\n"},
        CheckCase{"IIgnoredInModeO", Replace(Replace(kSim, "-I0"), "-Do"), ""},
        CheckCase{"NegativeExtraRows", Replace(kSim, "-r-1"), "Number of Extra Rows (-r) must not be negative, got -1 - CheckRunSettings\n"},
        CheckCase{"NegativeExtraColumns", Replace(kSim, "-c-3"), "Number of Extra Columns (-c) must not be negative, got -3 - CheckRunSettings\n"},
        CheckCase{"JBelowOneInModeS", Replace(kSim, "-j0"), "Number of Distinct Alleles (-j) must be at least 1, got 0 - CheckRunSettings\n"},
        CheckCase{"JBelowOneInModeO", Replace(Replace(kSim, "-j-4"), "-Do"), "Number of Distinct Alleles (-j) must be at least 1, got -4 - CheckRunSettings\n"},
        CheckCase{"JIgnoredInModeL", Replace(Replace(kSim, "-j0"), "-Dl"), ""},
        CheckCase{"FirstRefusalOnly", Replace(Replace(kSim, "-N0"), "-K0"), "Number of Individuals (-N) must be at least 1, got 0 - CheckRunSettings\n"}),
    [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// Refused settings leave nothing behind: the engine stops before the random
// source, the simulation or any file.
TEST(CheckSettingsProcess, RefusalCreatesNothing)
{
    // Unlike the cases above, this one runs the real engine, which shows that it calls the check
    // before doing any work. Only -K0 is out of range in these arguments.
    TempDir cwd;
    const ProcessResult r =
        RunProcess({KELMARA_ENGINE, "-Do", "-Fsim.txt", "-N10", "-A2", "-L5", "-K0", "-I1"}, cwd.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Number of Clusters (-K) must be at least 1, got 0 - CheckRunSettings\n");
    EXPECT_EQ(r.out, "");
    // An empty folder proves that neither simulated data nor a result file was begun before the
    // refusal.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

}  // namespace
