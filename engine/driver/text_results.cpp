#include "driver/text_results.h"
// Placeholder until the text results are built.
void WriteTextResults(const std::string &, const Vctr2DDbl &, const Vctr3DDbl &, const Vctr1DDbl &, const Vctr2DInt &) {}
void WriteAverageLogLikelihood(const std::string &, double) {}
