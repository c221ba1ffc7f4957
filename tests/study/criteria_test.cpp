#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "study/align.h"
#include "study/criteria.h"
#include "study/statistics.h"

namespace {

using study::GroupEstimates;
using study::KSummary;
using study::MembershipMatrix;

MembershipMatrix Matrix(const std::vector<std::vector<double>> &rows)
{
    MembershipMatrix q;
    q.N = static_cast<int>(rows.size());
    q.K = static_cast<int>(rows.front().size());
    for (const auto &row : rows)
        q.Values.insert(q.Values.end(), row.begin(), row.end());
    return q;
}

// Three groups: A = individuals 0-2, B = 3-4, C = 5; individual 6 is in none.
const std::vector<int> kGroupOf = {0, 0, 0, 1, 1, 2, -1};

// By hand, threshold 0.5. Group means and medians of the first run:
//   A: means (0.4, 0.6, 0), medians (0.6, 0.4, 0)
//   B: means = medians (0.1, 0.1, 0.8)
//   C: (0.2, 0.7, 0.1)
// By means clusters 2 (A, C) and 3 (B) are held: 2. By medians cluster 1
// (A's median 0.6) as well: 3. Individual 6, wholly in cluster 1, is in no
// group and changes nothing.
const MembershipMatrix kSplitRun = Matrix({{0.6, 0.4, 0.0},
                                           {0.6, 0.4, 0.0},
                                           {0.0, 1.0, 0.0},
                                           {0.1, 0.1, 0.8},
                                           {0.1, 0.1, 0.8},
                                           {0.2, 0.7, 0.1},
                                           {1.0, 0.0, 0.0}});
// A and C wholly in cluster 1, B in cluster 2: 2 by means and by medians.
const MembershipMatrix kCleanRun = Matrix({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}});

TEST(GroupEstimators, CountTheClustersGroupsBelongTo)
{
    EXPECT_EQ(study::ClustersOfGroups(kSplitRun, kGroupOf, 3, 0.5, false), 2);
    EXPECT_EQ(study::ClustersOfGroups(kSplitRun, kGroupOf, 3, 0.5, true), 3);
    EXPECT_EQ(study::ClustersOfGroups(kCleanRun, kGroupOf, 3, 0.5, false), 2);
    EXPECT_EQ(study::ClustersOfGroups(kCleanRun, kGroupOf, 3, 0.5, true), 2);
    // Above the threshold, not at it: at 0.6 A's median and mean no longer count.
    EXPECT_EQ(study::ClustersOfGroups(kSplitRun, kGroupOf, 3, 0.6, true), 2);
    EXPECT_EQ(study::ClustersOfGroups(kSplitRun, kGroupOf, 3, 0.75, false), 1);
}

// Runs: split, clean, split with its columns in another order (labels do not
// matter). Counts by means 2, 2, 2; by medians 3, 2, 3. So MedMeaK = MaxMeaK
// = 2 but MedMedK = MaxMedK = 3: the medians see that most of A belongs to
// cluster 1, which its mean, pulled down by one individual, hides.
TEST(GroupEstimators, MatchTheHandComputedValues)
{
    const MembershipMatrix permuted = study::PermuteColumns(kSplitRun, {2, 0, 1});
    const GroupEstimates three = study::EstimatesFromGroups({kSplitRun, kCleanRun, permuted}, kGroupOf, 3, 0.5);
    EXPECT_EQ(three.MedMeaK, 2);
    EXPECT_EQ(three.MaxMeaK, 2);
    EXPECT_EQ(three.MedMedK, 3);
    EXPECT_EQ(three.MaxMedK, 3);
    EXPECT_NE(three.MedMedK, three.MedMeaK);

    // Two runs: the median of 2 and 3 is 2.5, the largest 3.
    const GroupEstimates two = study::EstimatesFromGroups({kSplitRun, kCleanRun}, kGroupOf, 3, 0.5);
    EXPECT_EQ(two.MedMedK, 2.5);
    EXPECT_EQ(two.MaxMedK, 3);
    EXPECT_EQ(two.MedMeaK, 2);
}

TEST(InformationCriteria, AicAndIclByHand)
{
    EXPECT_DOUBLE_EQ(study::AkaikeInformationCriterion(-100.0, 7), 214.0);
    // 0.5 ln 0.5 twice for the split individual, nothing for the sure one.
    const MembershipMatrix q = Matrix({{0.5, 0.5}, {1.0, 0.0}});
    EXPECT_NEAR(study::MembershipEntropy(q), std::log(2.0), 1e-15);
    EXPECT_NEAR(study::IntegratedCompletedLikelihood(50.0, std::log(2.0)), 50.0 + 2.0 * std::log(2.0), 1e-12);
    EXPECT_EQ(study::MembershipEntropy(Matrix({{1.0, 0.0}, {0.0, 1.0}})), 0.0);
}

study::RunMembership Membership(int number, double al, const MembershipMatrix &q)
{
    std::string name = "R";  // in steps: GCC 12 warns falsely (-Wrestrict) about "R" + text
    name += std::to_string(number);
    return {name, al, q};
}

