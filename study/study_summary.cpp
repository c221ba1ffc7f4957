/*
 * Completes the table per K with the figures that need the runs' membership matrices.
 * SummariseStudy gets the basic table from SummariseFolder and hands a copy to CompareRuns, which
 * reads the groups if they are asked for and lets AlignRunsByK call back with the aligned runs of
 * a K; the callback fills that K's row. A failed comparison costs the whole table when groups were
 * asked for, and otherwise just the extra columns.
 */
#include "study/study_summary.h"

#include <map>

#include "study/align_runs.h"
#include "study/criteria.h"

namespace study {

bool WantsGroups(const SummaryOptions &options)
{
    return options.Labels.groupColumn > 0 || !options.Labels.groupFile.empty();
}

namespace {

// Each individual's group as an index (in the order the groups first
// appear); individuals a groups file does not list are in none.
struct GroupIndex {
    // One entry per individual, in the order of the labels; -1 stands for no group.
    std::vector<int> of;
    int count = 0;
};

GroupIndex IndexGroups(const IndividualLabels &labels)
{
    GroupIndex index;
    std::map<std::string, int> numbers;
    for (const std::string &group : labels.groups) {
        // The word means "no group" only when some samples were left unassigned; otherwise a group
        // that happens to bear this name is counted like the others.
        if (!labels.unassigned.empty() && group == "unassigned") {
            index.of.push_back(-1);
            continue;
        }
        // emplace keeps the number a known group already has: labels A, B, A become 0, 1, 0 with a
        // count of 2.
        const auto [at, added] = numbers.emplace(group, index.count);
        if (added)
            ++index.count;
        index.of.push_back(at->second);
    }
    return index;
}

} // namespace

bool CompareRuns(StudySummary &summary, const SummaryOptions &options, std::vector<std::string> *unassigned,
                 std::string *error)
{
    const std::vector<AlignInput> inputs = AlignInputsFromRunSet(summary.Set);
    if (inputs.empty())
        return true;
    // The pointers lead into summary.Set.Runs, which must not be resized while the comparison goes
    // on. The table may change, as it is held apart.
    std::map<std::string, const RunInfo *> byFolder;
    for (const RunInfo &run : summary.Set.Runs)
        byFolder[run.Folder] = &run;

    GroupIndex groups;
    if (WantsGroups(options)) {
        // The labels are read once, through the first run's data file and record, and serve every
        // K; the size check in the callback catches runs with another number of individuals.
        const RunInfo &first = *byFolder.at(inputs.front().Folder);
        IndividualLabels labels;
        if (!ReadIndividualLabels(first.Folder, first.DataFile, first.Record, options.Labels, labels, error))
            return false;
        groups = IndexGroups(labels);
        if (unassigned)
            *unassigned = labels.unassigned;
    }

    const auto compare = [&](const AlignedK &aligned, std::string *compareError) {
        KSummary *row = nullptr;
        for (KSummary &candidate : summary.Table)
            if (candidate.K == aligned.Alignment.K)
                row = &candidate;
        // A K without a row has nowhere to put its figures, which is not an error.
        if (!row)
            return true;
        row->Agreement = AgreementOf(aligned.Alignment);
        std::vector<double> icl;
        std::vector<MembershipMatrix> matrices;
        for (std::size_t r = 0; r < aligned.Runs.size(); ++r) {
            const RunInfo &run = *byFolder.at(aligned.Inputs[r].Folder);
            if (run.Bic)
                icl.push_back(IntegratedCompletedLikelihood(*run.Bic, MembershipEntropy(aligned.Runs[r].Q)));
            matrices.push_back(aligned.Runs[r].Q);
        }
        if (!icl.empty())
            row->MeanIcl = Mean(icl);
        if (WantsGroups(options)) {
            // Must come before the estimators, which get the groups matched to the matrix rows by
            // position alone.
            if (static_cast<std::size_t>(matrices.front().N) != groups.of.size()) {
                *compareError = "the groups name " + std::to_string(groups.of.size()) +
                                " individuals, but the runs at K = " + std::to_string(row->K) + " have " +
                                std::to_string(matrices.front().N);
                return false;
            }
            row->Groups = EstimatesFromGroups(matrices, groups.of, groups.count, options.GroupThreshold);
        }
        return true;
    };
    return AlignRunsByK(inputs, options.ModeThreshold, compare, error);
}

StudyReport SummariseStudy(const std::string &dir, const SummaryOptions &options)
{
    StudyReport report;
    report.Summary = SummariseFolder(dir);
    if (!report.Summary.Error.empty())
        return report;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(options.GroupThreshold >= 0.0 && options.GroupThreshold < 1.0)) {
        report.Summary.Error = "the group threshold must be from 0 to below 1";
        report.Summary.Table.clear();
        return report;
    }
    std::string problem;
    // The callback fills the rows one K after another, so a failure at a later K would leave some
    // rows with the new columns and some without. Working on a copy keeps the plain table whole.
    StudySummary compared = report.Summary;
    if (CompareRuns(compared, options, &report.UnassignedSamples, &problem)) {
        report.Summary = std::move(compared);
    } else if (WantsGroups(options)) {
        report.Summary.Error = problem;
        report.Summary.Table.clear();
    } else {
        report.ComparisonProblem = problem;
    }
    return report;
}

} // namespace study
