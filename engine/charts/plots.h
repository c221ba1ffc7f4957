#pragma once

#include <string>

#include "base/arrays.h"
#include "base/output_file.h"

// LH.png: the log-likelihood of every iteration as a line chart, 900 x 600.
// Returns -1 and writes no file when a value is below -1e300 ("Data Out Of
// Range, No Chart Plotted - PlotLH"), otherwise 0, also when the file could
// not be written ("Unable to make chart - PlotLH"). NaN values leave gaps.
int PlotLH(const Vctr1DDbl &LogLikHistory, const std::string &path);

// AP.png: one 30-pixel bar per individual (image 30 N + 100 wide), the K
// membership shares stacked to 100 %, one colour per cluster. K is the
// length of the first row; missing entries of shorter rows count as 0.
// Failure to write prints "Unable to make chart - PlotAP" and the run goes on.
void PlotAP(const Vctr2DDbl &ClusteringProb, const std::string &path);

// The same charts with the same messages, written into a target the run
// opened (fd -1 when it could not be opened), which they close: true when
// the whole image was written.
bool PlotLH(const Vctr1DDbl &LogLikHistory, OutputTarget target);
bool PlotAP(const Vctr2DDbl &ClusteringProb, OutputTarget target);
