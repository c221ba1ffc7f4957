#pragma once

#include <string>

#include "base/arrays.h"

// TR.txt: membership probabilities, allele frequencies, mixing proportions.
void WriteTextResults(const std::string &path, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues);

// AL.txt: the average log-likelihood in the stream's default notation.
void WriteAverageLogLikelihood(const std::string &path, double averageLogLik);
