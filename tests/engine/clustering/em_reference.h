#pragma once
// The plain EM the fast one is judged by, bit for bit, and the data sets of
// the EM tests.

#include <string>

#include "clustering/em.h"

// Recoded genotypes.
struct Data {
    Vctr3DInt X;
    Vctr2DInt AlleleValues;
    Vctr1DInt J;
    int largest = 0;
};

// Genotypes with alleles drawn from [0, alleles) and a share of missing
// copies (-9), recoded.
Data RandomData(int N, int A, int L, int alleles, double missing, unsigned seed);
Data FixedData(const Vctr3DInt &X);

// The iterations written out as plainly as they can be (see the source).
void ReferenceIterate(const Data &d, int K, int I, EmVariant variant, RandomSource &rng, EmEstimates &em,
                      double pseudoCount = 0.0);

std::string Hex(double v);
void ExpectSameBits(double actual, double expected, const std::string &what);
void ExpectSameEstimates(const EmEstimates &fast, const EmEstimates &ref);
