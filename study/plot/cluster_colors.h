#pragma once

#include <QRgb>

namespace barplot {

// The colour of aligned cluster `index` (0-based): the same 32 colours, in
// the same order, as the engine's assignment chart (AP.png), then the same
// generated colours beyond them, so a run's chart and the bar plot agree.
// The engine is not linked here; a test compares the two.
QRgb ClusterColor(int index);

}  // namespace barplot
