#pragma once
// Statistics of a study: per K the spread of the average log-likelihood, BIC
// and the best run, and Evanno's delta K where it is defined.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "study/run_folder.h"

namespace study {

double Mean(const std::vector<double> &values);
// The sample standard deviation (divisor n - 1); NaN for fewer than two values.
double SampleSd(const std::vector<double> &values);

struct KSummary {
    int K = 0;
    int Runs = 0;                                 // completed runs: those in the statistics
    int Failed = 0;                               // failed, unfinished or unreadable runs at this K
    double MeanAverageLogLikelihood = 0;          // the mean of the runs' average log-likelihoods
    std::optional<double> SdAverageLogLikelihood; // their sample sd; none with fewer than two runs
    std::optional<double> MeanBic;                // over the runs that have a BIC
    std::string BestRun;                          // highest average log-likelihood (the first by name on a tie)
    double BestAverageLogLikelihood = 0;          // the best run's
    std::optional<double> DeltaK;
    std::string DeltaKNote;                       // why DeltaK is not defined; empty when it is
};

// One row per K that has a completed run, ascending. Only completed runs
// enter the numbers; the others are counted in Failed (of their K, when
// known).
//
// Delta K at K, from the average log-likelihoods L of the completed runs:
//   delta K = (1/n_K) sum over runs r at K of |m(K+1) - 2 L_r(K) + m(K-1)| / s(K)
// with m the mean over the runs at a K, s(K) the sample standard deviation at
// K and n_K the number of runs at K. It is not defined, and the note says why,
// when K - 1 or K + 1 has no completed run, when K has fewer than two runs, when
// the runs at K all have the same value (zero spread), or when a value is not
// finite.
std::vector<KSummary> SummariseByK(const std::vector<RunInfo> &runs);

} // namespace study
