#pragma once
// The bar plot of a study: one panel per K stacked top to bottom, one bar
// per individual split into its cluster memberships (cluster 0 at the
// bottom, coloured by aligned cluster index), individuals gathered by group
// with separators and group names under the panels, individual names when
// they fit, a K label left of each panel.
//
// Two steps, so that a window can lay out once and then draw, zoom and
// answer "which individual is under the mouse" from the same numbers:
// BarPlotLayout maps individuals to x ranges and panels to y ranges for a
// target size (and back), DrawBarPlot paints into any QPainter (a widget,
// a QImage, a QSvgGenerator, a QPdfWriter). SaveBarPlot does both into a
// PNG, SVG or PDF file.
//
// Coordinates are the painter's logical units, called pixels here. When
// the plot area has at least one pixel per individual, every bar gets whole
// pixels (edges rounded, bars one pixel wider or narrower than others, never
// gaps); with more individuals than pixels each pixel column shows the mean
// of the individuals it covers, weighted by how much of the column each
// covers, so thin bars never alias into stripes.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

#include "bar_data.h"

class QPainter;

namespace barplot {

struct BarPlotStyle {
    QFont font;  // every label; BarPlotStyle() sets an 11-pixel sans serif
    QColor background = Qt::white;
    QColor lines = Qt::black;  // panel frames and group separators
    double margin = 8;
    double panelGap = 8;
    double separatorWidth = 1;
    bool showPanelLabels = true;
    bool showNames = true;   // still only when a name's line height fits a bar
    bool showGroups = true;  // still only when the data has groups
    // Shares of the height that the rotated names and group labels may take
    // at most; longer texts are cut with an ellipsis.
    double maxNameShare = 0.25;
    double maxGroupShare = 0.3;

    BarPlotStyle();
    // The same style with every length and font size times `factor`: for
    // images at a higher resolution than the screen.
    BarPlotStyle Scaled(double factor) const;
};

class BarPlotLayout {
public:
    // Lays out `data` (checked with CheckBarPlotData) drawn in `order` on an
    // area of `size` pixels.
    BarPlotLayout(const BarPlotData &data, const BarOrder &order, const QSizeF &size,
                  const BarPlotStyle &style = BarPlotStyle());

    const BarPlotStyle &Style() const { return style_; }
    QSizeF Size() const { return size_; }
    int N() const { return N_; }
    int PanelCount() const { return static_cast<int>(panelTop_.size()); }

    // The bars of panel p (whole pixels).
    QRectF PanelRect(int p) const;
    // Where the K label of panel p is written.
    QRectF PanelLabelRect(int p) const;

    // True when every bar spans whole pixels; false when pixel columns
    // show means of several individuals.
    bool WholePixelBars() const { return N_ <= plotWidth_; }
    // Left edge of the bar at drawing position `position` (0..N; N gives the
    // right end of the plot area).
    double Edge(int position) const;
    // The drawing position whose bar covers x, or -1 left or right of the
    // bars.
    int PositionAt(double x) const;
    // The individual (index into the data) under a point inside a panel, or
    // -1; with the panel in *panel when given.
    int IndividualAt(const QPointF &point, int *panel = nullptr) const;
    // The panel under a point, or -1.
    int PanelAt(const QPointF &point) const;
    // The bar of an individual in panel p.
    QRectF IndividualRect(int individual, int p) const;

    bool NamesShown() const { return namesShown_; }
    QRectF NameBand() const { return nameBand_; }
    bool GroupsShown() const { return groupsShown_; }
    // True when group names are written rotated (bottom to top), false when
    // each fits horizontally under its group.
    bool GroupLabelsRotated() const { return groupsRotated_; }
    QRectF GroupBand() const { return groupBand_; }
    // One per group span of the order: whether its name is written (a
    // rotated name that would overlap the previous one is left out).
    const std::vector<bool> &GroupLabelShown() const { return groupShown_; }

private:
    friend void DrawBarPlot(QPainter &, const BarPlotData &, const BarOrder &, const BarPlotLayout &);

    BarPlotStyle style_;
    QSizeF size_;
    int N_ = 0;
    std::vector<int> individuals_;  // drawing position -> individual
    std::vector<int> positions_;    // individual -> drawing position
    std::vector<GroupSpan> groups_;
    std::vector<QString> panelLabels_;
    int plotLeft_ = 0;
    int plotWidth_ = 1;
    int panelHeight_ = 1;
    std::vector<int> panelTop_;
    double labelRight_ = 0;
    bool namesShown_ = false;
    QRectF nameBand_;
    bool groupsShown_ = false;
    bool groupsRotated_ = false;
    QRectF groupBand_;
    std::vector<bool> groupShown_;
};

// Paints the plot laid out by `layout` (made from the same data and order).
void DrawBarPlot(QPainter &painter, const BarPlotData &data, const BarOrder &order, const BarPlotLayout &layout);

// Writes the plot, `size` pixels, to `path`: PNG, SVG or PDF after the
// name's ending (any case). The file appears whole or not at all. False
// with a one-line reason in *error when the data cannot be drawn, the
// ending is unknown or the file cannot be written.
bool SaveBarPlot(const QString &path, const BarPlotData &data, const BarOrder &order, const QSize &size,
                 const BarPlotStyle &style = BarPlotStyle(), QString *error = nullptr);

}  // namespace barplot
