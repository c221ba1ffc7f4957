#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char *kClock = "2024-03-01 11:00:00";
const char *kOtherClock = "2025-07-15 08:30:17";
constexpr unsigned long kClockSeconds = 1709290800;  // kClock in seconds since 1970, UTC

struct SimulatedRun {
    ProcessResult process;
    std::string data, tr, al;
};

// A simulate-and-analyse run, so that the seed decides the data as well as
// the start and the smoothing.
SimulatedRun RunSimulation(const std::string &clock, const std::vector<std::string> &extra)
{
    TempDir dir;
    std::vector<std::string> argv = {KELMARA_ENGINE, "-Ds", "-Fsim.txt", "-N40", "-A2", "-L8", "-K3", "-I60", "-j4"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    SimulatedRun run;
    run.process = RunProcess(argv, dir.Path(), clock);
    run.data = ReadWholeFile(dir.File("sim.txt"));
    run.tr = ReadWholeFile(dir.File("sim.txtTR.txt"));
    run.al = ReadWholeFile(dir.File("sim.txtAL.txt"));
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_FALSE(run.tr.empty());
    EXPECT_FALSE(run.al.empty());
    return run;
}

void ExpectSameResults(const SimulatedRun &a, const SimulatedRun &b)
{
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.tr, b.tr);
    EXPECT_EQ(a.al, b.al);
}

TEST(SeedOption, SameSeedGivesIdenticalFilesInDifferentSeconds)
{
    ExpectSameResults(RunSimulation(kClock, {"-s42"}), RunSimulation(kOtherClock, {"-s42"}));
}

TEST(SeedOption, DifferentSeedsGiveDifferentResults)
{
    const SimulatedRun a = RunSimulation(kClock, {"-s42"});
    const SimulatedRun b = RunSimulation(kClock, {"-s43"});
    EXPECT_NE(a.data, b.data);
    EXPECT_NE(a.tr, b.tr);
}

// The option replaces exactly the calendar second: a run seeded with the
// second another run started in repeats that run.
TEST(SeedOption, SeedTakesThePlaceOfTheCalendarSecond)
{
    ExpectSameResults(RunSimulation(kClock, {}), RunSimulation(kOtherClock, {"-s" + std::to_string(kClockSeconds)}));
}

TEST(SeedOption, WithoutSeedTheCalendarSecondDecides)
{
    EXPECT_NE(RunSimulation(kClock, {}).tr, RunSimulation(kOtherClock, {}).tr);
}

// GSL's ranlxs2 maps seed 0 to its default seed 1.
TEST(SeedOption, SeedZeroRepeatsSeedOne)
{
    ExpectSameResults(RunSimulation(kClock, {"-s0"}), RunSimulation(kOtherClock, {"-s1"}));
}

// A load run: the start and the smoothing follow the seed too.
TEST(SeedOption, LoadRunRepeatsWithTheSameSeed)
{
    TempDir data;
    std::vector<std::string> simulate = {KELMARA_ENGINE, "-Do", "-Fdata.txt", "-N30", "-A2", "-L6", "-K3", "-I1", "-j5",
                                         "-s7", "-o" + data.Path()};
    ASSERT_EQ(RunProcess(simulate).exitCode, 0);
    std::vector<std::string> results;
    for (const char *clock : {kClock, kOtherClock}) {
        TempDir out;
        const ProcessResult r = RunProcess({KELMARA_ENGINE, "-Dl", "-Fdata.txt", "-N30", "-A2", "-L6", "-K3", "-I50", "-mr",
                                            "-s123", "-i" + data.Path(), "-o" + out.Path()},
                                           "", clock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        results.push_back(ReadWholeFile(out.File("data.txtTR.txt")) + ReadWholeFile(out.File("data.txtAL.txt")));
    }
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
