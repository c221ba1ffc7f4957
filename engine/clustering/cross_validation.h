#pragma once
// Held-out error of a fit by v-fold cross-validation over the genotypes.
//
// The genotypes (individual, locus) with at least one observed copy are
// split into v folds. For each fold its genotypes are made missing, the EM
// is run again from the full fit's memberships on what is left, and each
// masked genotype is scored by its predicted probability under its
// individual's refitted memberships and the clusters' refitted frequencies:
//
//   P(g_il) = sum over k of Q_ik x product over the observed copies a of f_kl(x_ila)
//
// The error is the mean of -ln P(g_il) over every masked genotype of every
// fold. None of this touches the run's own random source: the folds come
// from a generator of their own (GSL's mt19937) seeded with the run's seed.

#include <cstdint>
#include <functional>
#include <vector>

#include "clustering/em.h"

// A genotype with no observed copy is in no fold.
inline constexpr uint8_t kInNoFold = 255;
// Folds a run may ask for.
inline constexpr int kFewestFolds = 2;
inline constexpr int kMostFolds = 100;

// The refit of a fold runs blocks of this many iterations and stops after
// the first block that raised the log-likelihood by at most
// kRefitGain x |log-likelihood|, or that reached a fixed point.
inline constexpr int kRefitBlock = 10;
inline constexpr double kRefitGain = 1e-8;

// The fold of every genotype, at i * L + l: the genotypes with an observed
// copy are taken in order (individual by individual, locus by locus) in
// blocks of v, and each block's genotypes get the folds 0 .. v-1 in a random
// order (the last block the first of such an order), so that every fold
// holds a v-th of them; the others get kInNoFold.
std::vector<uint8_t> DrawFolds(const GenotypeArray &X, int folds, unsigned long seed);

// X with every copy of the genotypes of one fold missing (one byte per
// copy, or wide, even where X is packed).
GenotypeArray MaskFold(const GenotypeArray &X, const std::vector<uint8_t> &foldOf, int fold);

// Plain EM iterations on X from em.ClusteringProb, in blocks of kRefitBlock,
// until a block gains at most kRefitGain of the log-likelihood, reaches a
// fixed point, or the iterations reach maxIterations. em must hold estimates
// of X's shape (those of a fit). Returns the iterations run.
int RefitFromMemberships(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int maxIterations,
                         EmEstimates &em, const EmOptions &options);

// The frequencies a masked genotype is scored with: the final smoothing of
// the fit (SmoothAlleleFreq) with the mean of its random deviate, so that
// no allele has probability 0 and no random number is drawn.
void ScoringFrequencies(Vctr3DDbl &AlleleFreq, int largestAlleleCount);

// ln P(g_il) above for individual i at locus l of X, from its memberships
// (K) and the frequencies (K x L x J); 0 when no copy is observed.
double LogPredictive(const GenotypeArray &X, const Vctr2DInt &AlleleValues, const Vctr1DDbl &memberships,
                     const Vctr3DDbl &AlleleFreq, int i, int l);

struct CrossValidation {
    int folds = 0;
    long long masked = 0;     // genotypes masked over all folds
    double error = 0.0;       // mean -ln P over them; NaN when none was masked
    long long iterations = 0; // EM iterations of the refits
};

// The whole cross-validation of a fit: fit holds its memberships (its
// frequencies need not be kept), maxIterations bounds each refit (the run's
// I), options are the run's (threads, pseudo-count). foldDone is called
// after each fold with its number from 1.
CrossValidation CrossValidate(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int largestAlleleCount, int K,
                              int maxIterations, const EmEstimates &fit, int folds, unsigned long seed,
                              const EmOptions &options, const std::function<void(int)> &foldDone = {});
