#pragma once
// Small membership matrices and rendering helpers for the bar plot tests.

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "bar_data.h"
#include "bar_plot.h"

namespace plottest {

// A panel from rows of memberships.
inline barplot::Panel MakePanel(const std::vector<std::vector<double>> &rows)
{
    barplot::Panel panel;
    panel.K = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    for (const auto &row : rows)
        panel.q.insert(panel.q.end(), row.begin(), row.end());
    return panel;
}

// Every individual wholly in one cluster.
inline barplot::Panel HardPanel(int K, const std::vector<int> &cluster)
{
    barplot::Panel panel;
    panel.K = K;
    panel.q.assign(cluster.size() * K, 0.0);
    for (size_t i = 0; i < cluster.size(); ++i)
        panel.q[i * K + cluster[i]] = 1.0;
    return panel;
}

struct Rendered {
    barplot::BarOrder order;
    barplot::BarPlotLayout layout;
    QImage image;
};

inline Rendered Render(const barplot::BarPlotData &data, const QSize &size,
                       const barplot::OrderOptions &options = barplot::OrderOptions(),
                       const barplot::BarPlotStyle &style = barplot::BarPlotStyle())
{
    barplot::BarOrder order = barplot::OrderIndividuals(data, options);
    barplot::BarPlotLayout layout(data, order, QSizeF(size), style);
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        barplot::DrawBarPlot(painter, data, order, layout);
    }
    return {std::move(order), std::move(layout), std::move(image)};
}

// The pixel in the middle of cluster k's share of an individual's bar in
// panel p (cluster 0 at the bottom), from the individual's memberships.
inline QPoint SegmentCentre(const Rendered &r, const barplot::Panel &panel, int individual, int p, int k)
{
    const QRectF bar = r.layout.IndividualRect(individual, p);
    double sum = 0, below = 0;
    for (int j = 0; j < panel.K; ++j) {
        sum += panel.q[individual * panel.K + j];
        if (j < k)
            below += panel.q[individual * panel.K + j];
    }
    const double mid = (below + panel.q[individual * panel.K + k] / 2) / sum;
    return QPoint(static_cast<int>(bar.center().x()), static_cast<int>(bar.bottom() - mid * bar.height()));
}

inline int Dominant(const barplot::Panel &panel, int individual)
{
    int best = 0;
    for (int k = 1; k < panel.K; ++k)
        if (panel.q[individual * panel.K + k] > panel.q[individual * panel.K + best])
            best = k;
    return best;
}

}  // namespace plottest
