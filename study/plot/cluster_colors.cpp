#include "cluster_colors.h"

#include <cmath>

namespace barplot {

namespace {

// Copied from the engine's chart palette: greedy picks in CIELAB
// (CIEDE2000), the first ones the most distinct.
constexpr QRgb kPalette[32] = {
    0xE6194B, 0x4363D8, 0x3CB44B, 0xFFE119, 0x911EB4, 0xF58231, 0x42D4F4, 0xF032E6,
    0x9A6324, 0xBFEF45, 0x000075, 0x469990, 0x800000, 0x808000, 0x113322, 0x887788,
    0xFF99AA, 0x443344, 0xBBAAFF, 0x44EECC, 0x443300, 0x006677, 0x006600, 0x0099EE,
    0x666655, 0x991155, 0xFFCCAA, 0xCC9911, 0xAAAA77, 0xCC3300, 0xBB7766, 0x224466,
};

}  // namespace

QRgb ClusterColor(int index)
{
    if (index < 0)
        index = 0;
    if (index < 32)
        return 0xFF000000u | kPalette[index];
    // Beyond the table, as the engine does: golden-angle hues at
    // alternating strengths.
    const double h = std::fmod(index * 137.508, 360.0) / 60.0;
    const double s = (index % 2) ? 0.85 : 0.55, v = (index % 3) ? 0.85 : 0.6;
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    auto byte = [m](double u) { return static_cast<QRgb>(std::lround((u + m) * 255)); };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace barplot
