/*
 * Computes the figures for choosing K and lets each criterion make its pick. The functions share
 * no state: AgreementOf condenses the alignment of one K's runs, EstimatesFromGroups calls
 * ClustersOfGroups on each run and reduces the counts to four numbers, and PickK reads the
 * finished table. PickedBy then goes the other way, from the picks to the names of the criteria
 * that chose a given K. PickK relies on a table in ascending K, because on a tie the row met first
 * stays.
 */
#include "study/criteria.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "study/text_numbers.h"

namespace study {

// A log-likelihood of -100 with 5 parameters gives 200 + 10 = 210.
double AkaikeInformationCriterion(double logLikelihood, long long parameters)
{
    return -2.0 * logLikelihood + 2.0 * static_cast<double>(parameters);
}

double MembershipEntropy(const MembershipMatrix &q)
{
    double entropy = 0.0;
    // Zero has to be skipped: log(0) is minus infinity, and 0 times that is NaN, which would spoil
    // the whole sum. An individual split 0.5 and 0.5 adds about 0.693.
    for (const double t : q.Values)
        if (t > 0.0)
            entropy -= t * std::log(t);
    return entropy;
}

double IntegratedCompletedLikelihood(double bic, double entropy)
{
    return bic + 2.0 * entropy;
}

// Doubling keeps the test in whole numbers: 2 of 5 runs disagree (4 < 5), 2 of 4 do not (4 < 4 is
// false). A single run has nothing to disagree with.
bool RunsDisagree(const KAgreement &agreement)
{
    return agreement.Runs >= 2 && 2 * agreement.MajorModeRuns < agreement.Runs;
}

KAgreement AgreementOf(const KAlignment &alignment)
{
    KAgreement agreement;
    agreement.Runs = static_cast<int>(alignment.Runs.size());
    agreement.Modes = static_cast<int>(alignment.Modes.size());
    if (!alignment.Modes.empty()) {
        // The first mode is taken as the major one, so the alignment must list it first.
        const Mode &major = alignment.Modes.front();
        agreement.MajorModeRuns = static_cast<int>(major.Runs.size());
        if (major.Runs.size() >= 2)
            agreement.MajorModeSimilarity = major.MeanSimilarity;
    }
    if (agreement.Runs >= 2)
        agreement.MeanSimilarity = alignment.MeanSimilarityAllRuns;
    // The note can dereference MeanSimilarity because RunsDisagree holds only from two runs on,
    // the same condition under which it was assigned just above.
    if (RunsDisagree(agreement)) {
        agreement.Note = "runs disagree: the major mode holds " + std::to_string(agreement.MajorModeRuns) + " of " +
                         std::to_string(agreement.Runs) + " runs (" + std::to_string(agreement.Modes) +
                         " modes; mean similarity of all runs " + FormatNumber(*agreement.MeanSimilarity) + ")";
    }
    return agreement;
}

// Takes a copy because it sorts. With no values n / 2 - 1 would wrap round, so both callers rule
// that out first. The values 9, 1, 4, 2 give (2 + 4) / 2 = 3.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int ClustersOfGroups(const MembershipMatrix &q, const std::vector<int> &groupOf, int groups, double threshold,
                     bool median)
{
    // A negative group count becomes zero instead of a huge size. Individuals beyond the end of
    // groupOf, or with a group out of range, enter no list and so have no influence.
    std::vector<std::vector<int>> members(static_cast<std::size_t>(std::max(groups, 0)));
    for (int i = 0; i < q.N && i < static_cast<int>(groupOf.size()); ++i)
        if (groupOf[i] >= 0 && groupOf[i] < groups)
            members[groupOf[i]].push_back(i);
    int clusters = 0;
    for (int k = 0; k < q.K; ++k) {
        bool held = false;
        for (const std::vector<int> &group : members) {
            if (group.empty())
                continue;
            std::vector<double> values;
            values.reserve(group.size());
            for (const int i : group)
                values.push_back(q.At(i, k));
            double centre = 0.0;
            // The two centres can differ: memberships of 0.6, 0.6 and 0 have the mean 0.4 but the
            // median 0.6, so at a threshold of 0.5 only the median places the group in this
            // cluster.
            if (median) {
                centre = Median(std::move(values));
            } else {
                for (const double v : values)
                    centre += v;
                centre /= static_cast<double>(group.size());
            }
            // Strictly above, so a centre equal to the threshold does not count. One group is
            // enough, and a cluster that several groups share is still counted once.
            if (centre > threshold) {
                held = true;
                break;
            }
        }
        clusters += held ? 1 : 0;
    }
    return clusters;
}

