/*
 * A widget that holds one plot, its bar order and a layout fitted to its current size. setPlot and
 * a resize drop the layout; the next paint or tooltip request builds it again through layout(), so
 * several changes before a repaint cost one layout.
 */
#include "studies/barplotview.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

BarPlotView::BarPlotView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the rectangle
    // itself when there is no plot.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

void BarPlotView::setPlot(const barplot::BarPlotData &data, const barplot::BarOrder &order)
{
    plotData = data;
    plotOrder = order;
    cachedLayout.reset();
    update();
}

const barplot::BarPlotLayout *BarPlotView::layout() const
{
    if (plotData.panels.empty() || width() <= 0 || height() <= 0)
        return nullptr;
    if (!cachedLayout)
        cachedLayout = std::make_unique<barplot::BarPlotLayout>(plotData, plotOrder, QSizeF(size()));
    return cachedLayout.get();
}

QString BarPlotView::toolTipAt(const QPoint &point) const
{
    const barplot::BarPlotLayout *plot = layout();
    if (!plot)
        return {};
    int panel = -1;
    const int individual = plot->IndividualAt(QPointF(point), &panel);
    // Both indexes are needed below: the individual picks names and groups, the panel picks the
    // matrix.
    if (individual < 0 || panel < 0)
        return {};
    const auto text = [](const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    QStringList lines;
    lines << (plotData.names.empty() ? tr("Individual %1").arg(individual + 1)
                                     : text(plotData.names.at(size_t(individual))));
    if (!plotData.groups.empty())
        lines << tr("Group: %1").arg(text(plotData.groups.at(size_t(individual))));
    const barplot::Panel &shown = plotData.panels.at(size_t(panel));
    QStringList shares;
    // The memberships lie row by row, K per individual: with K = 3, individual 2 has entries 6, 7
    // and 8.
    for (int k = 0; k < shown.K; ++k)
        shares << QString::number(shown.q.at(size_t(individual) * size_t(shown.K) + size_t(k)), 'f', 3);
    lines << tr("%1: %2").arg(shown.label.empty() ? QStringLiteral("K=%1").arg(shown.K) : text(shown.label),
                              shares.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
}

bool BarPlotView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        // The tooltip event ends here even when there is no text to show.
        return true;
    }
    return QWidget::event(event);
}

void BarPlotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const barplot::BarPlotLayout *plot = layout();
    if (!plot) {
        painter.fillRect(rect(), palette().base());
        return;
    }
    barplot::DrawBarPlot(painter, plotData, plotOrder, *plot);
}

void BarPlotView::resizeEvent(QResizeEvent *event)
{
    cachedLayout.reset();
    QWidget::resizeEvent(event);
}
