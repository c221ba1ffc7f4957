#pragma once
// The EM fit of a K-cluster mixture to recoded genotypes.

#include "clustering/genotype_model.h"
#include "base/random_source.h"

// How the memberships start (the -m letters).
enum class EmStart : char { Random = 'r', Hierarchical = 'c', Dirichlet = 'd' };

// What the first tenth of the iterations does to the memberships (the -a
// letters): nothing, annealing, or a hard draw per individual.
enum class EmVariant : char { Plain = 'c', Annealed = 'a', Stochastic = 's' };

namespace em_numerics {
struct FloatAudit;
}

// Settings of the iterations beyond the specified ones; the defaults give the
// specified fit.
struct EmOptions {
    // Threads the iterations run on; 0 = every core the process may use.
    // Every count gives the same numbers, bit for bit.
    int threads = 1;
    // p > 0: every M-step's frequencies are (c + p) / (sum + J p), J being
    // the alleles at the locus, so that no allele has frequency 0 during the
    // iterations (the final smoothing is unchanged).
    double pseudoCount = 0.0;
    // Tests and benchmarks: records the library calls that may see a
    // subnormal and whether the EM's own arithmetic met one.
    em_numerics::FloatAudit *audit = nullptr;
    // Tests and benchmarks: set to the iterations actually computed. Once an
    // iteration gives the memberships of the one before, bit for bit, every
    // later one would give them again, and those are filled in instead.
    int *iterationsComputed = nullptr;
    // Benchmarks: compute every iteration even after a fixed point, for the
    // cost of one iteration.
    bool computeSettled = false;
    // The "100 Iterations Completed" lines; off for the short fits of a start
    // search, which run side by side.
    bool progressLines = true;
};

struct EmEstimates {
    Vctr2DDbl ClusteringProb;   // N x K
    Vctr3DDbl AlleleFreq;       // K x L x J[l]
    Vctr1DDbl MixingProp;       // K
    Vctr1DDbl LogLikHistory;    // I
    int EarlyPhaseLength = 0;   // EarlyPhaseLength(I)
};

// The iterations of the early phase, where the annealed and stochastic
// variants act and which the average log-likelihood leaves out: the first
// tenth of I.
int EarlyPhaseLength(int I);

// Creates the estimates, starts them by startMethod, runs exactly I
// iterations with updateVariant acting in the
// early phase, and prints a progress line every 100 iterations.
// StartEM followed by IterateEM.
void RunEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em, const EmOptions &options = {});

// RunEM for a run that hands its data over: they are freed as soon as the
// iterations are done, and the frequencies' nested rows (K x L x J[l]) are
// made only then, so that on many loci the two largest arrays of a run are
// never held together. X is left empty; the estimates are RunEM's.
void RunEM(GenotypeArray &&X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em, const EmOptions &options = {});

// Creation and start: the estimates are created afresh (ClusteringProb N x K,
// MixingProp 1/K, AlleleFreq zeros, LogLikHistory I zeros) and
// ClusteringProb is set by the start method: Random, one categorical draw
// per individual; Hierarchical, hierarchical clustering (Ward, allele
// sharing) with the relabelling (none when K is 1); Dirichlet, one flat
// Dirichlet row per individual.
void StartEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod, RandomSource &rng,
             EmEstimates &em);

// The creation part of StartEM: memberships N x K zeros, proportions 1/K,
// history I zeros; the frequencies' rows are left empty, for IterateEM to
// make.
void CreateEstimates(int N, int K, int I, EmEstimates &em);

// The start memberships of StartEM alone, into P (N x K zeros): the same
// draws in the same order. wardCut, when given, is the hierarchical
// clustering's cut into K clusters, which StartEM computes itself; the
// relabelling is drawn from rng either way.
void StartMemberships(const GenotypeArray &X, int K, int L, EmStart startMethod, RandomSource &rng, Vctr2DDbl &P,
                      const Vctr1DInt *wardCut = nullptr);

// The I iterations from em.ClusteringProb as it stands: M-step, E-step (log
// scores with floored logarithms, posteriors through the K x K difference
// matrix capped at 707), the update variant in the early phase, the
// log-likelihood, progress lines. The log-likelihood of an individual is
// formed in log space (no floor), so it is finite wherever the model gives
// the data a positive probability and -inf only where it gives zero.
// Clusters without weight at a locus keep frequencies 0. N, K or I below 1
// run no iteration.
void IterateEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmVariant updateVariant,
               RandomSource &rng, EmEstimates &em, const EmOptions &options = {});

// Bytes the EM holds per copy for its row index: one where no locus has more
// than 254 alleles (the index runs to J + 1), else four.
int EmIndexBytes(size_t mostAlleles);

// The threads that options.threads asks for: 0 means every core the process
// may use (its CPU affinity).
int ThreadsToUse(int threads);

// Logarithm of a parameter in the E-step: -707 for 0 and for anything whose
// logarithm is below -707.
double FlooredLog(double v);

// Normalised posteriors of one individual from its K log scores, in place:
// row k becomes 1 / sum over k2 of e^min(s[k2] - s[k], 707).
void PosteriorFromScores(double *scores, int K);

// Lifts near-zero allele frequencies and renormalises every cluster and locus.
void SmoothAlleleFreq(Vctr3DDbl &AlleleFreq, int largestAlleleCount, RandomSource &rng);

// Mean of the last max(1, earlyPhaseLength) history entries; NaN for an
// empty history.
double AverageLogLikelihood(const Vctr1DDbl &LogLikHistory, int earlyPhaseLength);
