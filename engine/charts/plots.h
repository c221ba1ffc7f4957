#pragma once

#include <string>

#include "clustering/genotype_model.h"

// LH.png: the log-likelihood history as a line chart. Returns -1 (and writes
// no file) when a value is below -1e300, otherwise 0.
int PlotLH(const Vctr1DDbl &LogLikHistory, const std::string &path);

// AP.png: one bar per individual, the K membership shares stacked to 100 %.
void PlotAP(const Vctr2DDbl &ClusteringProb, const std::string &path);
