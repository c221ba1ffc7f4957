/*
 * Lays out a chart (titles, value axis, category axis, bars and lines) and writes it as a PNG of
 * almost any size without holding the whole image. The setters only store data and settings;
 * MakeChart passes through Write, which builds a Renderer that computes fonts, scales and label
 * positions once. WritePng then cuts the image into bands of rows and each band into tiles, draws
 * each tile with Cairo in chart coordinates, copies it into the band's RGB buffer and sends the
 * rows on. The layout stays fixed while drawing, so neighbouring tiles agree to the pixel.
 */
#include "charts/chart.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include <cairo.h>
#include <unistd.h>

#include "charts/axis_scale.h"
#include "charts/chart_font.h"
#include "charts/label_format.h"
#include "charts/png_rows.h"
#include "io/run_contract.h"

namespace chart {

namespace {

// At 96 pixels per inch a point is 4/3 of a pixel, so the 8-point labels are about 10.7 pixels
// high.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// Floor for titles and value labels that shrink to fit. Category labels keep their size and are
// thinned out instead.
constexpr double kMinFontPoints = 6.0;
constexpr const char *kLabelFont = "arial.ttf";
constexpr double kLabelFontPoints = 8.0;
constexpr Color kLineColor = 0x000000;
constexpr Color kTextColor = 0x000000;
constexpr int kTickLength = 4;
constexpr int kTickLabelGap = 2;
constexpr int kMinLabelSpace = 6;  // between neighbouring x labels
constexpr int kDefaultTickSpacing = 40;
constexpr int kTitlePadX = 6;
constexpr int kTitlePadY = 3;
constexpr double kBarGap = 0.2;  // share of a category slot left empty
// Also the radius of the dot for a lone point and the margin by which line drawing looks beyond a
// tile.
constexpr double kLineWidth = 1.0;

// Cairo's image surfaces stop at 32,767 pixels a side.
constexpr int kCairoMaxSide = 32767;
// zlib level 3: on a chart 600,100 pixels wide half the time of the default
// level 6, for a file three times as large (6 MB instead of 2).
constexpr int kPngLevel = 3;

// The top byte of a Color is transparency, the reverse of alpha: 0 is opaque and 0xFF invisible. A
// plain 0xRRGGBB value is therefore solid.
bool Drawn(Color c)
{
    return (c >> 24) != 0xFF;
}

void SetSource(cairo_t *cr, Color c)
{
    const double a = (255 - (c >> 24)) / 255.0;
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, a);
}

// Moves each channel the share t of the way to the other colour and keeps the transparency of c. A
// channel of 128 mixed toward 255 with t = 0.6 gives 204.
Color Mix(Color c, Color toward, double t)
{
    Color out = c & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (c >> shift) & 0xFF, b = (toward >> shift) & 0xFF;
        out |= static_cast<Color>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

struct Rect {
    double x0, y0, x1, y1;
    // Strict comparisons: rectangles that only share an edge do not meet, so something ending
    // exactly at a tile's border is left to the neighbouring tile.
    bool Meets(const Rect &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Pixel-aligned fill, cut to what is visible so that rectangles of a very
// wide chart never reach Cairo's fixed-point limits.
void FillRect(cairo_t *cr, const Rect &visible, double x0, double y0, double x1, double y1, Color c)
{
    if (!Drawn(c))
        return;
    // The cut is made one pixel outside the visible part, so the cut edge itself never shows. For
    // a tile of columns 1000 to 2000 a fill from 0 to 600000 becomes 999 to 2001.
    x0 = std::max(x0, visible.x0 - 1);
    x1 = std::min(x1, visible.x1 + 1);
    y0 = std::max(y0, visible.y0 - 1);
    y1 = std::min(y1, visible.y1 + 1);
    if (x0 >= x1 || y0 >= y1)
        return;
    SetSource(cr, c);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
}

// A 3D frame `width` pixels wide just inside the rectangle: light on the top
// and left, dark on the bottom and right (the other way round when sunken).
void RaisedFrame(cairo_t *cr, const Rect &v, double x0, double y0, double x1, double y1, int width, Color base)
{
    if (width == 0 || !Drawn(base))
        return;
    const Color light = Mix(base, 0xFFFFFF, 0.6), dark = Mix(base, 0x000000, 0.45);
    const Color topLeft = width > 0 ? light : dark, bottomRight = width > 0 ? dark : light;
    const int w = std::abs(width);
    // Each ring is four strips that do not overlap; a translucent base colour would otherwise be
    // blended twice at the corners.
    for (int j = 0; j < w; ++j) {
        FillRect(cr, v, x0 + j, y0 + j, x1 - j, y0 + j + 1, topLeft);
        FillRect(cr, v, x0 + j, y0 + j + 1, x0 + j + 1, y1 - j, topLeft);
        FillRect(cr, v, x0 + j + 1, y1 - j - 1, x1 - j, y1 - j, bottomRight);
        FillRect(cr, v, x1 - j - 1, y0 + j + 1, x1 - j, y1 - j - 1, bottomRight);
    }
}

// A one-pixel outline inside the rectangle. The side strips leave out the top and bottom rows, so
// each corner is painted once.
void EdgeRect(cairo_t *cr, const Rect &v, double x0, double y0, double x1, double y1, Color c)
{
    FillRect(cr, v, x0, y0, x1, y0 + 1, c);
    FillRect(cr, v, x0, y1 - 1, x1, y1, c);
    FillRect(cr, v, x0, y0 + 1, x0 + 1, y1 - 1, c);
    FillRect(cr, v, x1 - 1, y0 + 1, x1, y1 - 1, c);
}

void ShowText(cairo_t *cr, const ScaledFont &font, double x, double baseline, const std::string &text, Color c)
{
    SetSource(cr, c);
    cairo_set_scaled_font(cr, font.Get());
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

// Smallest of 1, 2, 5, 10, 20, 50, ... that is at least x.
double NiceAtLeast(double x)
{
    // Written as a negation so that NaN also ends here with 1, instead of entering a loop whose
    // test it could never pass.
    if (!(x > 1))
        return 1;
    double decade = std::pow(10.0, std::floor(std::log10(x)));
    for (;;) {
        // For x = 37 the decade is 10 and the steps 10, 20, 50 end at 50; for x = 7 the decade 1
        // has nothing large enough and the next gives 10. The tiny tolerance keeps a value a
        // rounding error above 20 from jumping to 50.
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= x * (1 - 1e-12))
                return m * decade;
        decade *= 10;
    }
}

}  // namespace

Color PaletteColor(int index)
{
    return ClusterColor(index);
}

// ---- building a chart ------------------------------------------------------

void TextBox::SetBackground(Color color)
{
    background_ = color;
}

// The flag is kept apart from the list because labels, even an empty list, decide the number of
// categories in LayOutCategoryAxis, whatever the length of the data.
void Axis::SetLabels(const std::vector<double> &labels)
{
    labels_ = labels;
    hasLabels_ = true;
}

// Zero or less leaves the step to the layout. A positive step is a minimum: where labels would
// still collide, LayOutCategoryAxis multiplies it.
void Axis::SetLabelStep(int majorStep)
{
    majorStep_ = majorStep;
}

// A scale of 0 selects labels formatted by the tick distance; any other value sends them through
// ScaledTickLabel.
void Axis::SetLabelScale(double scale)
{
    labelScale_ = scale;
}

// The least height in pixels that one tick interval should get; zero or less falls back to
// kDefaultTickSpacing.
void Axis::SetTickDensity(int majorTickSpacing)
{
    majorSpacing_ = majorTickSpacing;
}

void Layer::AddDataSet(const std::vector<double> &data)
{
    dataSets_.push_back(data);
}

BaseChart::BaseChart(int width, int height, Color background, Color edge, int raisedEffect)
    : width_(width), height_(height), background_(background), edge_(edge), raised_(raisedEffect)
{
}

BaseChart::~BaseChart() = default;

TextBox &BaseChart::AddTitle(const std::string &text, const std::string &font, double fontSize, Color fontColor)
{
    // Held by pointer, so the reference returned stays valid when later titles make the vector
    // move its elements. The layers are held the same way for the same reason.
    auto box = std::make_unique<TextBox>();
    box->text_ = text;
    box->font_ = font;
    box->fontSize_ = fontSize;
    box->fontColor_ = fontColor;
    titles_.push_back(std::move(box));
    return *titles_.back();
}

XYChart::XYChart(int width, int height, Color background, Color edge, int raisedEffect)
    : BaseChart(width, height, background, edge, raisedEffect)
{
}

XYChart::~XYChart() = default;

void XYChart::SetPlotArea(int x, int y, int width, int height, Color background, Color hGrid)
{
    plotX_ = x;
    plotY_ = y;
    // Negative sizes become 0, so a plot area squeezed out by its margins is empty rather than
    // inverted.
    plotW_ = std::max(0, width);
    plotH_ = std::max(0, height);
    plotBackground_ = background;
    hGrid_ = hGrid;
}

// Affects only the layers. Axis lines, ticks and labels lie outside the plot area and are drawn
// after the clip is lifted.
void XYChart::SetClipping()
{
    clipping_ = true;
}

LineLayer &XYChart::AddLineLayer(const std::vector<double> &data)
{
    auto layer = std::make_unique<LineLayer>();
    layer->AddDataSet(data);
    LineLayer &ref = *layer;
    layers_.push_back(std::move(layer));
    return ref;
}

BarLayer &XYChart::AddBarLayer()
{
    auto layer = std::make_unique<BarLayer>();
    BarLayer &ref = *layer;
    layers_.push_back(std::move(layer));
    return ref;
}

// ---- drawing ------------------------------------------------------------------

// Lays a chart out once, then draws any rectangle of it; MakeChart draws it
// tile by tile.
class Renderer {
public:
    // Keeps references and pointers into the chart, which must outlive the renderer and stay
    // unchanged while it draws.
    explicit Renderer(const BaseChart &chart);
    // png is open and not yet written to; false when the image could not be
    // written whole.
    bool WritePng(PngRowWriter &png, const RenderLimits &limits);

private:
    struct Title {
        const TextBox *box;
        std::unique_ptr<ScaledFont> font;
        Rect bar;
        double textX, baseline;
    };
    struct Tick {
        double value;
        int row;  // pixel row of the tick
        std::string label;
        double width;
    };
    // One label that is shown. The list is built in ascending order of index, which the binary
    // search in DrawAxes depends on.
    struct XLabel {
        int index;
        std::string text;
        double width;
    };

    void LayOutTitles();
    std::pair<double, double> ValueRange() const;
    void LayOutValueAxis();
    void FitValueLabelFont(const std::vector<std::string> &texts);
    void LayOutCategoryAxis();
    double CategoryX(double i) const;
    std::pair<long, long> VisibleCategories(const Rect &v, double extra) const;
    double ValueY(double v) const;

    void Draw(cairo_t *cr, const Rect &v) const;
    void DrawPlotArea(cairo_t *cr, const Rect &v) const;
    void DrawBars(cairo_t *cr, const Rect &v, const BarLayer &layer, int firstColor) const;
    void DrawLines(cairo_t *cr, const Rect &v, const Layer &layer, int firstColor) const;
    void DrawAxes(cairo_t *cr, const Rect &v) const;
    bool DrawTile(cairo_surface_t *tile, const Rect &v) const;

    const BaseChart &c_;
    // Null when the chart is not an XYChart; then only background, frame and titles are drawn.
    const XYChart *xy_;
    // Thickness of the edge line and the 3D frame together; titles and value labels keep clear of
    // it.
    int inset_ = 0;
    std::vector<Title> titles_;

    // Fonts live as long as the renderer: every tile reuses them.
    FontFace labelFace_{kLabelFont};
    std::unique_ptr<ScaledFont> xFont_, yFont_;

    // Value (y) axis.
    double lo_ = 0, hi_ = 1;
    std::vector<Tick> ticks_;

    // Category (x) axis.
    long categories_ = 0;
    bool indent_ = false;  // bars sit in slots; lines run edge to edge
    std::vector<XLabel> xLabels_;
    // Widest of all labels, shown or not. DrawAxes widens its search by this much, so a label
    // reaching into a tile from a tick outside it is still drawn there.
    double maxXLabelWidth_ = 0;
};

Renderer::Renderer(const BaseChart &chart) : c_(chart), xy_(dynamic_cast<const XYChart *>(&chart))
{
    inset_ = (Drawn(c_.edge_) ? 1 : 0) + std::abs(c_.raised_);
    LayOutTitles();
    if (xy_) {
        const double labelPixels = kLabelFontPoints * kPixelsPerPoint;
        // Has to exist before LayOutCategoryAxis, which measures the labels with it; the value
        // axis makes its own font.
        xFont_ = std::make_unique<ScaledFont>(labelFace_, labelPixels);
        LayOutValueAxis();
        LayOutCategoryAxis();
    }
}

void Renderer::LayOutTitles()
{
    // Titles stack downwards in the order they were added, each bar starting where the one before
    // ends.
    double top = inset_;
    const double left = inset_, right = c_.width_ - inset_;
    for (const auto &boxPtr : c_.titles_) {
        const TextBox &box = *boxPtr;
        Title t{&box, nullptr, {}, 0, 0};
        FontFace face(box.font_);
        // A title wider than the chart is shrunk to fit rather than cut; its
        // bar keeps the height of the size asked for.
        t.font = std::make_unique<ScaledFont>(face, box.fontSize_ * kPixelsPerPoint);
        const double height = std::ceil(t.font->Ascent() + t.font->Descent()) + 2 * kTitlePadY;
        const double room = right - left - 2 * kTitlePadX;
        const double width = t.font->Width(box.text_);
        if (width > room && room > 0) {
            // Text width grows about in step with the font size: a 12-point title 800 pixels wide
            // in a room of 600 is set at 9 points. At the floor of kMinFontPoints it may still be
            // too wide, and Draw then clips it to its bar.
            const double points = std::max(kMinFontPoints, box.fontSize_ * room / width);
            t.font = std::make_unique<ScaledFont>(face, points * kPixelsPerPoint);
        }
        t.bar = {left, top, right, top + height};
        t.textX = std::round((c_.width_ - t.font->Width(box.text_)) / 2);
        // Centres the ascent and descent in the bar and goes down by the ascent. With ascent 12
        // and descent 4 the bar is 22 high, and the baseline lies 3 + 12 = 15 pixels below its
        // top.
        t.baseline = std::round(top + (height - t.font->Ascent() - t.font->Descent()) / 2 + t.font->Ascent());
        top += height;
        titles_.push_back(std::move(t));
    }
}

// The finite extremes the value axis must show: every value of a line, and
// 0 to 100 for percentage bars.
std::pair<double, double> Renderer::ValueRange() const
{
    double dmin = std::numeric_limits<double>::infinity(), dmax = -dmin;
    auto take = [&](double v) {
        if (std::isfinite(v)) {
            dmin = std::min(dmin, v);
            dmax = std::max(dmax, v);
        }
    };
    for (const auto &layer : xy_->layers_) {
        if (dynamic_cast<const BarLayer *>(layer.get())) {
            // DrawBars turns the values into shares of 100, so the axis needs the full range
            // whatever the data are.
            take(0);
            take(100);
            continue;
        }
        for (const auto &values : layer->dataSets_)
            for (double v : values)
                take(v);
    }
    // The ends still have their infinite start values only when no finite value was seen; 0 to 1
    // then gives the axis something to scale.
    if (dmin > dmax)
        return {0, 1};
    return {dmin, dmax};
}

void Renderer::LayOutValueAxis()
{
    const XYChart &xy = *xy_;
    const Axis &axis = xy.yAxis_;
    const auto [dmin, dmax] = ValueRange();
    const int spacing = axis.majorSpacing_ > 0 ? axis.majorSpacing_ : kDefaultTickSpacing;
    // Whole-number division: a plot 300 pixels high with a spacing of 40 allows 7 intervals. A
    // plot lower than the spacing gives 0, which AutoScale raises to 1.
    const AxisScale scale = AutoScale(dmin, dmax, xy.plotH_ / spacing);
    // Must be set before the loop below, since ValueY places each tick from these two ends.
    lo_ = scale.lo;
    hi_ = scale.hi;

    std::vector<std::string> texts;
    for (double v : scale.ticks)
        texts.push_back(axis.labelScale_ != 0 ? ScaledTickLabel(v, axis.labelScale_) : FormatTickValue(v, scale.step));
    // Fixes the final font first, because the tick widths stored below are measured with it.
    FitValueLabelFont(texts);
    for (size_t i = 0; i < scale.ticks.size(); ++i) {
        const int row = static_cast<int>(std::lround(ValueY(scale.ticks[i])));
        ticks_.push_back({scale.ticks[i], row, texts[i], yFont_->Width(texts[i])});
    }
}

// Tick labels shrink (down to a floor) to fit the margin left of the plot
// area.
void Renderer::FitValueLabelFont(const std::vector<std::string> &texts)
{
    double points = kLabelFontPoints;
    yFont_ = std::make_unique<ScaledFont>(labelFace_, points * kPixelsPerPoint);
    double widest = 0;
    for (const auto &t : texts)
        widest = std::max(widest, yFont_->Width(t));
    // What remains of the left margin after the axis line, tick, gap, frame and one free pixel.
    // With the plot at column 50 and an inset of 1 that is 41 pixels, so labels 50 pixels wide
    // shrink from 8 to 6.56 points.
    const double room = xy_->plotX_ - 1 - kTickLength - kTickLabelGap - inset_ - 1;
    if (widest > room && room > 0) {
        points = std::max(kMinFontPoints, points * room / widest);
        yFont_ = std::make_unique<ScaledFont>(labelFace_, points * kPixelsPerPoint);
    }
}

void Renderer::LayOutCategoryAxis()
{
    const XYChart &xy = *xy_;
    const Axis &axis = xy.xAxis_;
    for (const auto &layer : xy.layers_) {
        // A single bar layer switches the whole axis to slots, so lines on the same chart pass
        // through the middle of the bars.
        if (dynamic_cast<const BarLayer *>(layer.get()))
            indent_ = true;
        for (const auto &values : layer->dataSets_)
            categories_ = std::max(categories_, static_cast<long>(values.size()));
    }
    // The labels overrule the data: points beyond the last label are not drawn, and surplus labels
    // leave empty room. It also keeps the label lookups below within the list.
    if (axis.hasLabels_)
        categories_ = static_cast<long>(axis.labels_.size());
    // Without labels the layers are still drawn, but the axis gets no ticks or texts.
    if (categories_ == 0 || !axis.hasLabels_)
        return;

    long step = axis.majorStep_ > 0 ? axis.majorStep_ : 1;
    long offset = 0;
    for (long i = 0; i < categories_; ++i)
        maxXLabelWidth_ = std::max(maxXLabelWidth_, xFont_->Width(WholeNumberLabel(axis.labels_[i])));
    // Where neighbouring labels would run into each other only every m-th
    // is shown; with labels counted from 1 these are m, 2m, 3m, ...
    const double slot = categories_ > 1 ? (CategoryX(categories_ - 1) - CategoryX(0)) / (categories_ - 1) : 1e9;
    // Above 1 when a label and its gap need more than the distance between shown labels. Labels 20
    // pixels wide on slots of 2 pixels need 26 / 2 = 13, rounded up to m = 20; the automatic
    // offset of 19 then shows indices 19, 39, 59. A single category counts as having a huge slot
    // and is not thinned.
    const double needed = (maxXLabelWidth_ + kMinLabelSpace) / (slot * step);
    if (needed > 1) {
        const long m = static_cast<long>(NiceAtLeast(needed));
        if (axis.majorStep_ <= 0)
            offset = m - 1;
        step *= m;
    }
    for (long i = offset % step; i < categories_; i += step)
        xLabels_.push_back({static_cast<int>(i), WholeNumberLabel(axis.labels_[i]), 0});
    for (auto &l : xLabels_)
        l.width = xFont_->Width(l.text);
}

// For a plot 400 pixels wide at column 100 and four categories, slots put them at 150, 250, 350
// and 450, while lines alone run from 100 to 500. A single category without slots sits in the
// middle.
double Renderer::CategoryX(double i) const
{
    const XYChart &xy = *xy_;
    if (indent_)
        return xy.plotX_ + (i + 0.5) * xy.plotW_ / std::max(1L, categories_);
    if (categories_ <= 1)
        return xy.plotX_ + xy.plotW_ / 2.0;
    return xy.plotX_ + i * xy.plotW_ / static_cast<double>(categories_ - 1);
}

// Categories whose x lies within `extra` pixels of the visible columns.
std::pair<long, long> Renderer::VisibleCategories(const Rect &v, double extra) const
{
    const XYChart &xy = *xy_;
    if (categories_ == 0)
        return {0, 0};
    const double perSlot = indent_ ? xy.plotW_ / static_cast<double>(categories_)
                                   : (categories_ > 1 ? xy.plotW_ / static_cast<double>(categories_ - 1) : 0);
    // A lone point or a plot without width has no spacing to divide by, so all categories are
    // taken as visible.
    if (perSlot <= 0)
        return {0, categories_};
    const double shift = indent_ ? 0.5 : 0;
    // Inverts CategoryX and adds spare categories on both sides, so that a line's segment to its
    // neighbour outside the tile is drawn too. With points 100 pixels apart from column 100 on, a
    // tile of columns 300 to 400 gets categories 1 to 4, at 200 to 500.
    const double first = std::floor((v.x0 - extra - xy.plotX_) / perSlot - shift) - 1;
    const double last = std::ceil((v.x1 + extra - xy.plotX_) / perSlot - shift) + 2;
    // Clamped while still a double, because a far-off position might not fit the integer type. The
    // second bound is exclusive.
    const long from = static_cast<long>(std::clamp(first, 0.0, static_cast<double>(categories_)));
    const long to = static_cast<long>(std::clamp(last, 0.0, static_cast<double>(categories_)));
    return {from, to};
}

double Renderer::ValueY(double v) const
{
    const XYChart &xy = *xy_;
    // Halving each end keeps the difference finite for extreme ranges, as in AutoScale. Rows count
    // downwards: on an axis of 0 to 100 over rows 50 to 250 the value 25 lands on row 200.
    const double t = (v / 2 - lo_ / 2) / (hi_ / 2 - lo_ / 2);
    return xy.plotY_ + xy.plotH_ - t * xy.plotH_;
}

void Renderer::Draw(cairo_t *cr, const Rect &v) const
{
    const double W = c_.width_, H = c_.height_;
    // The image has no alpha channel: the background replaces whatever the
    // tile held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSource(cr, c_.background_);
    cairo_paint(cr);
    // Back to normal blending, so that translucent colours mix with the background just painted.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    int frame = 0;
    if (Drawn(c_.edge_)) {
        EdgeRect(cr, v, 0, 0, W, H, c_.edge_);
        frame = 1;
    }
    RaisedFrame(cr, v, frame, frame, W - frame, H - frame, c_.raised_, c_.background_);

    for (const Title &t : titles_) {
        const TextBox &box = *t.box;
        if (!t.bar.Meets(v))
            continue;
        FillRect(cr, v, t.bar.x0, t.bar.y0, t.bar.x1, t.bar.y1, box.background_);
        // Two spare pixels on each side, so a tile touched only by the outer edge of a glyph does
        // not skip the text.
        const Rect textBox{t.textX - 2, t.bar.y0, t.textX + t.font->Width(box.text_) + 2, t.bar.y1};
        if (textBox.Meets(v)) {
            // The clip to the bar keeps an overlong title off the frame; restoring removes it
            // before the next title.
            cairo_save(cr);
            cairo_rectangle(cr, t.bar.x0, t.bar.y0, t.bar.x1 - t.bar.x0, t.bar.y1 - t.bar.y0);
            cairo_clip(cr);
            ShowText(cr, *t.font, t.textX, t.baseline, box.text_, box.fontColor_);
            cairo_restore(cr);
        }
    }
    if (xy_)
        DrawPlotArea(cr, v);
}

void Renderer::DrawPlotArea(cairo_t *cr, const Rect &v) const
{
    const XYChart &xy = *xy_;
    const double x0 = xy.plotX_, y0 = xy.plotY_, x1 = x0 + xy.plotW_, y1 = y0 + xy.plotH_;
    FillRect(cr, v, x0, y0, x1, y1, xy.plotBackground_);
    // The lowest tick falls on row y1, just below the plot, where the axis line is drawn, so it
    // gets no grid line.
    for (const Tick &t : ticks_)
        if (t.row >= y0 && t.row < y1)
            FillRect(cr, v, x0, t.row, x1, t.row + 1, xy.hGrid_);

    cairo_save(cr);
    if (xy.clipping_) {
        cairo_rectangle(cr, x0, y0, xy.plotW_, xy.plotH_);
        cairo_clip(cr);
    }
    // Colours run on across layers: after a layer of three data sets the next one starts with
    // palette index 3.
    int colorIndex = 0;
    for (const auto &layer : xy.layers_) {
        if (const auto *bars = dynamic_cast<const BarLayer *>(layer.get()))
            DrawBars(cr, v, *bars, colorIndex);
        else
            DrawLines(cr, v, *layer, colorIndex);
        colorIndex += static_cast<int>(layer->dataSets_.size());
    }
    cairo_restore(cr);
    DrawAxes(cr, v);
}

void Renderer::DrawBars(cairo_t *cr, const Rect &v, const BarLayer &layer, int firstColor) const
{
    const XYChart &xy = *xy_;
    const auto [from, to] = VisibleCategories(v, 0);
    const size_t K = layer.dataSets_.size();
    // An empty range also covers a chart without categories, whose count is the divisor just
    // below.
    if (K == 0 || from >= to)
        return;
    const double slot = xy.plotW_ / static_cast<double>(categories_);
    const double barWidth = slot * (1 - kBarGap);

    // Whole-pixel edges per bar and data set: stacked segments then meet
    // without seams, and shares of one bar always fill it exactly.
    const long count = to - from;
    // Only the visible bars are stored, one after another with K entries each; the entry of bar i
    // and data set k is (i - from) * K + k.
    std::vector<double> top(count * K), bottom(count * K);
    for (long i = from; i < to; ++i) {
        double sum = 0, up = 0;
        // Data sets may be shorter than the axis; absent and non-finite values count as 0, and
        // negative ones are raised to 0 where they are used.
        auto value = [&](size_t k) {
            const auto &vals = layer.dataSets_[k];
            const double x = static_cast<size_t>(i) < vals.size() ? vals[i] : 0;
            return std::isfinite(x) ? x : 0.0;
        };
        for (size_t k = 0; k < K; ++k)
            sum += std::max(0.0, value(k));
        for (size_t k = 0; k < K; ++k) {
            const double a = up;
            const double share = sum > 0 ? std::max(0.0, value(k)) * 100 / sum : 0;
            // Values 3, 5 and 2 become the segments 0 to 30, 30 to 80 and 80 to 100. The last one
            // ends at exactly 100, so summed rounding errors leave no gap at the top. A bar whose
            // sum is 0 gets segments without height, which are dropped below.
            const double b = (k + 1 == K && sum > 0) ? 100 : up + share;
            up = b;
            top[(i - from) * K + k] = std::round(ValueY(std::max(a, b)));
            bottom[(i - from) * K + k] = std::round(ValueY(std::min(a, b)));
        }
    }
    std::vector<Rect> boxes;
    for (size_t k = 0; k < K; ++k) {
        boxes.clear();
        for (long i = from; i < to; ++i) {
            const double y0 = top[(i - from) * K + k], y1 = bottom[(i - from) * K + k];
            // Half of the gap goes on each side: a slot of 10 pixels holds a bar of 8 that starts
            // 1 pixel in.
            const double left = xy.plotX_ + i * slot + slot * kBarGap / 2;
            // Edges are whole pixels, so a box outside the tile's rows
            // covers none of its pixels: a thin band need not pass it to Cairo.
            if (y1 > y0 && y1 > v.y0 && y0 < v.y1)
                boxes.push_back({std::round(left), y0, std::round(left + barWidth), y1});
        }
        if (boxes.empty())
            continue;
        // The boxes of one data set share a colour, so they go into one path and need only one
        // fill.
        SetSource(cr, PaletteColor(firstColor + static_cast<int>(k)));
        for (const Rect &b : boxes)
            cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        cairo_fill(cr);
    }
}

namespace {

struct Point {
    double x, y;
};

// A long history has hundreds of points per pixel column; stroking them all
// is slow and shows nothing more than, per column, the first, lowest,
// highest and last point in their order.
void StrokeRun(cairo_t *cr, const std::vector<Point> &run)
{
    // A single point has no segment to stroke, so it is filled as a small disc.
    if (run.size() == 1) {
        cairo_new_path(cr);
        cairo_arc(cr, run[0].x, run[0].y, kLineWidth, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        return;
    }
    const double columns = std::fabs(run.back().x - run.front().x) + 1;
    // Thinning keeps at most 4 points per column, so it pays only above that average: 10,000
    // points over 500 columns are thinned, 1,500 are not.
    const bool thin = run.size() > 4 * columns;
    size_t i = 0;
    cairo_new_path(cr);
    cairo_move_to(cr, run[0].x, run[0].y);
    while (i < run.size()) {
        if (!thin) {
            cairo_line_to(cr, run[i].x, run[i].y);
            ++i;
            continue;
        }
        const double column = std::floor(run[i].x);
        size_t last = i, low = i, high = i;
        // Relies on the points being in order of x, so that those of one column are neighbours.
        for (size_t j = i; j < run.size() && std::floor(run[j].x) == column; ++j) {
            last = j;
            if (run[j].y < run[low].y)
                low = j;
            if (run[j].y > run[high].y)
                high = j;
        }
        // The four indices are in ascending order, so equal ones are adjacent and comparing with
        // the previous one drops repeats. If a column holds points 10 to 19 with the lowest at 17
        // and the highest at 12, it keeps 10, 12, 17 and 19.
        size_t keep[4] = {i, std::min(low, high), std::max(low, high), last};
        for (size_t k = 0; k < 4; ++k)
            if (k == 0 || keep[k] != keep[k - 1])
                cairo_line_to(cr, run[keep[k]].x, run[keep[k]].y);
        // last is never below i, so each round moves on by at least one point.
        i = last + 1;
    }
    cairo_stroke(cr);
}

}  // namespace

void Renderer::DrawLines(cairo_t *cr, const Rect &v, const Layer &layer, int firstColor) const
{
    const auto [from, to] = VisibleCategories(v, kLineWidth);
    cairo_set_line_width(cr, kLineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Counts one colour per data set, just as DrawPlotArea advances its index, even where nothing
    // of the set is visible.
    int k = firstColor;
    std::vector<Point> run;
    for (const auto &values : layer.dataSets_) {
        SetSource(cr, PaletteColor(k));
        ++k;
        // A missing value (NaN, infinity) breaks the line; a lone point
        // between breaks is shown as a dot.
        const long end = std::min(to, static_cast<long>(values.size()));
        run.clear();
        // Runs one step past the last value on purpose: that step reads nothing and strokes the
        // run still open.
        for (long i = from; i <= end; ++i) {
            if (i < end && std::isfinite(values[i])) {
                run.push_back({CategoryX(i), ValueY(values[i])});
                continue;
            }
            if (!run.empty())
                StrokeRun(cr, run);
            run.clear();
        }
    }
}

void Renderer::DrawAxes(cairo_t *cr, const Rect &v) const
{
    const XYChart &xy = *xy_;
    const double x0 = xy.plotX_, y0 = xy.plotY_, x1 = x0 + xy.plotW_, y1 = y0 + xy.plotH_;
    // Axis lines sit just outside the plot area, which keeps its full size.
    FillRect(cr, v, x0 - 1, y0, x0, y1 + 1, kLineColor);
    FillRect(cr, v, x0 - 1, y1, x1, y1 + 1, kLineColor);

    for (const Tick &t : ticks_) {
        // Keeps the lowest tick on the row of the axis line.
        const int row = std::min(t.row, static_cast<int>(y1));
        FillRect(cr, v, x0 - 1 - kTickLength, row, x0 - 1, row + 1, kLineColor);
        const double right = x0 - 1 - kTickLength - kTickLabelGap;
        // Puts the middle of the digits at the middle of the tick's pixel row.
        const double baseline = std::round(row + 0.5 + yFont_->DigitHeight() / 2);
        const Rect box{right - t.width, baseline - yFont_->Ascent(), right, baseline + yFont_->Descent()};
        if (box.Meets(v))
            ShowText(cr, *yFont_, std::round(right - t.width), baseline, t.label, kTextColor);
    }

    const double labelTop = y1 + 1 + kTickLength + kTickLabelGap;
    const double baseline = std::round(labelTop + xFont_->Ascent());
    const auto [from, to] = VisibleCategories(v, maxXLabelWidth_);
    // With very many labels each tile starts at its first visible one instead of walking the list
    // from the beginning.
    auto firstShown = std::lower_bound(xLabels_.begin(), xLabels_.end(), from,
                                       [](const XLabel &l, long i) { return l.index < i; });
    for (auto it = firstShown; it != xLabels_.end() && it->index < to; ++it) {
        const double x = std::floor(CategoryX(it->index));
        FillRect(cr, v, x, y1 + 1, x + 1, y1 + 1 + kTickLength, kLineColor);
        // The text is centred on the middle of the tick's pixel column, hence the half pixel.
        const double left = std::round(x + 0.5 - it->width / 2);
        const Rect box{left, labelTop, left + it->width, baseline + xFont_->Descent()};
        if (box.Meets(v))
            ShowText(cr, *xFont_, left, baseline, it->text, kTextColor);
    }
}


bool Renderer::DrawTile(cairo_surface_t *tile, const Rect &v) const
{
    cairo_t *cr = cairo_create(tile);
    // Shifts the origin so that the drawing code works in chart coordinates and the corner of v
    // lands on the tile's first pixel.
    cairo_translate(cr, -v.x0, -v.y0);
    Draw(cr, v);
    // A Cairo context keeps its first error and ignores later calls, so one check after all the
    // drawing is enough. The flush below is needed before the pixels are read directly.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(tile);
    return ok;
}

namespace {

// Cairo keeps native-endian 0xAARRGGBB words; PNG wants RGB bytes. The
// background is painted first and opaque, so every pixel is opaque and its
// colour needs no un-premultiplying.
// A wide chart has tens of millions of pixels: four at a time go out as one
// 8-byte and one 4-byte store rather than twelve byte stores.
inline uint64_t RgbBytes(uint32_t p)
{
    // Reorders a pixel so that red is the lowest byte, then green, then blue: 0xFF112233 becomes
    // 0x332211.
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | (uint64_t{p & 0xFF} << 16);
}

// Writes the tile into its own columns of the band; dstStride is the length of a full image row,
// not of the tile's.
void CopyTileAsRgb(cairo_surface_t *tile, long rows, long columns, unsigned char *dst, size_t dstStride)
{
    const unsigned char *data = cairo_image_surface_get_data(tile);
    // Asked from Cairo, because its rows may be padded beyond the tile's width.
    const int stride = cairo_image_surface_get_stride(tile);
    for (long r = 0; r < rows; ++r) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(data + r * stride);
        unsigned char *out = dst + static_cast<size_t>(r) * dstStride;
        long c = 0;
        for (; c + 4 <= columns; c += 4, out += 12) {
            const uint64_t v2 = RgbBytes(src[c + 2]);
            // Takes pixels 0 and 1 whole and red and green of pixel 2, whose blue is shifted out
            // at the top. The 4-byte word below begins with that blue, followed by pixel 3.
            const uint64_t low = RgbBytes(src[c]) | RgbBytes(src[c + 1]) << 24 | v2 << 48;
            const uint32_t high = static_cast<uint32_t>(v2 >> 16 | RgbBytes(src[c + 3]) << 8);
            unsigned char bytes[12];
            // Taking bytes out by shifting gives the same order whatever the machine's byte order.
            for (int b = 0; b < 8; ++b)
                bytes[b] = static_cast<unsigned char>(low >> (8 * b));
            for (int b = 0; b < 4; ++b)
                bytes[8 + b] = static_cast<unsigned char>(high >> (8 * b));
            std::memcpy(out, bytes, sizeof bytes);
        }
        // The up to three pixels left when the width is not a multiple of four.
        for (; c < columns; ++c) {
            const uint64_t rgb = RgbBytes(src[c]);
            for (int b = 0; b < 3; ++b)
                *out++ = static_cast<unsigned char>(rgb >> (8 * b));
        }
    }
}

// How an image of W x H pixels is cut: tiles no wider than the limit and
// than Cairo draws, bands of rows whose RGB buffer stays near the limit.
struct TileGrid {
    long tileWidth, bandHeight;
};

TileGrid GridFor(long W, long H, const RenderLimits &limits)
{
    const long tileWidth = std::clamp<long>(limits.tileWidth, 1, std::min<long>(W, kCairoMaxSide));
    // Needs a width above 0, which both MakeChart functions check. A row of 1,000 pixels takes
    // 3,000 bytes, so a limit of 3,000,000 allows 1,000 rows.
    const long rowsInBytes = static_cast<long>(limits.bandBytes / (static_cast<size_t>(W) * 3));
    // The minimum number of rows wins over the byte limit, so a very wide image does not end up in
    // bands of a row or none; the image height and Cairo's limit win over both.
    const long bandHeight = std::clamp<long>(std::max(rowsInBytes, limits.minBandRows), 1,
                                             std::min<long>(H, kCairoMaxSide));
    return {tileWidth, bandHeight};
}

}  // namespace

bool Renderer::WritePng(PngRowWriter &png, const RenderLimits &limits)
{
    const long W = c_.width_, H = c_.height_;
    const TileGrid grid = GridFor(W, H, limits);
    const size_t rowBytes = static_cast<size_t>(W) * 3;

    // Left uninitialised, since the tiles of a band cover each row before it is written. The same
    // buffer serves band after band.
    std::unique_ptr<unsigned char[]> band(new unsigned char[rowBytes * grid.bandHeight]);
    std::vector<unsigned char *> rows(grid.bandHeight);
    for (long r = 0; r < grid.bandHeight; ++r)
        rows[r] = band.get() + static_cast<size_t>(r) * rowBytes;
    // One surface serves all tiles; the background painted first in Draw wipes out the previous
    // one. Tiles at the right and bottom edge use only part of it.
    cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(grid.tileWidth),
                                                       static_cast<int>(grid.bandHeight));
    bool ok = cairo_surface_status(tile) == CAIRO_STATUS_SUCCESS;
    for (long y = 0; y < H && ok; y += grid.bandHeight) {
        const long rowsHere = std::min(grid.bandHeight, H - y);
        for (long x = 0; x < W && ok; x += grid.tileWidth) {
            const long colsHere = std::min(grid.tileWidth, W - x);
            ok = DrawTile(tile, Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(x + colsHere),
                                     static_cast<double>(y + rowsHere)});
            CopyTileAsRgb(tile, rowsHere, colsHere, band.get() + static_cast<size_t>(x) * 3, rowBytes);
        }
        // Rows go out only when every tile of the band was drawn; after a failure both loops stop
        // and Finish is not reached.
        ok = ok && png.WriteRows(rows.data(), static_cast<uint32_t>(rowsHere));
    }
    cairo_surface_destroy(tile);
    return ok && png.Finish();
}

bool BaseChart::MakeChart(const std::string &path, const RenderLimits &limits)
{
    // A path shorter than the extension gives an empty string and is refused below, before any
    // file is opened.
    std::string lower = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != ".png" || width_ <= 0 || height_ <= 0)
        return false;
    return Write([&](PngRowWriter &png) {
        return png.Open(path, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), kPngLevel);
    }, limits);
}

bool BaseChart::MakeChart(int fd, bool sync, const RenderLimits &limits)
{
    // Tells whether the descriptor reached the PNG writer. If the size is invalid or the layout
    // fails it did not, and it is closed here.
    bool handedOver = false;
    const bool written = width_ > 0 && height_ > 0 && Write([&](PngRowWriter &png) {
        // Set before Open, so the descriptor counts as handed over even if Open fails; closing it
        // here as well could hit a number already in use again.
        handedOver = true;
        return png.Open(fd, sync, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), kPngLevel);
    }, limits);
    if (!handedOver && fd >= 0)
        close(fd);
    return written;
}

bool BaseChart::Write(const std::function<bool(PngRowWriter &)> &open, const RenderLimits &limits)
{
    // The file is opened only once the chart is laid out, so that a chart
    // that cannot be laid out leaves no file.
    PngRowWriter png;
    try {
        Renderer renderer(*this);
        // Opening comes first and WritePng runs only if it succeeded.
        return open(png) && renderer.WritePng(png, limits);
    } catch (const std::bad_alloc &) {
        // Running out of memory, or a size beyond what a container can hold, becomes a plain
        // false; other exceptions pass on to the caller.
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

}  // namespace chart
