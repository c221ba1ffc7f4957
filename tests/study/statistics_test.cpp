#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "study/statistics.h"

namespace {

using study::KSummary;
using study::RunInfo;
using study::RunStatus;

RunInfo MakeRun(int K, double al, const std::string &name = "", RunStatus status = RunStatus::Completed)
{
    RunInfo run;
    run.K = K;
    run.AverageLogLikelihood = al;
    run.Status = status;
    run.Name = name;
    if (run.Name.empty()) {  // in steps: GCC 12 warns falsely (-Wrestrict) about a chain of +
        run.Name = "K";
        run.Name += std::to_string(K);
        run.Name += '_';
        run.Name += std::to_string(al);
    }
    return run;
}

const KSummary &Row(const std::vector<KSummary> &table, int K)
{
    for (const KSummary &row : table)
        if (row.K == K)
            return row;
    throw std::runtime_error("no row for K = " + std::to_string(K));
}

// Worked by hand, with the means m and sample sds s of the table below:
//   m(1) = -101, m(2) = -82, m(3) = -76, m(4) = -74, m(5) = -73
//   s(2) = 2, s(3) = sqrt(18), s(4) = 0.5
//   K = 2: |m3 + m1 - 2 L| = |-177 - 2 L| for L = -80, -84, -82: 17, 9, 13;
//          mean 13, / 2 = 6.5
//   K = 3: |-156 - 2 L| for L = -79, -73: 2, 10; mean 6, / sqrt(18) = sqrt(2)
//          (the form with means, |m4 - 2 m3 + m2| / s3, would give 4 / sqrt(18))
//   K = 4: |-149 - 2 L| for L = -74, -74.5, -73.5: 1, 0, 2; mean 1, / 0.5 = 2
TEST(DeltaK, MatchesTheHandComputedTable)
{
    const std::vector<RunInfo> runs = {
        MakeRun(1, -100), MakeRun(1, -102),
        MakeRun(2, -80), MakeRun(2, -84), MakeRun(2, -82),
        MakeRun(3, -79), MakeRun(3, -73),
        MakeRun(4, -74), MakeRun(4, -74.5), MakeRun(4, -73.5),
        MakeRun(5, -73),
    };
    const std::vector<KSummary> table = study::SummariseByK(runs);
    ASSERT_EQ(table.size(), 5u);

    EXPECT_EQ(Row(table, 1).Runs, 2);
    EXPECT_DOUBLE_EQ(Row(table, 1).MeanAverageLogLikelihood, -101);
    EXPECT_DOUBLE_EQ(*Row(table, 1).SdAverageLogLikelihood, std::sqrt(2.0));
    EXPECT_FALSE(Row(table, 1).DeltaK);
    EXPECT_EQ(Row(table, 1).DeltaKNote, "no completed runs at K = 0");

    EXPECT_EQ(Row(table, 2).Runs, 3);
    EXPECT_DOUBLE_EQ(Row(table, 2).MeanAverageLogLikelihood, -82);
    EXPECT_DOUBLE_EQ(*Row(table, 2).SdAverageLogLikelihood, 2);
    ASSERT_TRUE(Row(table, 2).DeltaK);
    EXPECT_NEAR(*Row(table, 2).DeltaK, 6.5, 1e-12);
    EXPECT_EQ(Row(table, 2).DeltaKNote, "");

    EXPECT_NEAR(*Row(table, 3).SdAverageLogLikelihood, std::sqrt(18.0), 1e-12);
    ASSERT_TRUE(Row(table, 3).DeltaK);
    EXPECT_NEAR(*Row(table, 3).DeltaK, std::sqrt(2.0), 1e-12);

    EXPECT_NEAR(*Row(table, 4).SdAverageLogLikelihood, 0.5, 1e-12);
    ASSERT_TRUE(Row(table, 4).DeltaK);
    EXPECT_NEAR(*Row(table, 4).DeltaK, 2, 1e-12);

    EXPECT_EQ(Row(table, 5).Runs, 1);
    EXPECT_FALSE(Row(table, 5).SdAverageLogLikelihood);
    EXPECT_FALSE(Row(table, 5).DeltaK);
    EXPECT_EQ(Row(table, 5).DeltaKNote, "no completed runs at K = 6; fewer than two runs at K = 5");
}

struct UndefinedCase {
    const char *Name;
    std::vector<RunInfo> Runs;
    int K;
    const char *Note;
};

class DeltaKUndefined : public testing::TestWithParam<UndefinedCase> {};

TEST_P(DeltaKUndefined, GivesTheReasonAndNoValue)
{
    const UndefinedCase &c = GetParam();
    const std::vector<KSummary> table = study::SummariseByK(c.Runs);
    const KSummary &row = Row(table, c.K);
    EXPECT_FALSE(row.DeltaK) << *row.DeltaK;
    EXPECT_EQ(row.DeltaKNote, c.Note);
}

const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaKUndefined,
    testing::Values(
        UndefinedCase{"OneK", {MakeRun(3, -10), MakeRun(3, -11)}, 3,
                      "no completed runs at K = 2; no completed runs at K = 4"},
        UndefinedCase{"TwoK", {MakeRun(2, -10), MakeRun(2, -11), MakeRun(3, -9), MakeRun(3, -8)}, 3,
                      "no completed runs at K = 4"},
        UndefinedCase{"GapAbove", {MakeRun(2, -10), MakeRun(2, -11), MakeRun(3, -9), MakeRun(3, -8), MakeRun(5, -7), MakeRun(5, -6)}, 3,
                      "no completed runs at K = 4"},
        UndefinedCase{"GapBelow", {MakeRun(2, -10), MakeRun(2, -11), MakeRun(4, -9), MakeRun(4, -8), MakeRun(5, -7), MakeRun(5, -6)}, 4,
                      "no completed runs at K = 3"},
        UndefinedCase{"OneRunAtK", {MakeRun(1, -10), MakeRun(1, -11), MakeRun(2, -9), MakeRun(3, -8), MakeRun(3, -7)}, 2,
                      "fewer than two runs at K = 2"},
        // All runs agree, but the slope does not change: 0 / 0.
        UndefinedCase{"AgreeingRunsOnAStraightLine", {MakeRun(1, -10), MakeRun(1, -11), MakeRun(2, -9, "a"), MakeRun(2, -9, "b"),
                                                      MakeRun(3, -8), MakeRun(3, -7)},
                      2, "all runs agree and the slope does not change at K = 2"},
        // Failed runs do not count: one completed run is left.
        UndefinedCase{"FailedRunsLeftOut",
                      {MakeRun(1, -10), MakeRun(1, -11), MakeRun(2, -9), MakeRun(2, 0, "K2_R2", RunStatus::Failed),
                       MakeRun(2, 0, "K2_R3", RunStatus::Unreadable), MakeRun(3, -8), MakeRun(3, -7)},
                      2, "fewer than two runs at K = 2"},
        UndefinedCase{"NeighbourNotFinite", {MakeRun(1, -kInf), MakeRun(1, -11), MakeRun(2, -9), MakeRun(2, -8), MakeRun(3, -8), MakeRun(3, -7)},
                      2, "a log-likelihood that is not finite"},
        UndefinedCase{"NotANumber", {MakeRun(1, -10), MakeRun(1, -11), MakeRun(2, std::nan("")), MakeRun(2, -8), MakeRun(3, -8), MakeRun(3, -7)},
                      2, "a log-likelihood that is not finite"}),
    [](const testing::TestParamInfo<UndefinedCase> &info) { return std::string(info.param.Name); });

