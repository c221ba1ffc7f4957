#pragma once
// Fonts of the chart layer: a font name as chart code gives it ("timesbi.ttf",
// "arial.ttf", or a fontconfig pattern such as "DejaVu Sans:bold") resolved
// through fontconfig into a Cairo face, and faces scaled to a pixel size.

#include <string>

#include <cairo.h>

namespace chart {

class FontFace {
public:
    explicit FontFace(const std::string &name);
    ~FontFace();
    FontFace(const FontFace &) = delete;
    FontFace &operator=(const FontFace &) = delete;
    cairo_font_face_t *Get() const { return face_; }

private:
    cairo_font_face_t *face_ = nullptr;
};

// A face at one size, anti-aliased, with its metrics.
class ScaledFont {
public:
    ScaledFont(const FontFace &face, double pixelSize);
    ~ScaledFont();
    ScaledFont(const ScaledFont &) = delete;
    ScaledFont &operator=(const ScaledFont &) = delete;

    cairo_scaled_font_t *Get() const { return font_; }
    double Ascent() const { return ascent_; }
    double Descent() const { return descent_; }
    double PixelSize() const { return size_; }
    double Width(const std::string &text) const;
    // Height of a digit above the baseline: what centres a number on a tick.
    double DigitHeight() const { return digitHeight_; }

private:
    cairo_scaled_font_t *font_ = nullptr;
    double size_;
    double ascent_ = 0;
    double descent_ = 0;
    double digitHeight_ = 0;
};

// The family that a font name resolves to (for tests and diagnostics).
std::string ResolvedFontFamily(const std::string &name);

}  // namespace chart
