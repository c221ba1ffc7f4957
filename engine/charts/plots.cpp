#include "charts/plots.h"
// Placeholder until the chart layer is built.
int PlotLH(const Vctr1DDbl &, const std::string &) { return 0; }
void PlotAP(const Vctr2DDbl &, const std::string &) {}