// Where every run of a K finds the same average log-likelihood (or one
// that differs only by rounding) delta K is infinite, with the reason; a
// spread just above rounding gives a finite, large value.
TEST(DeltaK, InfiniteWhereAllRunsAgree)
{
    const double m = -2.0696e8;
    for (const double spread : {0.0, 1e-3, 1.0}) {
        SCOPED_TRACE("spread " + std::to_string(spread));
        const std::vector<RunInfo> runs = {MakeRun(2, m - 5e4, "a"), MakeRun(2, m - 6e4, "b"),
                                           MakeRun(3, m, "c"),       MakeRun(3, m + spread, "d"),
                                           MakeRun(3, m - spread, "e"), MakeRun(4, m + 1e3, "f"),
                                           MakeRun(4, m + 2e3, "g")};
        // The summary must outlive the row: Row returns a reference into it.
        const std::vector<KSummary> summary = study::SummariseByK(runs);
        const KSummary &row = Row(summary, 3);
        ASSERT_TRUE(row.DeltaK);
        ASSERT_TRUE(row.SecondOrderChange);
        EXPECT_NEAR(*row.SecondOrderChange, 5.35e4, 1e-3);
        // 1e-3 around 2e8 is below 1e-10 of it: rounding.
        if (spread < 1.0) {
            EXPECT_TRUE(std::isinf(*row.DeltaK));
            EXPECT_EQ(row.DeltaKNote, "all runs agree");
        } else {
            EXPECT_NEAR(*row.DeltaK, 5.35e4, 1e-3);
            EXPECT_EQ(row.DeltaKNote, "");
        }
    }
}

