// One whole analysis of the shipped example under a frozen clock, against
// checked-in results: any change that alters an output, down to the last
// digit of a frequency or one pixel of a chart, fails here first.
//
// After a change that is meant to alter the results, rewrite the expected
// files with KELMARA_UPDATE_GOLDEN=1 build/bin/test_golden, look at the
// difference, and commit it with the change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "png_reader.h"
#include "test_support.h"

namespace {

const char *kClock = "2024-03-01 11:00:00";
const std::string kExpected = std::string(KELMARA_SOURCE_DIR) + "/tests/engine/golden/expected/";
const std::string kResults[] = {"example.txtTR.txt", "example.txtAL.txt", "example.txtAP.png", "example.txtLH.png",
                                 "example.txtRun.txt"};

bool Updating()
{
    const char *update = std::getenv("KELMARA_UPDATE_GOLDEN");
    return update && *update && std::string(update) != "0";
}

// The record with the paths of this checkout and this test's folder
// replaced by names that stay the same everywhere.
std::string PortableRecord(std::string text, const std::string &outFolder)
{
    const std::pair<std::string, std::string> replacements[] = {
        {KELMARA_ENGINE, "kelmara"}, {KELMARA_SOURCE_DIR, "SOURCE"}, {outFolder, "OUT"}};
    for (const auto &[from, to] : replacements)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// Pixels that differ, and where the first one is, so a failure says how
// much of a chart moved.
std::string ComparePixels(const PngImage &got, const PngImage &want)
{
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
               std::to_string(want.width) + " x " + std::to_string(want.height);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i] && differing++ == 0)
            first = i;
    if (differing == 0)
        return "";
    return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(first % got.width) + ", " +
           std::to_string(first / got.width) + ")";
}

TEST(GoldenRun, ExampleUnderAFrozenClockGivesTheCheckedInResults)
{
    TempDir dir;
    const ProcessResult r =
        RunProcess({KELMARA_ENGINE, "-Dl", "-Fexample.txt", "-N150", "-A2", "-L10", "-K3", "-I1000", "-r1", "-c2",
                    "-i" + std::string(KELMARA_SOURCE_DIR) + "/examples", "-o" + dir.Path()},
                   dir.Path(), kClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string progress;
    for (int t = 100; t <= 1000; t += 100)
        progress += std::to_string(t) + " Iterations Completed\n";
    EXPECT_EQ(r.out.substr(0, progress.size()), progress);
    EXPECT_EQ(r.out.find("This run takes ", progress.size()), progress.size()) << r.out;

    // The run leaves its four results and its record, and nothing else.
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>(std::begin(kResults), std::end(kResults)));

    const std::string record = PortableRecord(ReadWholeFile(dir.File(kResults[4])), dir.Path());
    if (Updating()) {
        std::filesystem::create_directories(kExpected);
        for (const std::string &name : {kResults[0], kResults[1], kResults[2], kResults[3]})
            std::filesystem::copy_file(dir.File(name), kExpected + name,
                                       std::filesystem::copy_options::overwrite_existing);
        WriteWholeFile(kExpected + kResults[4], record);
        GTEST_SKIP() << "expected results rewritten in " << kExpected;
    }

    for (const std::string &name : {kResults[0], kResults[1]})
        EXPECT_EQ(ReadWholeFile(dir.File(name)), ReadWholeFile(kExpected + name)) << name;
    EXPECT_EQ(record, ReadWholeFile(kExpected + kResults[4]));
    // The charts are compared decoded: the same picture may be compressed
    // differently by another zlib.
    for (const std::string &name : {kResults[2], kResults[3]}) {
        const PngImage got = ReadPng(dir.File(name)), want = ReadPng(kExpected + name);
        ASSERT_GT(want.width, 0u) << "cannot decode " << kExpected + name;
        EXPECT_EQ(ComparePixels(got, want), "") << name;
    }
}

}  // namespace
