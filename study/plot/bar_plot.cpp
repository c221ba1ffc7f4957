/*
 * Lays out, paints and saves stacked membership bars. The layout fixes the horizontal geometry
 * first, since bar widths decide whether names fit and how group labels are written; the label
 * bands then take their height, and the panels share what remains. Painting reads that geometry
 * and goes from background to bars to lines to text, each over the one before. Lookups from a
 * point use the same edges as the painted bars, so both agree. Saving checks data, size and file
 * ending before it opens the file, and commits only after drawing has succeeded.
 */
#include "bar_plot.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "cluster_colors.h"

namespace barplot {

namespace {

// Room between a text and what it labels, in line heights.
constexpr double kTextPad = 0.4;
// How far separators reach below the last panel, towards the labels.
constexpr double kTick = 4;

QString PanelLabel(const Panel &panel)
{
    return panel.label.empty() ? QStringLiteral("K=%1").arg(panel.K) : QString::fromStdString(panel.label);
}

// Draws `text` rotated to read from bottom to top, its end at `anchor` (the
// top middle of the text's column), cut to `length`.
void DrawRotated(QPainter &painter, const QFontMetricsF &fm, const QPointF &anchor, double length,
                 const QString &text)
{
    const double h = fm.height();
    painter.save();
    // After the turn the x axis points up the page, so the rectangle from -length to 0 hangs below
    // the anchor and right-aligned text ends at it. Half a line height on either side centres the
    // text on the anchor's x.
    painter.translate(anchor);
    painter.rotate(-90);
    painter.drawText(QRectF(-length, -h / 2, length, h), Qt::AlignRight | Qt::AlignVCenter,
                     fm.elidedText(text, Qt::ElideRight, length));
    painter.restore();
}

// The bars of one panel as K stacked step outlines. Each outline runs from
// the panel's bottom to the top of cluster k's share (the sum of clusters 0
// to k), and they are painted from the last cluster to the first, each over
// the previous: the boundary between two clusters is then the edge of one
// filled shape lying on the other, so no background shows through it in any
// viewer, however it antialiases or zooms.
void DrawPanelBars(QPainter &painter, const Panel &panel, const BarOrder &order, const BarPlotLayout &layout,
                   int p)
{
    const int N = layout.N(), K = panel.K;
    const QRectF area = layout.PanelRect(p);
    const int bottom = static_cast<int>(std::lround(area.bottom()));
    const int height = static_cast<int>(std::lround(area.height()));
    const bool whole = layout.WholePixelBars();
    // One column per individual when each has whole pixels, otherwise one per pixel of the panel's
    // width.
    const int columns = whole ? N : static_cast<int>(std::lround(area.width()));

    // Shares per column, rows scaled to sum to 1.
    std::vector<double> share(static_cast<size_t>(columns) * K, 0.0);
    std::vector<double> row(K);
    // Fills the shared buffer `row`, so its values have to be used or copied before the next call.
    // A row without any drawable share stays at zero instead of being divided by zero.
    auto normalisedRow = [&](int individual) {
        double sum = 0;
        for (int k = 0; k < K; ++k)
            sum += row[k] = DrawnShare(panel.q[static_cast<size_t>(individual) * K + k]);
        for (int k = 0; k < K; ++k)
            row[k] = sum > 0 ? row[k] / sum : 0.0;
    };
    if (whole) {
        for (int c = 0; c < N; ++c) {
            normalisedRow(order.individuals[c]);
            std::copy(row.begin(), row.end(), share.begin() + static_cast<size_t>(c) * K);
        }
    } else {
        // Column c covers drawing positions [a, b) in units of individuals.
        const double perColumn = static_cast<double>(N) / columns;
        for (int c = 0; c < columns; ++c) {
            // The last column ends at N itself, so rounding in the product cannot cut off part of
            // the last individual.
            const double a = c * perColumn, b = c + 1 == columns ? N : (c + 1) * perColumn;
            double *out = &share[static_cast<size_t>(c) * K];
            for (int pos = static_cast<int>(a); pos < N && pos < b; ++pos) {
                // The length of the overlap between the individual's unit interval [pos, pos + 1)
                // and the column's [a, b).
                const double w = std::min(b, pos + 1.0) - std::max(a, static_cast<double>(pos));
                if (w <= 0)
                    continue;
                normalisedRow(order.individuals[pos]);
                for (int k = 0; k < K; ++k)
                    out[k] += w * row[k];
            }
            // The weights add up to the column's width in individuals, so dividing by it turns the
            // sums into means, and full rows still fill the height.
            for (int k = 0; k < K; ++k)
                out[k] /= b - a;
        }
    }

    // Top of every cluster's stack in every column, in whole pixels.
    std::vector<int> top(share.size());
    // The running sum is rounded, not each share, so errors do not add up: three shares of 1/3 at
    // height 100 end 33, 67 and 100 pixels above the bottom, where separately rounded shares would
    // reach only 99. The clamp absorbs a sum that floating point pushes just past 1.
    for (int c = 0; c < columns; ++c) {
        double cum = 0;
        for (int k = 0; k < K; ++k) {
            cum += share[static_cast<size_t>(c) * K + k];
            top[static_cast<size_t>(c) * K + k] =
                bottom - static_cast<int>(std::lround(std::clamp(cum, 0.0, 1.0) * height));
        }
    }
    auto columnLeft = [&](int c) { return whole ? layout.Edge(c) : area.left() + c; };

    QPolygonF outline;
    for (int k = K - 1; k >= 0; --k) {
        outline.clear();
        int prev = bottom;
        bool any = false;
        outline << QPointF(columnLeft(0), bottom);
        for (int c = 0; c < columns; ++c) {
            const int y = top[static_cast<size_t>(c) * K + k];
            // Points are added only where the height changes, so a stretch of equal columns costs
            // none. A step needs the old and the new height at the same x; in column 0 the
            // starting point at the bottom already serves as the old one.
            if (y != prev) {
                const double x = columnLeft(c);
                if (c > 0)
                    outline << QPointF(x, prev);
                outline << QPointF(x, y);
                prev = y;
            }
            any = any || y < bottom;
        }
        // The stack up to this cluster rounds to nothing in every column, so there is no area to
        // fill.
        if (!any)
            continue;
        // Goes along the last height to the right edge and down to the bottom; drawPolygon closes
        // the shape along the bottom itself.
        outline << QPointF(area.right(), prev) << QPointF(area.right(), bottom);
        painter.setBrush(QColor::fromRgb(ClusterColor(k)));
        painter.drawPolygon(outline);
    }
}

}  // namespace

BarPlotStyle::BarPlotStyle()
{
    // Arial by name, which SVG viewers everywhere have; on Linux fontconfig
    // gives its metric twin Liberation Sans, so texts measure the same.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels, not points, keeps the text in the same units as margins and bars whatever
    // the resolution of the paint device.
    font.setPixelSize(11);
}

BarPlotStyle BarPlotStyle::Scaled(double factor) const
{
    BarPlotStyle s = *this;
    // Expects a font sized in pixels, as the constructor sets it, since Qt reports -1 as the pixel
    // size of a font sized in points. The lower bound of 1 keeps the size valid for small factors.
    // The maximum shares of names and groups stay as they are, being fractions of the height.
    s.font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
    s.margin *= factor;
    s.panelGap *= factor;
    s.separatorWidth *= factor;
    return s;
}

// N_ is at least 1 even for empty data, because Edge divides by it.
BarPlotLayout::BarPlotLayout(const BarPlotData &data, const BarOrder &order, const QSizeF &size,
                             const BarPlotStyle &style)
    : style_(style),
      size_(size),
      N_(std::max(1, data.N())),
      individuals_(order.individuals),
      positions_(order.positions),
      groups_(order.groups)
{
    const QFontMetricsF fm(style_.font);
    const double lineH = fm.height(), pad = std::ceil(lineH * kTextPad);
    const double W = size.width(), H = size.height();

    double labelWidth = 0;
    for (const Panel &panel : data.panels) {
        panelLabels_.push_back(PanelLabel(panel));
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(panelLabels_.back()));
    }
    const double left = style_.margin + (style_.showPanelLabels ? labelWidth + pad : 0);
    // The left edge is rounded up and the right one down, so the plot area is whole pixels inside
    // the margins: with W = 800, margin 8 and 30 for the labels, it starts at 38 and is 754 wide.
    // Both members must be set before Edge is called further down.
    plotLeft_ = static_cast<int>(std::ceil(left));
    labelRight_ = plotLeft_ - pad;
    plotWidth_ = std::max(1, static_cast<int>(std::floor(W - style_.margin)) - plotLeft_);

