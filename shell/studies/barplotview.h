#pragma once

#include <QWidget>

#include <memory>

#include "study/plot/bar_plot.h"

// Draws a bar plot with the study library's renderer at the widget's size,
// and names the individual under the mouse in a tooltip. The layout is made
// once per size and per plot, and the painting and the tooltips both read
// it, so a tooltip always names the bar drawn under the mouse.
class BarPlotView : public QWidget
{
    Q_OBJECT

public:
    explicit BarPlotView(QWidget *parent = nullptr);

    // Data that CheckBarPlotData accepts, or no panels at all (an empty
    // view).
    void setPlot(const barplot::BarPlotData &data, const barplot::BarOrder &order);

    const barplot::BarPlotData &data() const { return plotData; }
    const barplot::BarOrder &order() const { return plotOrder; }
    // The layout at the current size; null while there is nothing to draw.
    const barplot::BarPlotLayout *layout() const;

    // The tooltip at a point of the widget: the individual's name, group and
    // memberships in the panel under the point; empty away from the bars.
    QString toolTipAt(const QPoint &point) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    barplot::BarPlotData plotData;
    barplot::BarOrder plotOrder;
    mutable std::unique_ptr<barplot::BarPlotLayout> cachedLayout;
};
