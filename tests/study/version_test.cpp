// kelmara-study --version names the version of the engine it ships with.
#include <gtest/gtest.h>

#include <string>

#include "study_test_support.h"

namespace {

TEST(StudyVersion, IsTheEnginesVersionAndExitsWithZero)
{
    const study_test::ProcessResult engine = study_test::RunProcess({KELMARA_ENGINE, "--version"});
    ASSERT_EQ(engine.ExitCode, 0);
    const std::string prefix = "kelmara ";
    ASSERT_EQ(engine.Out.rfind(prefix, 0), 0u) << engine.Out;
    const std::string version = engine.Out.substr(prefix.size());

    const study_test::ProcessResult study = study_test::RunProcess({KELMARA_STUDY, "--version"});
    EXPECT_EQ(study.ExitCode, 0);
    EXPECT_EQ(study.Out, "kelmara-study " + version);
    EXPECT_EQ(study.Err, "");
}

TEST(StudyVersion, UsageNamesTheOption)
{
    const study_test::ProcessResult help = study_test::RunProcess({KELMARA_STUDY, "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("'kelmara-study --version' the version."), std::string::npos) << help.Out;
}

} // namespace
