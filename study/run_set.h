#pragma once
// A folder of runs: a sweep's folder (with its plan.tsv), a shell project's
// folder (<name>_RUN_000001, ...) or any folder whose sub-folders hold runs.

#include <string>
#include <vector>

#include "study/plan.h"
#include "study/run_folder.h"
#include "study/statistics.h"

namespace study {

struct RunSet {
    std::string Dir;
    bool HasPlan = false;
    Plan SweepPlan;              // when HasPlan
    std::vector<RunInfo> Runs;   // by K, then replicate, then name
    std::string Problem;         // set when the folder itself cannot be read
};

// Reads every run of the folder. With a readable plan.tsv the plan's rows are
// the runs (a row without its folder is not started, a folder without its
// record unfinished); otherwise every sub-folder that holds result files or is
// named like a run folder is one. A shell project's .kpj names the data file.
RunSet ReadRunSet(const std::string &dir);

// A completed run whose data or settings (other than K) differ from those of
// most runs.
struct OddRun {
    std::string Name;
    struct Difference {
        std::string Key;
        std::string Value;
        std::string Usual;
    };
    std::vector<Difference> Differences;
};
std::vector<OddRun> FindOddRuns(const std::vector<RunInfo> &runs);

// One line per odd run: "K3_R2: I = 500 (the others: 1000)".
std::string DescribeOddRuns(const std::vector<OddRun> &odd);

// One line per run that does not count: "K3_R2: failed: engine exited with
// code 1 (see engine.log)". Empty when every run counts.
std::string DescribeRunProblems(const RunSet &set);

// Reading, checking and summarising a folder in one step, as the console
// program and the shell do it.
struct StudySummary {
    RunSet Set;
    std::vector<OddRun> Odd;     // when not empty the summary is refused
    std::vector<KSummary> Table;
    std::string Error;           // why there is no table: unreadable folder, no runs, odd runs
};
StudySummary SummariseFolder(const std::string &dir);

// The table as TSV with a header row: K, runs, failed, mean_al, sd_al,
// mean_bic, best_run, best_al, delta_k, delta_k_note, mean_aic, mean_icl,
// cv_runs, mean_cv_error, sd_cv_error, modes, major_mode_runs,
// similarity_all_runs, similarity_major_mode, agreement_note, medmeak,
// maxmeak, medmedk, maxmedk, picked_by (the criteria that pick the row's K,
// PickK). Undefined values are empty fields.
std::string FormatSummaryTable(const std::vector<KSummary> &table);

} // namespace study
