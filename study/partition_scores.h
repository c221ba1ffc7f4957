#pragma once
// The fit of every run of a folder, and of membership files other programs
// wrote, on one scale: the mixture log-likelihood of the hard partition
// (PartitionLogLikelihood of the engine's formats library), computed from
// the data and the memberships alone. Average log-likelihoods depend on the
// settings a fit ran with (a pseudo-count changes them); this does not.

#include <limits>
#include <string>
#include <vector>

namespace study {

struct PartitionScore {
    std::string Name;   // the run's name (K3_R2), or the Q file's name
    std::string Source; // the run's folder, or the Q file's path
    int K = 0;
    double AverageLogLikelihood = std::numeric_limits<double>::quiet_NaN(); // runs only
    double PartitionLogLikelihood = std::numeric_limits<double>::quiet_NaN();
};

struct FolderScores {
    std::vector<PartitionScore> Scores; // the runs by K, then name; the Q files after them, as given
    std::string LeftOut;                // runs that do not count, one line each, as the summary lists them
    std::string Error;                  // why nothing was scored
};

// Scores every completed run of dir (a folder that kelmara-study summary
// reads) from its TR.txt, and every Q file of qFiles (N lines of K
// memberships, in the data file's order) against the same data: the data
// file and layout of the folder's runs, read once. Runs of different data
// or settings are refused as the summary refuses them, and so is a data file
// whose size is no longer the one its run recorded.
FolderScores ScoreFolder(const std::string &dir, const std::vector<std::string> &qFiles);

// Tab-separated with a header row: run, K, partition_log_likelihood,
// average_log_likelihood (empty for Q files), source. Numbers with ten
// significant digits, as in the summary.
std::string FormatScoreTable(const std::vector<PartitionScore> &scores);

} // namespace study
