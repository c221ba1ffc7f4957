#pragma once
// The EM fit of a K-cluster mixture to recoded genotypes.

#include "clustering/genotype_model.h"
#include "data/random_source.h"

struct EmEstimates {
    Vctr2DDbl ClusteringProb;   // N x K
    Vctr3DDbl AlleleFreq;       // K x L x J[l]
    Vctr1DDbl MixingProp;       // K
    Vctr1DDbl LogLikHistory;    // I
    int EarlyPhaseLength = 0;   // I / 10
};

// Creates the estimates, starts them by startMethod ('r', 'c', 'd'), runs
// exactly I iterations with updateVariant ('c', 'a', 's') acting in the
// early phase, and prints a progress line every 100 iterations.
void RunEM(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, const Vctr1DInt &J, int K, int I,
           char startMethod, char updateVariant, RandomSource &rng, EmEstimates &em);

// Lifts near-zero allele frequencies and renormalises every cluster and locus.
void SmoothAlleleFreq(Vctr3DDbl &AlleleFreq, int largestAlleleCount, RandomSource &rng);

// Mean of the last max(1, earlyPhaseLength) history entries.
double AverageLogLikelihood(const Vctr1DDbl &LogLikHistory, int earlyPhaseLength);