GroupEstimates EstimatesFromGroups(const std::vector<MembershipMatrix> &runs, const std::vector<int> &groupOf,
                                   int groups, double threshold)
{
    GroupEstimates estimates;
    if (runs.empty())
        return estimates;
    std::vector<double> byMean, byMedian;
    for (const MembershipMatrix &q : runs) {
        byMean.push_back(ClustersOfGroups(q, groupOf, groups, threshold, false));
        byMedian.push_back(ClustersOfGroups(q, groupOf, groups, threshold, true));
    }
    // The maxima come first because the vectors are moved into Median afterwards and must not be
    // read again.
    estimates.MaxMeaK = *std::max_element(byMean.begin(), byMean.end());
    estimates.MaxMedK = *std::max_element(byMedian.begin(), byMedian.end());
    estimates.MedMeaK = Median(std::move(byMean));
    estimates.MedMedK = Median(std::move(byMedian));
    return estimates;
}

namespace {

// The K of the row with the smallest value (the smaller K on a tie); none
// without values.
std::optional<double> SmallestAt(const std::vector<KSummary> &table,
                                 std::optional<double> (*value)(const KSummary &))
{
    std::optional<double> best, at;
    for (const KSummary &row : table) {
        const std::optional<double> v = value(row);
        if (!v || std::isnan(*v))
            continue;
        // Strictly smaller, so a later row with an equal value does not replace the earlier one.
        if (!best || *v < *best) {
            best = v;
            at = row.K;
        }
    }
    return at;
}

} // namespace

std::vector<KPick> PickK(const std::vector<KSummary> &table)
{
    std::vector<KPick> picks;

    // Delta K: the largest, an infinite one above every finite one and
    // infinite ones ordered by their second-order change.
    KPick delta{"delta_k", std::nullopt, "largest delta K"};
    const KSummary *bestDelta = nullptr;
    for (const KSummary &row : table) {
        // A NaN must not become the first best, since no later value compares greater than it.
        if (!row.DeltaK || std::isnan(*row.DeltaK))
            continue;
        // Two infinite values are not greater than each other, so the second-order change decides:
        // 40 beats 25, and a missing change counts as 0.
        if (!bestDelta || *row.DeltaK > *bestDelta->DeltaK ||
            (std::isinf(*row.DeltaK) && std::isinf(*bestDelta->DeltaK) &&
             row.SecondOrderChange.value_or(0) > bestDelta->SecondOrderChange.value_or(0)))
            bestDelta = &row;
    }
    if (bestDelta)
        delta.K = bestDelta->K;
    picks.push_back(delta);

    picks.push_back({"bic", SmallestAt(table, [](const KSummary &r) { return r.MeanBic; }), "smallest mean BIC"});
    picks.push_back({"aic", SmallestAt(table, [](const KSummary &r) { return r.MeanAic; }), "smallest mean AIC"});
    picks.push_back({"icl", SmallestAt(table, [](const KSummary &r) { return r.MeanIcl; }), "smallest mean ICL"});
    picks.push_back({"cv_error", SmallestAt(table, [](const KSummary &r) { return r.MeanCvError; }),
                     "smallest mean cross-validation error"});

    // Puechmaille's estimators: each the largest value it reaches over K.
    const struct {
        const char *name;
        double GroupEstimates::*field;
    } estimators[] = {{"medmeak", &GroupEstimates::MedMeaK},
                      {"maxmeak", &GroupEstimates::MaxMeaK},
                      {"medmedk", &GroupEstimates::MedMedK},
                      {"maxmedk", &GroupEstimates::MaxMedK}};
    // The pick is the estimator's own value, not the K of the row it stands in: with 2 in the row
    // for K = 2 and 3.5 in the row for K = 5, it is 3.5.
    for (const auto &estimator : estimators) {
        KPick pick{estimator.name, std::nullopt, "largest value over K"};
        for (const KSummary &row : table)
            if (row.Groups && (!pick.K || (*row.Groups).*estimator.field > *pick.K))
                pick.K = (*row.Groups).*estimator.field;
        picks.push_back(pick);
    }
    return picks;
}

// The comparison is exact, so a pick of 3.5 is credited to neither 3 nor 4.
std::string PickedBy(const std::vector<KPick> &picks, int K)
{
    std::string names;
    for (const KPick &pick : picks)
        if (pick.K && *pick.K == static_cast<double>(K))
            names += (names.empty() ? "" : ",") + pick.Criterion;
    return names;
}

} // namespace study
