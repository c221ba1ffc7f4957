#pragma once
// The whole summary of a folder of runs: the statistics per K of
// SummariseFolder, and what needs the runs' memberships besides: the
// agreement between the runs of each K, ICL, and Puechmaille's estimators
// when groups are given. The memberships are read one K at a time, as
// `align` reads them.

#include <string>

#include "study/align.h"
#include "study/run_set.h"
#include "study/sample_labels.h"

namespace study {

struct SummaryOptions {
    double ModeThreshold = kDefaultModeThreshold;  // similarity at which runs form one mode
    // The groups of Puechmaille's estimators: an extra column of the data
    // file or a groups file (LabelOptions::groupColumn, groupFile); none by
    // default.
    LabelOptions Labels;
    double GroupThreshold = 0.5;  // a group belongs to a cluster above this mean (median) membership
};

// The groups are asked for.
bool WantsGroups(const SummaryOptions &options);

// SummariseFolder, then the comparisons of the runs. When the memberships
// cannot be read (a TR.txt gone since), the table keeps its other columns
// and ComparisonProblem says why; when the groups cannot be read, Error says
// so and there is no table (the user asked for them).
struct StudyReport {
    StudySummary Summary;
    std::string ComparisonProblem;
    std::vector<std::string> UnassignedSamples;  // samples a groups file does not list
};
StudyReport SummariseStudy(const std::string &dir, const SummaryOptions &options = {});

// The comparisons alone, into a summary that has its table.
bool CompareRuns(StudySummary &summary, const SummaryOptions &options, std::vector<std::string> *unassigned,
                 std::string *error);

} // namespace study
