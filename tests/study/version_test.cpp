// kelmara-study --version names the version of the engine it ships with.
#include <gtest/gtest.h>

#include <string>

#include "study_test_support.h"

namespace {

TEST(StudyVersion, IsTheEnginesVersionAndExitsWithZero)
{
    const ProcessResult engine = RunProcess({KELMARA_ENGINE, "--version"});
    // Fatal, like the prefix check, because substr below throws when the output is shorter than
    // the prefix.
    ASSERT_EQ(engine.exitCode, 0);
    const std::string prefix = "kelmara ";
    ASSERT_EQ(engine.out.rfind(prefix, 0), 0u) << engine.out;
    // Keeps whatever follows the prefix, a line end included: "kelmara 1.0.0\n" leaves "1.0.0\n",
    // so the comparison below is exact to the last byte.
    const std::string version = engine.out.substr(prefix.size());

    const ProcessResult study = RunProcess({KELMARA_STUDY, "--version"});
    EXPECT_EQ(study.exitCode, 0);
    EXPECT_EQ(study.out, "kelmara-study " + version);
    EXPECT_EQ(study.err, "");
}

TEST(StudyVersion, UsageNamesTheOption)
{
    const ProcessResult help = RunProcess({KELMARA_STUDY, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Looks for the phrase anywhere, so the rest of the usage text may change.
    EXPECT_NE(help.out.find("'kelmara-study --version' the version."), std::string::npos) << help.out;
}

} // namespace
