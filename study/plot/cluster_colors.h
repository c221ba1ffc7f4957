#pragma once

#include <QRgb>

namespace barplot {

// The colour of aligned cluster `index` (0-based), opaque: the colour the
// engine's assignment chart (AP.png) gives the cluster, so a run's chart and
// the bar plot agree.
QRgb ClusterColor(int index);

}  // namespace barplot
