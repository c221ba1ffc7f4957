#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

struct LoadFailure {
    const char *name;
    const char *content;  // nullptr: no data file at all
    std::string err;      // DATA stands for the data file's path as given
};

class ModeLLoadFailure : public testing::TestWithParam<LoadFailure> {};

// A data file that cannot be read ends the run with one line and exit code
// 1 before any result file exists.
TEST_P(ModeLLoadFailure, EndsBeforeAnyResultFile)
{
    TempDir cwd;
    std::filesystem::create_directory(cwd.File("in"));
    std::filesystem::create_directory(cwd.File("out"));
    if (GetParam().content)
        WriteWholeFile(cwd.File("in/data.txt"), GetParam().content);
    const ProcessResult r = RunProcess(
        {KELMARA_ENGINE, "-Dl", "-Fdata.txt", "-N2", "-A2", "-L3", "-K2", "-I10", "-r1", "-c1", "-iin", "-oout"},
        cwd.Path());
    std::string expected = GetParam().err;
    expected.replace(expected.find("DATA"), 4, "in/data.txt");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, expected + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.File("out")));
}

INSTANTIATE_TEST_SUITE_P(
    RunSequence, ModeLLoadFailure,
    testing::Values(
        LoadFailure{"MissingFile", nullptr, "Cannot open file DATA - LoadGenotypeDataToStructureFile"},
        LoadFailure{"BadField", "L1 L2 L3\na 1 2 3\na 1 2 3\nb 1 ? 3\nb 1 2 3\n",
                    "Bad genotype field \"?\" at line 4 of DATA: individual 2, copy 1, locus 2 needs a whole number "
                    "in the 32-bit range - LoadGenotypeDataFromStructureFile"},
        LoadFailure{"TooFewRows", "L1 L2 L3\na 1 2 3\na 1 2 3\nb 1 2 3\n",
                    "File ends early after line 4 of DATA: no field for individual 2, copy 2, extra column 1 - "
                    "LoadGenotypeDataFromStructureFile"}),
    [](const testing::TestParamInfo<LoadFailure> &info) { return std::string(info.param.name); });

}  // namespace
