/*
 * Forwards to the global ClusterColor and forces the alpha byte opaque.
 */
#include "cluster_colors.h"

#include "io/run_contract.h"

namespace barplot {

QRgb ClusterColor(int index)
{
    return 0xFF000000u | ::ClusterColor(index);
}

}  // namespace barplot
