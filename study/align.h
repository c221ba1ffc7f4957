#pragma once
// Aligning the cluster labels of runs. A cluster's number in a run is
// arbitrary: cluster 3 of one replicate is cluster 1 of the next. Here the
// columns of every run's membership matrix are reordered so that the same
// cluster has the same number (and so the same colour in a plot) in every
// run of a K and, as K grows, from one K to the next.
//
// Within one K, runs are compared by the similarity
//     S(Q1, Q2) = 1 - ||Q1 - Q2 P||_F / sqrt(2 N)
// over the column permutations P (1 = equal; 0 = as far apart as two
// membership matrices can be, every individual wholly in different
// clusters). The best P is an exact optimum of the K x K assignment problem
// on the squared distances between columns.
//
// Runs group into modes. Runs are taken in decreasing average
// log-likelihood (ties: input order). The first opens mode 1 and is its best
// run. Each later run is aligned to the best run of every mode so far; it
// joins the mode whose best run it matches most closely if that S is at least
// the threshold (ties: the earlier mode), and otherwise opens a new mode with
// itself as best run. A mode's consensus is the mean of its members'
// matrices aligned to its best run; its mean similarity is the mean S over
// all pairs of members as so aligned (NaN for a mode of one run, which has no
// pair to compare). Modes are
// listed by size, largest first (ties: the mode whose best run has the higher
// average log-likelihood); the first is the major mode.
//
// Colours: the reference run is the run with the highest average
// log-likelihood (the best run of the first mode opened). Each mode's best
// run is aligned to it, and each member of a mode goes through its best run,
// so members of one mode agree with one another. Across K, the major-mode
// consensus of each K is aligned to that of the K before it (the next
// smaller K present): its K - 1 clusters are assigned to K clusters,
// minimising the same Frobenius distance over the matched columns; matched
// clusters keep the earlier K's numbers and the cluster left over takes the
// next number. Every run and consensus of the K is reordered the same way.

#include <string>
#include <vector>

#include "study/membership.h"

namespace study {

inline constexpr double kDefaultModeThreshold = 0.97;

// S(a, b) with the columns as they stand (same shape). 1 when N = 0.
double Similarity(const MembershipMatrix &a, const MembershipMatrix &b);

// Squared Euclidean distances between the columns of reference and those of
// other (same n): a reference.K x other.K row-major matrix.
std::vector<double> ColumnDistances(const MembershipMatrix &reference, const MembershipMatrix &other);

struct ColumnMatch {
    // Column j of the aligned matrix is column Order[j] of other (see
    // PermuteColumns); Order holds every column of other.
    std::vector<int> Order;
    // S between reference and the aligned matrix over reference's columns.
    double Similarity = 1.0;
};

// Reorders other's columns to best match reference (same n, reference.K <=
// other.K): the first reference.K columns minimise the Frobenius distance to
// reference exactly; columns of other left over follow in their own order.
ColumnMatch MatchColumns(const MembershipMatrix &reference, const MembershipMatrix &other);

// One run of a K as read: its name for people, its average log-likelihood
// (NaN when unknown: it then ranks last) and its matrix as the engine wrote it.
struct RunMembership {
    std::string Name;
    double AverageLogLikelihood = 0.0;
    MembershipMatrix Q;
};

struct AlignedRun {
    std::vector<int> Order;   // the run's columns in aligned order (PermuteColumns)
    int ModeIndex = 0;        // index into KAlignment::Modes
    double Similarity = 1.0;  // S to its mode's best run, aligned
};

struct Mode {
    std::vector<int> Runs;        // members (indices of the input runs), best run first
    double MeanSimilarity = 1.0;  // mean S over the pairs of members; NaN for a mode of one run
    MembershipMatrix Consensus;   // mean of the members' aligned matrices

    int BestRun() const { return Runs.front(); }
};

struct KAlignment {
    int K = 0;
    int Reference = 0;             // input index of the run with the highest average log-likelihood
    std::vector<AlignedRun> Runs;  // in input order
    std::vector<Mode> Modes;       // major mode first
    // How the across-K step reordered the reference's colours: aligned
    // column j is reference colour FromPreviousK[j] (identity for the first K).
    std::vector<int> FromPreviousK;
    // S of the major-mode consensus to the previous K's over the previous K's
    // columns (1 for the first K).
    double SimilarityToPreviousK = 1.0;
    // The mean S over every pair of runs, each pair at its own best
    // permutation, whatever their modes; NaN for a K of one run.
    double MeanSimilarityAllRuns = 1.0;
};

// Aligns the runs of one K to one another and groups them into modes.
// runs: not empty, every matrix of one shape; threshold in [0, 1].
KAlignment AlignWithinK(const std::vector<RunMembership> &runs, double threshold);

// Renumbers every run and consensus of current so that its major mode
// matches previous's major mode (previous.K < current.K, same N): the step
// from one K to the next larger one.
void AlignToPreviousK(const KAlignment &previous, KAlignment &current);

// AlignToPreviousK from each K to the next. alignments: ascending K,
// distinct, every matrix with the same N.
void AlignAcrossK(std::vector<KAlignment> &alignments);

// The checks AlignStudy makes on the runs of one K: not empty, one number
// of clusters, n individuals in every matrix (n < 0: as many as the first
// run has). False with a message naming the odd run otherwise.
bool CheckRunsOfK(const std::vector<RunMembership> &runs, int n, std::string *error);

// The whole alignment of a study: runsByK holds the runs of each K (any
// order of the Ks); the result is in ascending K. Checks the input first and
// returns false with a message naming the odd run when a K has no run, the
// runs of a K differ in their number of clusters, the matrices differ in
// their number of individuals, a K appears twice, or the threshold is outside
// [0, 1].
bool AlignStudy(const std::vector<std::vector<RunMembership>> &runsByK, double threshold,
                std::vector<KAlignment> &alignments, std::string *error);

} // namespace study
