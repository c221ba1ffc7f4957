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

// How far the runs of one K agree (see criteria.h).
struct KAgreement {
    int Runs = 0;
    int Modes = 0;
    int MajorModeRuns = 0;
    std::optional<double> MeanSimilarity;      // over every pair of runs; none below two runs
    std::optional<double> MajorModeSimilarity; // over the pairs of the major mode; none for a mode of one run
    std::string Note;                          // in words, when the runs disagree much
};

// Puechmaille's estimators at one K (see criteria.h).
struct GroupEstimates {
    double MedMeaK = 0, MaxMeaK = 0, MedMedK = 0, MaxMedK = 0;
};

struct KSummary {
    int K = 0;
    int Runs = 0;                                 // completed runs: those in the statistics
    int Failed = 0;                               // failed, unfinished or unreadable runs at this K
    double MeanAverageLogLikelihood = 0;          // the mean of the runs' average log-likelihoods
    std::optional<double> SdAverageLogLikelihood; // their sample sd; none with fewer than two runs
    std::optional<double> MeanBic;                // over the runs that have a BIC
    std::string BestRun;                          // highest average log-likelihood (the first by name on a tie)
    double BestAverageLogLikelihood = 0;          // the best run's
    // Infinite where all runs agree (their spread is rounding); then the
    // note says so.
    std::optional<double> DeltaK;
    std::string DeltaKNote; // why DeltaK is not defined or infinite; empty otherwise
    // The mean of |m(K+1) - 2 L_r(K) + m(K-1)| over the runs r at K: delta
    // K's numerator, which orders the Ks where delta K is infinite.
    std::optional<double> SecondOrderChange;
    std::optional<double> MeanAic;  // over the runs with a final log-likelihood and parameters
    std::optional<double> MeanIcl;  // over the runs with a BIC whose memberships were read
    int CvRuns = 0;                 // runs with a cross-validation error
    std::optional<double> MeanCvError;
    std::optional<double> SdCvError;  // none below two such runs
    std::optional<KAgreement> Agreement;     // when the runs' memberships were aligned
    std::optional<GroupEstimates> Groups;    // when groups were given
};

// What one criterion says about K (see PickK in criteria.h).
struct KPick {
    std::string Criterion;    // its column: delta_k, bic, aic, icl, cv_error, medmeak, ...
    std::optional<double> K;  // the K picked (an estimator's value may fall between two Ks: 2.5)
    std::string Rule;         // how, for people: "largest delta K", "smallest mean BIC", ...
};

// Below this share of the mean's magnitude the spread of a K's average
// log-likelihoods is rounding: its runs agree.
inline constexpr double kAgreeingSpread = 1e-10;

// One row per K that has a completed run, ascending. Only completed runs
// enter the numbers; the others are counted in Failed (of their K, when
// known).
//
// Delta K at K, from the average log-likelihoods L of the completed runs:
//   delta K = (1/n_K) sum over runs r at K of |m(K+1) - 2 L_r(K) + m(K-1)| / s(K)
// with m the mean over the runs at a K, s(K) the sample standard deviation at
// K and n_K the number of runs at K. It is not defined, and the note says why,
// when K - 1 or K + 1 has no completed run, when K has fewer than two runs, or
// when a value is not finite. Where the runs at K agree (s(K) at most
// kAgreeingSpread x |m(K)|, zero included) it is infinite, the note saying
// "all runs agree"; unless the numerator is 0 as well, which leaves it
// undefined. The mean and sd of the cross-validation errors, and the mean
// AIC, are taken over the runs that have them.
std::vector<KSummary> SummariseByK(const std::vector<RunInfo> &runs);

} // namespace study