// Five runs that each find something else: five modes of one run, no run
// pair within a mode (no similarity, not 1), and a note in words. Five equal
// runs: one mode, similarity 1 everywhere.
TEST(Agreement, SaysWhenRunsDisagree)
{
    const std::vector<MembershipMatrix> different = {
        Matrix({{1, 0}, {1, 0}, {0, 1}, {0, 1}}), Matrix({{1, 0}, {0, 1}, {1, 0}, {0, 1}}),
        Matrix({{1, 0}, {0, 1}, {0, 1}, {1, 0}}), Matrix({{1, 0}, {1, 0}, {1, 0}, {0, 1}}),
        Matrix({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}})};
    std::vector<study::RunMembership> runs;
    for (std::size_t r = 0; r < different.size(); ++r)
        runs.push_back(Membership(static_cast<int>(r) + 1, -10.0 - static_cast<double>(r), different[r]));
    const study::KAlignment apart = study::AlignWithinK(runs, 0.97);
    ASSERT_EQ(apart.Modes.size(), 5u);
    EXPECT_TRUE(std::isnan(apart.Modes.front().MeanSimilarity)) << "a mode of one run has no similarity";
    const study::KAgreement a = study::AgreementOf(apart);
    EXPECT_EQ(a.Runs, 5);
    EXPECT_EQ(a.Modes, 5);
    EXPECT_EQ(a.MajorModeRuns, 1);
    EXPECT_FALSE(a.MajorModeSimilarity);
    ASSERT_TRUE(a.MeanSimilarity);
    EXPECT_LT(*a.MeanSimilarity, 0.9);
    EXPECT_TRUE(study::RunsDisagree(a));
    EXPECT_EQ(a.Note.rfind("runs disagree: the major mode holds 1 of 5 runs (5 modes; mean similarity of all runs ", 0),
              0u)
        << a.Note;

    // The mean over all pairs is that of the pairs at their best permutation.
    double sum = 0.0;
    for (std::size_t x = 0; x < different.size(); ++x)
        for (std::size_t y = x + 1; y < different.size(); ++y)
            sum += study::MatchColumns(different[x], different[y]).Similarity;
    EXPECT_NEAR(*a.MeanSimilarity, sum / 10.0, 1e-12);

    std::vector<study::RunMembership> same;
    for (int r = 0; r < 5; ++r)
        same.push_back(Membership(r + 1, -10.0, study::PermuteColumns(different[0], {r % 2, 1 - r % 2})));
    const study::KAgreement b = study::AgreementOf(study::AlignWithinK(same, 0.97));
    EXPECT_EQ(b.Modes, 1);
    EXPECT_EQ(b.MajorModeRuns, 5);
    EXPECT_EQ(*b.MajorModeSimilarity, 1.0);
    EXPECT_EQ(*b.MeanSimilarity, 1.0);
    EXPECT_EQ(b.Note, "");

    // One run: nothing to compare.
    const study::KAgreement c = study::AgreementOf(study::AlignWithinK({runs.front()}, 0.97));
    EXPECT_EQ(c.Modes, 1);
    EXPECT_FALSE(c.MeanSimilarity);
    EXPECT_FALSE(c.MajorModeSimilarity);
    EXPECT_FALSE(study::RunsDisagree(c));
}

KSummary Row(int K)
{
    KSummary row;
    row.K = K;
    return row;
}

// Each criterion's pick, from a table where they disagree.
TEST(PickK, EachCriterionByItsRule)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<KSummary> table = {Row(1), Row(2), Row(3), Row(4), Row(5)};
    table[1].DeltaK = 40.0;
    table[1].SecondOrderChange = 900.0;
    table[2].DeltaK = inf;  // all runs agree
    table[2].SecondOrderChange = 50.0;
    table[3].DeltaK = inf;
    table[3].SecondOrderChange = 80.0;  // the larger change of the two infinite ones
    for (int i = 0; i < 5; ++i) {
        table[i].MeanBic = std::vector<double>{500, 400, 300, 310, 320}[i];
        table[i].MeanAic = std::vector<double>{500, 400, 300, 290, 290}[i];  // a tie: the smaller K
        table[i].MeanCvError = std::vector<double>{3.1, 3.0, 2.9, 2.95, 3.0}[i];
        table[i].Groups = GroupEstimates{static_cast<double>(std::min(i + 1, 3)), 3, 2.5, 3};
    }
    table[2].MeanIcl = 10.0;
    const std::vector<study::KPick> picks = study::PickK(table);
    auto pick = [&](const std::string &name) -> std::optional<double> {
        for (const study::KPick &p : picks)
            if (p.Criterion == name)
                return p.K;
        ADD_FAILURE() << "no pick " << name;
        return std::nullopt;
    };
    EXPECT_EQ(pick("delta_k"), 4.0);
    EXPECT_EQ(pick("bic"), 3.0);
    EXPECT_EQ(pick("aic"), 4.0);
    EXPECT_EQ(pick("icl"), 3.0);
    EXPECT_EQ(pick("cv_error"), 3.0);
    EXPECT_EQ(pick("medmeak"), 3.0);
    EXPECT_EQ(pick("maxmeak"), 3.0);
    EXPECT_EQ(pick("medmedk"), 2.5);
    EXPECT_EQ(study::PickedBy(picks, 3), "bic,icl,cv_error,medmeak,maxmeak,maxmedk");
    EXPECT_EQ(study::PickedBy(picks, 4), "delta_k,aic");
    EXPECT_EQ(study::PickedBy(picks, 1), "");

    // Nothing to go by: no picks.
    for (const study::KPick &p : study::PickK({Row(1), Row(2)}))
        EXPECT_FALSE(p.K) << p.Criterion;
}

} // namespace
