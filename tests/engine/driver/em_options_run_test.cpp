/*
 * Checks that thread count and a zero pseudo-count leave the engine's results unchanged, while a
 * positive pseudo-count alters them. Each test runs the same simulated analysis through
 * RunSimulated, adding only the options under test, and compares the result texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char *kClock = "2024-03-01 11:00:00";

struct Results {
    ProcessResult process;
    std::string tr, al;
};

// A simulate-and-analyse run under a frozen clock, so that every run sees the
// same data set, start and smoothing; the stochastic variant makes the early
// iterations draw as well.
Results RunSimulated(const std::vector<std::string> &extra)
{
    TempDir dir;
    // No -i or -o is given, so the results land in the working folder, where they are read below.
    std::vector<std::string> argv = {KELMARA_ENGINE, "-Ds", "-Fsim.txt", "-N90", "-A2", "-L25", "-K4",
                                     "-I80",        "-j6", "-as"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Results r;
    r.process = RunProcess(argv, dir.Path(), kClock);
    r.tr = ReadWholeFile(dir.File("sim.txtTR.txt"));
    r.al = ReadWholeFile(dir.File("sim.txtAL.txt"));
    EXPECT_EQ(r.process.exitCode, 0) << r.process.err;
    // Two empty files would compare equal in the tests, so an empty result has to fail here.
    EXPECT_FALSE(r.tr.empty());
    return r;
}

TEST(ThreadsOption, EveryThreadCountWritesTheSameResults)
{
    const Results one = RunSimulated({"-t1"});
    EXPECT_EQ(RunSimulated({}).tr, one.tr) << "-t1 is the default";
    for (const char *threads : {"-t2", "-t3", "-t0"}) {
        const Results many = RunSimulated({threads});
        EXPECT_EQ(many.tr, one.tr) << threads;
        EXPECT_EQ(many.al, one.al) << threads;
    }
}

TEST(PseudoCountOption, ZeroWritesWhatNoOptionWrites)
{
    const Results none = RunSimulated({});
    const Results zero = RunSimulated({"-p0"});
    EXPECT_EQ(zero.tr, none.tr);
    EXPECT_EQ(zero.al, none.al);
    // Changes both options at once; the last check repeats the run without -t2 to separate their
    // effects.
    const Results some = RunSimulated({"-p0.01", "-t2"});
    EXPECT_NE(some.tr, none.tr) << "a pseudo-count changes the fit";
    EXPECT_EQ(some.tr, RunSimulated({"-p0.01"}).tr) << "and threads do not";
}

}  // namespace
