#pragma once

#include <string>

#include "clustering/genotype_model.h"
#include "data/random_source.h"

// Draws a data set from a random mixture of K clusters into X (already
// N x A x L) and writes the ground truth to outputPrefix + "GroundTruth.txt".
void SimulateGenotypeData(const std::string &outputPrefix, RandomSource &rng, int N, int A, int L,
                          const Vctr1DInt &J, int K, Vctr3DInt &X);