// AIC from each run's final log-likelihood and parameters, the
// cross-validation error over the runs that have one.
TEST(Summary, AicAndCrossValidationError)
{
    std::vector<RunInfo> runs = {MakeRun(2, -90, "a"), MakeRun(2, -85, "b"), MakeRun(2, -80, "c")};
    runs[0].FinalLogLikelihood = -90;
    runs[0].Parameters = 5;
    runs[1].FinalLogLikelihood = -84;
    runs[1].Parameters = 5;
    runs[0].CvError = 2.0;
    runs[1].CvError = 2.5;
    const std::vector<KSummary> table = study::SummariseByK(runs);
    ASSERT_TRUE(table[0].MeanAic);
    EXPECT_DOUBLE_EQ(*table[0].MeanAic, (190.0 + 178.0) / 2);
    EXPECT_EQ(table[0].CvRuns, 2);
    EXPECT_DOUBLE_EQ(*table[0].MeanCvError, 2.25);
    EXPECT_NEAR(*table[0].SdCvError, std::sqrt(0.125), 1e-15);
    runs[1].CvError.reset();
    const KSummary one = study::SummariseByK(runs)[0];
    EXPECT_EQ(one.CvRuns, 1);
    EXPECT_FALSE(one.SdCvError);
}

TEST(Summary, CountsFailedRunsAndPicksTheBestRun)
{
    std::vector<RunInfo> runs = {
        MakeRun(2, -90, "K2_R1"), MakeRun(2, -85, "K2_R2"), MakeRun(2, -85, "K2_R0"),
        MakeRun(2, 0, "K2_R4", RunStatus::Failed), MakeRun(2, 0, "K2_R5", RunStatus::Unfinished),
        MakeRun(2, 0, "K2_R6", RunStatus::NotStarted),
        MakeRun(3, 0, "K3_R1", RunStatus::Failed), // no completed run at K = 3: no row
    };
    runs[0].Bic = 200;
    runs[1].Bic = 190;
    const std::vector<KSummary> table = study::SummariseByK(runs);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Runs, 3);
    EXPECT_EQ(table[0].Failed, 2); // a run not started has not failed
    EXPECT_EQ(table[0].BestRun, "K2_R0"); // a tie goes to the first name
    EXPECT_DOUBLE_EQ(table[0].BestAverageLogLikelihood, -85);
    ASSERT_TRUE(table[0].MeanBic);
    EXPECT_DOUBLE_EQ(*table[0].MeanBic, 195); // over the runs that have one
}

TEST(Summary, NoRunsNoRows)
{
    EXPECT_TRUE(study::SummariseByK({}).empty());
}

TEST(Moments, MeanAndSampleSd)
{
    EXPECT_DOUBLE_EQ(study::Mean({1, 2, 3, 4}), 2.5);
    EXPECT_DOUBLE_EQ(study::SampleSd({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7));
    EXPECT_TRUE(std::isnan(study::SampleSd({1})));
    EXPECT_TRUE(std::isnan(study::Mean({})));
}

} // namespace
