#pragma once

#include <string>

#include "base/arrays.h"
#include "base/output_file.h"

// TR.txt: membership probabilities, allele frequencies, mixing proportions.
// Written to path itself, or into a target the run opened; a file that
// cannot be created or written ends the run.
void WriteTextResults(const std::string &path, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues);
void WriteTextResults(OutputTarget target, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues);

// AL.txt: the average log-likelihood in the stream's default notation.
void WriteAverageLogLikelihood(const std::string &path, double averageLogLik);
void WriteAverageLogLikelihood(OutputTarget target, double averageLogLik);
