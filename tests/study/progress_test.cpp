/*
 * Checks how a sweep's progress is timed and worded: durations as text, the estimate of the time
 * left, and the display on a plain stream and on a terminal. The display tests fill in the
 * counters by hand before a call and compare the whole output, so blanks, carriage returns and
 * line ends count too.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "study/progress.h"

namespace {

TEST(Progress, DurationsReadAsPeopleSayThem)
{
    // Under a minute the seconds are shown; above it the two largest units, the second padded to
    // two digits. 7650 s is 2 h and 450 s, so "2 h 07 min", with the last 30 s dropped.
    EXPECT_EQ(study::FormatDuration(0.04), "0.0 s");
    EXPECT_EQ(study::FormatDuration(1.25), "1.2 s");
    EXPECT_EQ(study::FormatDuration(12.4), "12 s");
    EXPECT_EQ(study::FormatDuration(185), "3 min 05 s");
    EXPECT_EQ(study::FormatDuration(7650), "2 h 07 min");
    EXPECT_EQ(study::FormatDuration(-3), "0.0 s");
}

TEST(Progress, TimeLeftFollowsThePaceOfThisExecution)
{
    study::SweepProgress p;
    p.Total = 40;
    p.Done = 10; // 6 of them before this execution
    p.Failed = 2;
    p.EndedNow = 6;
    p.ElapsedSeconds = 30;
    // Failed runs count as ended: 40 - 10 - 2 = 28 runs are left, at 30 / 6 = 5 s each, so 140 s.
    EXPECT_DOUBLE_EQ(study::EstimateSecondsLeft(p), 28 * 30.0 / 6);
    p.EndedNow = 0;
    EXPECT_LT(study::EstimateSecondsLeft(p), 0); // nothing to go by yet
}

study::PlanRow Row()
{
    study::PlanRow row;
    row.Index = 4;
    row.K = 3;
    row.Replicate = 2;
    row.Seed = 45;
    row.Folder = "K3_R2";
    return row;
}

TEST(Progress, PlainLinesOnePerEndedRun)
{
    std::ostringstream out;
    study::ProgressDisplay display(out, false);
    study::SweepProgress p;
    p.Total = 6;
    p.Done = 3;
    p.EndedNow = 1;
    p.ElapsedSeconds = 2;
    study::RunOutcome finished;
    finished.Finished = true;
    finished.Seconds = 1.96;
    display.Tick(p); // nothing between ended runs
    display.RunEnded(Row(), finished, p);
    // The bracket counts done and failed runs together, 3 + 1 = 4, leaving 2 runs at 2 s / 2
    // ended, hence 2.0 s.
    p.Failed = 1;
    p.EndedNow = 2;
    study::RunOutcome failed;
    failed.Problem = "the engine exited with code 1";
    display.RunEnded(Row(), failed, p);
    display.Finish();
    EXPECT_EQ(out.str(), "[3/6] K3_R2 (K = 3, seed 45) finished in 2.0 s; about 6.0 s left\n"
                         "[4/6] K3_R2 (K = 3, seed 45) failed: the engine exited with code 1; about 2.0 s left\n");
}

TEST(Progress, OneBarRedrawnOnATerminal)
{
    std::ostringstream out;
    study::ProgressDisplay display(out, true);
    study::SweepProgress p;
    p.Total = 4;
    p.Running = 2;
    display.Tick(p);
    p.Done = 1;
    p.Running = 1;
    p.EndedNow = 1;
    p.ElapsedSeconds = 10;
    study::RunOutcome finished;
    finished.Finished = true;
    display.RunEnded(Row(), finished, p);
    p.Failed = 1;
    p.EndedNow = 2;
    p.Running = 0;
    study::RunOutcome failed;
    failed.Problem = "the engine exited with code 1";
    display.RunEnded(Row(), failed, p);
    display.Finish();
    // The bar has 30 cells, filled for done and failed runs and rounded down: 1 of 4 is 7.5, so 7
    // cells, and 2 of 4 is 15. The number before "runs" leaves failures out. A failure first
    // clears the bar, leaves its own line and then has the bar drawn again below it; Finish ends
    // the last line.
    EXPECT_EQ(out.str(), "\r\033[K[..............................] 0/4 runs, 2 running, estimating the time left"
                         "\r\033[K[#######.......................] 1/4 runs, 1 running, about 30 s left"
                         "\r\033[KK3_R2 failed: the engine exited with code 1\n"
                         "\r\033[K[###############...............] 1/4 runs, 1 failed, about 10 s left\n");
}

} // namespace
