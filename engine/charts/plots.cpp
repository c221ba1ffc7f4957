/*
 * Draws a log-likelihood history as a line chart and cluster probabilities as stacked percentage
 * bars, one bar per individual. For each chart a builder checks the input and returns a configured
 * chart or null, and two entry points write the result, one to a path and one to an open
 * descriptor. The descriptor versions own target.fd: MakeChart closes it once called, and
 * CloseUnused does so when there is no chart to write.
 */
#include "charts/plots.h"

#include <climits>
#include <cmath>
#include <memory>

#include <unistd.h>

#include "base/errors.h"
#include "charts/chart.h"

namespace {

constexpr chart::Color kBackground = 0xFFFFCC;
constexpr chart::Color kEdge = 0x000000;
constexpr chart::Color kPlotBackground = 0xFFFFFF;
constexpr chart::Color kHorizontalGrid = 0xC0C0C0;
constexpr chart::Color kTitleText = 0xFFFFFF;
constexpr chart::Color kTitleBar = 0x804020;
constexpr const char *kTitleFont = "timesbi.ttf";
constexpr double kTitleSize = 14.0;

Vctr1DDbl OneToN(size_t n)
{
    Vctr1DDbl labels(n);
    for (size_t i = 0; i < n; ++i)
        labels[i] = static_cast<double>(i + 1);
    return labels;
}

// The history chart, or nothing (after the message) when a value is out of
// range.
std::unique_ptr<chart::XYChart> HistoryChart(const Vctr1DDbl &LogLikHistory)
{
    const size_t n = LogLikHistory.size();
    for (double v : LogLikHistory) {
        // NaN compares false here, so it does not stop the chart; negative infinity does.
        if (v < -1e300) {
            WarnRun("Data Out Of Range, No Chart Plotted - PlotLH");
            return nullptr;
        }
    }
    const Vctr1DDbl labels = OneToN(n);

    auto c = std::make_unique<chart::XYChart>(900, 600, kBackground, kEdge, 1);
    chart::BaseChart &base = *c;
    c->SetPlotArea(50, 50, 800, 500, kPlotBackground, kHorizontalGrid);
    c->SetClipping();
    base.AddTitle("Log-Likelihood History", kTitleFont, kTitleSize, kTitleText).SetBackground(kTitleBar);
    c->AddLineLayer(LogLikHistory);
    c->XAxis().SetLabels(labels);
    // Integer division: 25 points give step 2 and the labels 1, 3, 5 up to 25, while fewer than 10
    // points give 0 and leave the label step unset.
    const size_t step = n / 10;
    if (step >= 1)
        c->XAxis().SetLabelStep(static_cast<int>(std::min<size_t>(step, INT_MAX)));
    return c;
}

// The assignment chart, or nothing when it cannot be made: an image wider
// than the PNG format allows, or no individual at all.
std::unique_ptr<chart::XYChart> AssignmentChart(const Vctr2DDbl &ClusteringProb)
{
    const size_t N = ClusteringProb.size();
    // 30 pixels per individual plus a 50 pixel margin on each side, computed in 64 bits so that
    // the INT_MAX test below also covers the int casts of the width and of 30 * N.
    const long long width = 30LL * static_cast<long long>(N) + 100;
    if (N == 0 || width > INT_MAX)
        return nullptr;
    // The first row fixes the number of clusters; shorter rows keep zeros for the rest, and extra
    // entries in longer rows are dropped.
    const size_t K = ClusteringProb[0].size();
    // Transposed, because a layer takes one data set per cluster with one value per bar.
    Vctr2DDbl byCluster(K, Vctr1DDbl(N, 0.0));
    for (size_t i = 0; i < N; ++i)
        for (size_t k = 0; k < K && k < ClusteringProb[i].size(); ++k)
            byCluster[k][i] = ClusteringProb[i][k];
    const Vctr1DDbl labels = OneToN(N);

    auto c = std::make_unique<chart::XYChart>(static_cast<int>(width), 600, kBackground, kEdge, 1);
    chart::BaseChart &base = *c;
    c->SetPlotArea(50, 50, static_cast<int>(30 * N), 500, kPlotBackground, kHorizontalGrid);
    c->SetClipping();
    base.AddTitle("Assignment Probabilities", kTitleFont, kTitleSize, kTitleText).SetBackground(kTitleBar);
    c->XAxis().SetLabels(labels);
    // Percentage bars stack the K shares of every individual to 100; the
    // y labels show that scale as 0 to 1.
    chart::BarLayer &layer = c->AddBarLayer();
    c->YAxis().SetLabelScale(0.01);
    c->YAxis().SetTickDensity(50);
    // The order of adding decides the colour, so cluster k gets palette entry k.
    for (size_t k = 0; k < K; ++k)
        layer.AddDataSet(byCluster[k]);
    return c;
}

void CloseUnused(const OutputTarget &target)
{
    if (target.fd >= 0)
        close(target.fd);
}

}  // namespace

// Returns -1 only when a value is out of range; a failed write gives a warning but still returns
// 0.
int PlotLH(const Vctr1DDbl &LogLikHistory, const std::string &path)
{
    const auto c = HistoryChart(LogLikHistory);
    if (!c)
        return -1;
    if (!c->MakeChart(path))
        WarnRun("Unable to make chart - PlotLH");
    return 0;
}

bool PlotLH(const Vctr1DDbl &LogLikHistory, OutputTarget target)
{
    const auto c = HistoryChart(LogLikHistory);
    if (!c) {
        CloseUnused(target);
        return false;
    }
    if (c->MakeChart(target.fd, target.sync))
        return true;
    WarnRun("Unable to make chart - PlotLH");
    return false;
}

void PlotAP(const Vctr2DDbl &ClusteringProb, const std::string &path)
{
    const auto c = AssignmentChart(ClusteringProb);
    if (!c || !c->MakeChart(path))
        WarnRun("Unable to make chart - PlotAP");
}

bool PlotAP(const Vctr2DDbl &ClusteringProb, OutputTarget target)
{
    const auto c = AssignmentChart(ClusteringProb);
    if (c && c->MakeChart(target.fd, target.sync))
        return true;
    // Only without a chart: after MakeChart the descriptor is already closed, and its number may
    // belong to another file.
    if (!c)
        CloseUnused(target);
    WarnRun("Unable to make chart - PlotAP");
    return false;
}