    // A rotated name is one line high: it fits when a bar is that wide.
    namesShown_ = style_.showNames && static_cast<int>(data.names.size()) == data.N() &&
                  plotWidth_ >= lineH * N_;
    double nameHeight = 0;
    if (namesShown_) {
        for (const std::string &name : data.names)
            nameHeight = std::max(nameHeight, fm.horizontalAdvance(QString::fromStdString(name)));
        // Rotated names take their text width as height. The cap, 100 pixels at H = 400 with the
        // default share, may be shorter than a name, which DrawRotated then cuts.
        nameHeight = std::min(nameHeight + pad, std::floor(style_.maxNameShare * H));
    }

    groupsShown_ = style_.showGroups && static_cast<int>(data.groups.size()) == data.N();
    double groupHeight = 0;
    groupShown_.assign(groups_.size(), groupsShown_);
    if (groupsShown_) {
        double widest = 0;
        groupsRotated_ = false;
        // One name that does not fit under its span, padding included, turns all of them, so the
        // labels share one direction.
        for (const GroupSpan &g : groups_) {
            const double w = fm.horizontalAdvance(QString::fromStdString(g.name));
            widest = std::max(widest, w);
            if (w + pad > Edge(g.end) - Edge(g.begin))
                groupsRotated_ = true;
        }
        if (groupsRotated_) {
            groupHeight = std::min(widest + pad, std::floor(style_.maxGroupShare * H));
            // Left to right, a name whose line would touch the previous
            // written one is left out (tiny groups among many individuals).
            double lastRight = -1e300;
            for (size_t g = 0; g < groups_.size(); ++g) {
                // With a line height of 13 and centres at 10, 18 and 30, the first name covers 3.5
                // to 16.5, the second would start at 11.5 and is left out, and the third starts at
                // 23.5 and is written. A name left out does not move lastRight.
                const double centre = (Edge(groups_[g].begin) + Edge(groups_[g].end)) / 2;
                groupShown_[g] = centre - lineH / 2 >= lastRight;
                if (groupShown_[g])
                    lastRight = centre + lineH / 2;
            }
        } else {
            groupHeight = lineH + pad;
        }
    }

