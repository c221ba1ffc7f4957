#include "clustering/em.h"
// Placeholder until the EM is built.
#include "driver/errors.h"
void RunEM(const Vctr3DInt &, const Vctr2DInt &, const Vctr1DInt &, int, int, char, char, RandomSource &, EmEstimates &) { FailRun("Not built yet - RunEM"); }
void SmoothAlleleFreq(Vctr3DDbl &, int, RandomSource &) {}
double AverageLogLikelihood(const Vctr1DDbl &, int) { return 0.0; }
