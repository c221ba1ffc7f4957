#pragma once

#include <string>

#include "io/genotype_array.h"
#include "base/output_file.h"
#include "base/random_source.h"

// Draws a data set from a random mixture of K clusters into X (already
// N x A x L) and writes the ground truth to outputPrefix + "GroundTruth.txt":
// DrawFromRandomMixture followed by WriteGroundTruth. Empty J or X, K below
// 1 or a locus with fewer than one allele, and a ground-truth file that
// cannot be written, end the run; the checks come before any draw and any
// file.
void SimulateGenotypeData(const std::string &outputPrefix, RandomSource &rng, int N, int A, int L,
                          const Vctr1DInt &J, int K, GenotypeArray &X);

// The mixture a simulated data set was drawn from.
struct GroundTruth {
    Vctr1DDbl Weights;     // K: the group sizes divided by N
    Vctr1DInt GroupSizes;  // K, summing to N
    Vctr3DDbl AlleleFreq;  // K x L x J[l]
};

GroundTruth DrawFromRandomMixture(RandomSource &rng, int N, int A, int L, const Vctr1DInt &J, int K, GenotypeArray &X);

// The ground-truth file; messages name SimulateGenotypeData.
void WriteGroundTruth(OutputTarget target, int N, int A, int L, const Vctr1DInt &J, int K, const GroundTruth &truth);

// Brings group sizes that were rounded from weights back to a sum of N.
// An excess e is taken from a group drawn uniformly, redrawn until it is
// larger than e; when no group is larger than e it is taken one by one from
// the currently largest group (the lowest index among equals), without a
// draw. A shortfall goes to one group drawn uniformly.
void CorrectGroupSizes(Vctr1DInt &n, int N, RandomSource &rng);