    const int top = static_cast<int>(std::ceil(style_.margin));
    const int gap = static_cast<int>(std::lround(style_.panelGap));
    const double bands = (namesShown_ || groupsShown_ ? kTick : 0) + nameHeight + groupHeight;
    // Panels get what the margins, the tick and the label bands leave.
    const int available = static_cast<int>(std::floor(H - style_.margin - bands)) - top;
    const int P = static_cast<int>(data.panels.size());
    // Integer division gives all panels the same whole height: 300 pixels for 3 panels with gaps
    // of 8 make 94 each, and the 2 left over stay below the bands. The minimum of 1 holds even
    // when the area is too small for the labels.
    panelHeight_ = std::max(1, P > 0 ? (available - gap * (P - 1)) / P : 1);
    for (int p = 0; p < P; ++p)
        panelTop_.push_back(top + p * (panelHeight_ + gap));

    // The bands start below the ticks of the separators. Without names the name band has no
    // height, and the group band moves up into its place.
    double y = (P > 0 ? panelTop_.back() + panelHeight_ : top) + kTick;
    nameBand_ = QRectF(plotLeft_, y, plotWidth_, nameHeight);
    y += nameHeight;
    groupBand_ = QRectF(plotLeft_, y, plotWidth_, groupHeight);
}

QRectF BarPlotLayout::PanelRect(int p) const
{
    return QRectF(plotLeft_, panelTop_[p], plotWidth_, panelHeight_);
}

QRectF BarPlotLayout::PanelLabelRect(int p) const
{
    const double x = style_.margin;
    return QRectF(x, panelTop_[p], std::max(0.0, labelRight_ - x), panelHeight_);
}

double BarPlotLayout::Edge(int position) const
{
    // At least one pixel per bar keeps neighbouring rounded edges apart, so no bar vanishes. Width
    // 10 and N = 3 give offsets 0, 3, 7 and 10, hence bars of 3, 4 and 3 pixels.
    if (WholePixelBars()) {
        // Rounded to the nearest pixel, halves up, in integers.
        const long long w = plotWidth_, n = N_;
        return plotLeft_ + static_cast<double>((2 * position * w + n) / (2 * n));
    }
    return plotLeft_ + static_cast<double>(position) * plotWidth_ / N_;
}

