// The charts within whole runs of the engine: where in the run they are
// written, and that a chart that cannot be written does not stop the run.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include <sys/stat.h>

#include "png_reader.h"
#include "test_support.h"

namespace {

constexpr int N = 40, A = 2, L = 15;

void WriteDataFile(const std::string &path)
{
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> allele(0, 5);
    std::ostringstream text;
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            for (int l = 0; l < L; ++l)
                text << 100 + (allele(gen) < 4 ? i % 3 : allele(gen)) << (l + 1 < L ? "\t" : "\n");
        }
    WriteWholeFile(path, text.str());
}

ProcessResult RunEngine(const TempDir &dir, const std::string &mode)
{
    std::filesystem::create_directories(dir.File("out"));
    if (mode == "l")
        WriteDataFile(dir.File("data.txt"));
    return RunProcess({KELMARA_ENGINE, "-D" + mode, "-Fdata.txt", "-N" + std::to_string(N), "-A" + std::to_string(A),
                       "-L" + std::to_string(L), "-K3", "-I300", "-j5", "-i" + dir.Path(), "-o" + dir.File("out")},
                      dir.Path());
}

// Modification time in nanoseconds.
long long ModifiedNs(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

class EngineChartsTest : public testing::TestWithParam<std::string> {};

TEST_P(EngineChartsTest, WritesApTrLhAlInThatOrder)
{
    TempDir dir;
    const ProcessResult r = RunEngine(dir, GetParam());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string prefix = dir.File("out/data.txt");
    const long long ap = ModifiedNs(prefix + "AP.png"), tr = ModifiedNs(prefix + "TR.txt"),
                    lh = ModifiedNs(prefix + "LH.png"), al = ModifiedNs(prefix + "AL.txt");
    ASSERT_GT(ap, 0);
    ASSERT_GT(tr, 0);
    ASSERT_GT(lh, 0);
    ASSERT_GT(al, 0);
    // File times tick with the kernel's clock (a few milliseconds): files
    // written in one tick share a time. Drawing LH.png takes longer than a
    // tick, so TR.txt is strictly older than it.
    EXPECT_LE(ap, tr);
    EXPECT_LT(tr, lh);
    EXPECT_LE(lh, al);

    const PngImage apImage = ReadPng(prefix + "AP.png"), lhImage = ReadPng(prefix + "LH.png");
    EXPECT_EQ(apImage.width, 30u * N + 100);
    EXPECT_EQ(apImage.height, 600u);
    EXPECT_EQ(lhImage.width, 900u);
    EXPECT_EQ(lhImage.height, 600u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineChartsTest, testing::Values("s", "l"),
                         [](const auto &info) { return "mode_" + info.param; });

TEST(EngineCharts, ChartsThatCannotBeWrittenLeaveTheRunGoing)
{
    TempDir dir;
    // Folders where the images should go: neither can be written.
    std::filesystem::create_directories(dir.File("out/data.txtAP.png"));
    std::filesystem::create_directories(dir.File("out/data.txtLH.png"));
    const ProcessResult r = RunEngine(dir, "l");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Unable to make chart - PlotAP\nUnable to make chart - PlotLH\n");
    EXPECT_NE(r.out.find("This run takes "), std::string::npos);
    EXPECT_FALSE(ReadWholeFile(dir.File("out/data.txtTR.txt")).empty());
    EXPECT_FALSE(ReadWholeFile(dir.File("out/data.txtAL.txt")).empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("out/data.txtAP.png")));
}

}  // namespace
