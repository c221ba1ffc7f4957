#pragma once
// What a bar plot of a study shows, read once for kelmara-study plot and the
// shell's Bar Plot window: the completed runs, aligned within each K and
// across the Ks so that a cluster keeps its colour, each K's modes with their
// consensus, and the run that tells where the individuals' names and groups
// are read. How the bars are drawn and ordered is the bar plot library's.

#include <set>
#include <string>
#include <vector>

#include "study/align_runs.h"
#include "study/run_set.h"

namespace study {

// One mode of a K as the plot shows it.
struct BarPlotMode {
    int Runs = 0;                  // the runs in the mode
    double MeanSimilarity = 1.0;   // NaN for a mode of one run
    std::string BestRun;           // the best run's name within its K: R<r>
    std::string BestRunFolder;     // and its folder
    MembershipMatrix Consensus;
};

struct BarPlotK {
    int K = 0;
    int Runs = 0;                  // the K's aligned runs
    std::vector<BarPlotMode> Modes; // the major mode first
    std::string Agreement;          // how far the runs agree, in words (AgreementText)
};

struct BarPlotStudy {
    std::vector<OddRun> Odd;        // runs of other data or settings: not plotted while there are any
    std::vector<AlignInput> Inputs; // the completed runs, numbered
    std::vector<BarPlotK> Ks;       // once aligned: increasing K

    // The Ks that have a completed run.
    std::set<int> CompletedKs() const;
};

// The completed runs of a set, not yet aligned, and the runs that differ
// from most in their data or settings other than K.
BarPlotStudy ReadBarPlotStudy(const RunSet &set);

// Aligns the runs K by K in increasing K, every K up to largestK (0: every
// K), shown or not, so that the colours follow the same chain from K to K as
// the align command's files. False with a message when the runs cannot be
// aligned (AlignRunsByK).
bool AlignBarPlotStudy(BarPlotStudy &study, double threshold, int largestK, std::string *error);

// The first completed run of the given Ks (of every K when empty): the runs
// of a study read the same data, so its folder and record tell where the
// names and groups of the individuals are. Null when there is none.
const RunInfo *LabelRun(const std::vector<RunInfo> &runs, const std::set<int> &ks = {});

} // namespace study