int BarPlotLayout::PositionAt(double x) const
{
    // Written as a negated range so that NaN also gives -1. The right end itself is already
    // outside.
    if (!(x >= plotLeft_ && x < plotLeft_ + plotWidth_))
        return -1;
    // The proportional guess ignores the rounding of the edges, and the loops correct it against
    // Edge. At width 10 and N = 3, offset 3.2 gives 0.96 and so position 0, but the bar at
    // position 1 starts at 3, so the answer is 1.
    int p = std::clamp(static_cast<int>((x - plotLeft_) * N_ / plotWidth_), 0, N_ - 1);
    while (p > 0 && x < Edge(p))
        --p;
    while (p + 1 < N_ && x >= Edge(p + 1))
        ++p;
    return p;
}

int BarPlotLayout::PanelAt(const QPointF &point) const
{
    if (!(point.x() >= plotLeft_ && point.x() < plotLeft_ + plotWidth_))
        return -1;
    // A point in the gap between two panels matches none of them and falls through to -1.
    for (int p = 0; p < PanelCount(); ++p)
        if (point.y() >= panelTop_[p] && point.y() < panelTop_[p] + panelHeight_)
            return p;
    return -1;
}

int BarPlotLayout::IndividualAt(const QPointF &point, int *panel) const
{
    const int p = PanelAt(point);
    // Set before the early return, so the caller also learns of a miss, as -1.
    if (panel)
        *panel = p;
    if (p < 0)
        return -1;
    const int pos = PositionAt(point.x());
    if (pos < 0)
        return -1;
    return individuals_[pos];
}

QRectF BarPlotLayout::IndividualRect(int individual, int p) const
{
    const int pos = positions_[individual];
    // Narrower than a pixel when there are more individuals than pixels, since Edge does not round
    // then.
    return QRectF(Edge(pos), panelTop_[p], Edge(pos + 1) - Edge(pos), panelHeight_);
}

void DrawBarPlot(QPainter &painter, const BarPlotData &data, const BarOrder &order, const BarPlotLayout &layout)
{
    const BarPlotStyle &style = layout.Style();
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), layout.Size()), style.background);

    // Bars, frames and separators lie on whole pixels: drawn without
    // antialiasing they cover exactly their pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // DrawPanelBars sets only the brush and relies on this: a pen would stroke every outline and
    // widen the shapes.
    painter.setPen(Qt::NoPen);
    for (int p = 0; p < layout.PanelCount(); ++p)
        DrawPanelBars(painter, data.panels[p], order, layout, p);

    const double sep = style.separatorWidth;
    for (int p = 0; p < layout.PanelCount(); ++p) {
        const QRectF r = layout.PanelRect(p);
        // Starts at the second group, because the frame already closes the plot on the left.
        for (size_t g = 1; g < layout.groups_.size(); ++g) {
            // Centres the line on the group's edge in whole pixels: at edge 100 a width of 1
            // covers 100 to 101, a width of 3 covers 99 to 102.
            const double x = std::floor(layout.Edge(layout.groups_[g].begin)) - std::floor(sep / 2);
            const double down = p + 1 == layout.PanelCount() && layout.GroupsShown() ? kTick : 0;
            painter.fillRect(QRectF(x, r.top(), sep, r.height() + down), style.lines);
        }
        // The frame lies one pixel outside the panel, so it hides no part of a bar; the horizontal
        // lines are 2 longer to fill the corners.
        painter.fillRect(QRectF(r.left() - 1, r.top() - 1, r.width() + 2, 1), style.lines);
        painter.fillRect(QRectF(r.left() - 1, r.bottom(), r.width() + 2, 1), style.lines);
        painter.fillRect(QRectF(r.left() - 1, r.top(), 1, r.height()), style.lines);
        painter.fillRect(QRectF(r.right(), r.top(), 1, r.height()), style.lines);
    }

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(style.font);
    // Text is drawn with the pen, which was switched off for the bars.
    painter.setPen(style.lines);
    const QFontMetricsF fm(style.font);
    if (style.showPanelLabels)
        for (int p = 0; p < layout.PanelCount(); ++p)
            painter.drawText(layout.PanelLabelRect(p), Qt::AlignRight | Qt::AlignVCenter, layout.panelLabels_[p]);

    if (layout.NamesShown()) {
        const QRectF band = layout.NameBand();
        // A zoomed window repaints a small part of a wide plot: only the
        // names in view are laid out.
        int first = 0, last = layout.N() - 1;
        if (painter.hasClipping()) {
            const QRectF view = painter.clipBoundingRect();
            // Widened by a line height on both sides, so that a name whose bar is just out of view
            // but whose letters reach into it is still drawn.
            const double from = view.left() - fm.height(), to = view.right() + fm.height();
            const double left = layout.Edge(0), right = layout.Edge(layout.N());
            if (to < left || from >= right) {
                last = -1;
            } else {
                first = layout.PositionAt(std::max(from, left));
                // PositionAt answers -1 at the right end itself, so the limit stays half a pixel
                // inside, which is still within the last bar.
                last = layout.PositionAt(std::min(to, right - 0.5));
            }
        }
        for (int pos = first; pos <= last; ++pos) {
            const double centre = (layout.Edge(pos) + layout.Edge(pos + 1)) / 2;
            DrawRotated(painter, fm, QPointF(centre, band.top()), band.height(),
                        QString::fromStdString(data.names[order.individuals[pos]]));
        }
    }
    if (layout.GroupsShown()) {
        const QRectF band = layout.GroupBand();
        for (size_t g = 0; g < layout.groups_.size(); ++g) {
            if (!layout.GroupLabelShown()[g])
                continue;
            const GroupSpan &span = layout.groups_[g];
            const double x0 = layout.Edge(span.begin), x1 = layout.Edge(span.end);
            const QString name = QString::fromStdString(span.name);
            if (layout.GroupLabelsRotated())
                DrawRotated(painter, fm, QPointF((x0 + x1) / 2, band.top()), band.height(), name);
            else
                painter.drawText(QRectF(x0, band.top(), x1 - x0, band.height()), Qt::AlignHCenter | Qt::AlignTop,
                                 name);
        }
    }
    painter.restore();
}

