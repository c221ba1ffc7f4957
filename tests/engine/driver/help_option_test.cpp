// kelmara --help and --version as whole processes, and the command lines
// around them that must keep the usage text's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_record.h"
#include "test_support.h"

namespace {

const std::string kUsageFirstLine = "Typical Usage: kelmara -DD -FF -NN -AA -LL -KK -II\n";
const std::string kUsageLastLines = "-jj: j = Number of Distinct Alleles at Each Locus, Default: 10\n"
                                    "     For Simulation Only\n";

// The usage text exactly as a wrong command line prints it.
std::string UsageText()
{
    // Running with no arguments is the simplest wrong command line, so its stdout serves as the
    // reference text for the other tests.
    const ProcessResult r = RunProcess({KELMARA_ENGINE});
    EXPECT_EQ(r.exitCode, 1);
    return r.out;
}

TEST(HelpOption, PrintsTheUsageTextThenTheLaterOptionsAndExitsWithZero)
{
    const std::string usage = UsageText();
    // Checking both ends of the reference text first shows that it is the whole usage text, so a
    // match below means more than a shared fragment.
    ASSERT_EQ(usage.rfind(kUsageFirstLine, 0), 0u);
    ASSERT_EQ(usage.substr(usage.size() - kUsageLastLines.size()), kUsageLastLines);

    const ProcessResult r = RunProcess({KELMARA_ENGINE, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // The help output must begin with the complete usage text. This is an ASSERT because the
    // substr below cuts at usage.size() and throws if the output is shorter.
    ASSERT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
    const std::string more = r.out.substr(usage.size());
    EXPECT_EQ(more.rfind("\nMore Options:\n", 0), 0u) << more;
    // Each entry starts with a line end, so it matches only at the beginning of a line and not
    // inside another option's description.
    for (const char *line : {"\n-ss: s = Seed of the Random Numbers", "\n-pp: p = Pseudo-count", "\n-tt: t = Number of Threads",
                             "\n--cv v: Cross-validation Error from v Folds", "\n--starts n: Short Fits from n Starts",
                             "\n     .vcf, .vcf.gz, .bcf: VCF or BCF", "\n     .bed: PLINK Binary Fileset",
                             "\n     Any Other: Structure Layout", "\nEvery Option, File and Message: man kelmara\n"})
        EXPECT_NE(more.find(line), std::string::npos) << line;
}

TEST(VersionOption, PrintsTheEngineVersionAndExitsWithZero)
{
    const ProcessResult r = RunProcess({KELMARA_ENGINE, "--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("kelmara ") + EngineVersion() + "\n");
    EXPECT_EQ(r.err, "");
    // With an empty version the comparison above would still hold, as both sides would read
    // "kelmara " and a line end.
    EXPECT_NE(std::string(EngineVersion()), "");
}

// One command line that must be refused. err is the exact stderr text: empty where too few options
// are given, since the usage text is then the whole answer, and an "Unknown Option" line where the
// seven required options are present and the extra word is reached as an option.
struct WrongCase {
    const char *name;
    std::vector<std::string> args;
    std::string err;
};

class WrongCommandLine : public testing::TestWithParam<WrongCase> {};

// Only the words alone ask for help or the version: among other arguments,
// misspelt or with one dash they are what they always were.
TEST_P(WrongCommandLine, KeepsTheUsageTextAndExitCodeOne)
{
    std::vector<std::string> argv = {KELMARA_ENGINE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 1);
    // The usage text goes to stdout in every case, even when stderr also names an unknown option.
    // UsageText starts the engine a second time for the comparison.
    EXPECT_EQ(r.out, UsageText());
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    HelpAndVersionWords, WrongCommandLine,
    testing::Values(
        WrongCase{"NoArgument", {}, ""},
        WrongCase{"OneDashHelp", {"-help"}, ""},
        WrongCase{"ShortHelp", {"-h"}, ""},
        WrongCase{"HelpMisspelt", {"--helpx"}, ""},
        WrongCase{"HelpWithAnotherArgument", {"--help", "-K3"}, ""},
        WrongCase{"VersionWithAnotherArgument", {"-K3", "--version"}, ""},
        WrongCase{"HelpAmongTheRequiredOptions",
                  {"-Dl", "-Fdata.txt", "-N20", "-A2", "-L5", "-K3", "-I100", "--help"},
                  "Unknown Option - --help\n"},
        WrongCase{"VersionFirstOfEightArguments",
                  {"--version", "-Dl", "-Fdata.txt", "-N20", "-A2", "-L5", "-K3", "-I100"},
                  "Unknown Option - --version\n"}),
    [](const testing::TestParamInfo<WrongCase> &info) { return std::string(info.param.name); });

} // namespace
