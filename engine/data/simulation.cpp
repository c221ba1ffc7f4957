#include "data/simulation.h"
// Placeholder until the simulation is built.
#include "driver/errors.h"
void SimulateGenotypeData(const std::string &, RandomSource &, int, int, int, const Vctr1DInt &, int, Vctr3DInt &) { FailRun("Not built yet - SimulateGenotypeData"); }