bool SaveBarPlot(const QString &path, const BarPlotData &data, const BarOrder &order, const QSize &size,
                 const BarPlotStyle &style, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const std::string problem = CheckBarPlotData(data);
    if (!problem.empty())
        return fail(QString::fromStdString(problem));
    if (size.width() < 1 || size.height() < 1)
        return fail(QStringLiteral("Plot size %1 x %2 has no area").arg(size.width()).arg(size.height()));
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg") && suffix != QLatin1String("pdf"))
        return fail(QStringLiteral("Cannot tell the format of %1: name it .png, .svg or .pdf").arg(path));

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so each
    // return before that leaves an existing file at `path` as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const BarPlotLayout layout(data, order, QSizeF(size), style);
    bool drawn = false;
    if (suffix == QLatin1String("png")) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            return fail(QStringLiteral("Cannot make an image of %1 x %2 pixels").arg(size.width()).arg(size.height()));
        {
            // The inner scope ends the painter before the image is written.
            QPainter painter(&image);
            DrawBarPlot(painter, data, order, layout);
        }
        QImageWriter writer(&file, "png");
        drawn = writer.write(image);
        if (!drawn)
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // A view box equal to the size makes one layout pixel one SVG unit.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        svg.setTitle(QStringLiteral("Bar plot"));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            DrawBarPlot(painter, data, order, layout);
            // Ending the painter completes the document on the device, so it has to happen before
            // commit().
            drawn = painter.end();
        }
    } else {
        QPdfWriter pdf(&file);
        // One logical pixel is 1/96 inch, as on a screen; the page is the plot.
        pdf.setResolution(96);
        // Page sizes are in points, 72 to the inch: 800 x 600 pixels become 600 x 450 points.
        // ExactMatch keeps Qt from replacing the size with a similar standard page.
        pdf.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96), QPageSize::Point,
                                  QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(QStringLiteral("Bar plot"));
        pdf.setCreator(QStringLiteral("kelmara"));
        QPainter painter;
        drawn = painter.begin(&pdf);
        if (drawn) {
            DrawBarPlot(painter, data, order, layout);
            drawn = painter.end();
        }
    }
    if (!drawn)
        return fail(QStringLiteral("Cannot write %1").arg(path));
    // Also fails when an earlier write to the file went wrong, which the drawing itself may not
    // have reported.
    if (!file.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

}  // namespace barplot
