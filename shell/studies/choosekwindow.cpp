/*
 * Draws a project's runs per K as charts and a summary table, so that the user can compare the Ks.
 * A project is read once into a shared study result; a rebuild then empties every chart, refills
 * the table and, if the result can be compared, draws each chart from that same result. The
 * drawing steps take the first and last table rows as the K range, so they run only after the
 * check for a non-empty table. A checkable list decides which chart views are visible, and hidden
 * ones are still drawn. Exports write a view's picture as PNG or SVG, or the table as text, and
 * report failures in a message box.
 */
#include "studies/choosekwindow.h"

#include <QAction>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/waitcursor.h"
#include "study/criteria.h"
#include "study/run_set.h"
#include "study/text_files.h"

namespace {

// The extent of the values a chart shows, for its value axis.
struct Extent
{
    // Starts inside out, low at plus infinity and high at minus infinity, so the first finite
    // value sets both ends and low > high means that nothing was added.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void add(double value)
    {
        // NaN and infinities are skipped, since a single one would make the axis range unusable.
        if (!std::isfinite(value))
            return;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    bool empty() const { return low > high; }
};

// Builds an axis a little wider than the values. From 100 to 200 the pad is 8, giving 92 to 208; a
// lone -1000 gets a pad of 50, and a lone 0 gets 1. With an empty extent the axis keeps its
// default range. The axis has no owner until the caller adds it to a chart.
QValueAxis *valueAxis(const QString &title, const Extent &extent)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    if (!extent.empty()) {
        // A single value (or none that differ) still gets a visible range.
        const double pad = extent.high > extent.low ? (extent.high - extent.low) * 0.08
                                                    : std::max(1.0, std::abs(extent.low) * 0.05);
        axis->setRange(extent.low - pad, extent.high + pad);
        // Must follow setRange, because it rounds the range just set, and the ticks, to readable
        // numbers.
        axis->applyNiceNumbers();
    }
    return axis;
}

// K is a whole number: ticks on whole numbers only, half a step of room at
// either end so that the first and last points are not on the frame.
QValueAxis *clustersAxis(int lowK, int highK)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(QCoreApplication::translate("ChooseKWindow", "K"));
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setTickType(QValueAxis::TicksDynamic);
    // Ticks are counted from 0 in whole steps, so they fall on whole Ks although the range itself
    // begins at a half.
    axis->setTickAnchor(0);
    // The K span divided by 20 and rounded up, at least 1. Ks 1 to 10 give 28 / 20 = 1, a tick on
    // each K; Ks 1 to 30 give 48 / 20 = 2, a tick on every second one.
    axis->setTickInterval(std::max(1, (highK - lowK + 19) / 20));
    axis->setRange(lowK - 0.5, highK + 0.5);
    axis->setMinorTickCount(0);
    return axis;
}

// Empties a chart for redrawing but leaves its title alone, so a title that depends on the data
// has to be set again by whoever draws.
void clearChart(QChart *chart)
{
    // This deletes the series as well, so no pointer to a series may be kept from one rebuild to
    // the next.
    chart->removeAllSeries();
    const QList<QAbstractAxis *> axes = chart->axes();
    for (QAbstractAxis *axis : axes) {
        chart->removeAxis(axis);
        // removeAxis hands ownership back to the caller, so without the delete each rebuild would
        // leak the old axes.
        delete axis;
    }
}

// Both axes must already have been added to this chart, and the series has to be added before
// attachAxis, which fails for a series or an axis the chart does not hold. From here on the chart
// owns the series.
void attach(QChart *chart, QAbstractSeries *series, QValueAxis *x, QValueAxis *y)
{
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// The series returned has no owner until it is attached to a chart.
QScatterSeries *pointSeries(const char *objectName, const QString &name, double size)
{
    auto *series = new QScatterSeries;
    series->setObjectName(QLatin1String(objectName));
    series->setName(name);
    series->setMarkerSize(size);
    return series;
}

} // namespace

ChooseKWindow::ChooseKWindow(QWidget *parent) : QWidget(parent)
{
    // Closing the window deletes it, so a pointer kept elsewhere is dangling after the close
    // unless it is guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/projectchoosek.png")));
    setWindowTitle(tr("Choose K"));

    // Has to come first: the chart views, the table and the tool bar below all take the actions
    // made here.
    createActions();

    // These names, the list texts and the views are all indexed by Chart value, so a new chart
    // needs an entry at the same position in each array, and in those of createActions and
    // exportChartAs.
    static const char *const viewNames[ChartCount] = {"likelihoodChart", "deltaKChart", "bicChart", "cvErrorChart",
                                                      "agreementChart"};
    const QString listNames[ChartCount] = {tr("Average log-likelihood"), tr("Delta K"), tr("BIC, AIC, ICL"),
                                           tr("Cross-validation error"), tr("Agreement between runs")};
    charts = new QListWidget(this);
    charts->setObjectName(QStringLiteral("chartList"));
    charts->setMaximumWidth(190);
    for (int c = 0; c < ChartCount; ++c) {
        auto *item = new QListWidgetItem(listNames[c], charts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The three of old by default; the others on request.
        item->setCheckState(c <= BicChart ? Qt::Checked : Qt::Unchecked);
    }
    auto *chartsArea = new QWidget(this);
    auto *chartsLayout = new QHBoxLayout(chartsArea);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(charts);
    for (int c = 0; c < ChartCount; ++c) {
        auto *chart = new QChart;
        chart->setTitle(chartTitle(Chart(c)));
        chart->legend()->setAlignment(Qt::AlignBottom);
        // The view takes ownership of the chart, which lives as long as the window; rebuilds
        // change only its contents.
        QChartView *view = new QChartView(chart, chartsArea);
        view->setObjectName(QLatin1String(viewNames[c]));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(240, 220);
        // A right click on the view offers the actions added to it, here just the export of this
        // one chart.
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        view->addAction(exportChartActs[c]);
        views[c] = view;
        chartsLayout->addWidget(view, 1);
        // Set by hand to match the check states above, because the connection that keeps the two
        // in step is made only after this loop.
        view->setVisible(c <= BicChart);
    }
    // A list row is also the Chart value, so the row finds the view. Connected after the list and
    // the views are filled, so the handler never meets a view that does not exist yet.
    connect(charts, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const int c = charts->row(item);
        if (c >= 0 && c < ChartCount)
            views[c]->setVisible(item->checkState() == Qt::Checked);
    });

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("deltaKNote"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("summaryTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // The order must match the cells built in fillTable, which also picks out its text columns by
    // number.
    const QStringList headers = {tr("K"),
                                 tr("Runs"),
                                 tr("Failed"),
                                 tr("Mean AL"),
                                 tr("SD AL"),
                                 tr("Mean BIC"),
                                 tr("Best Run"),
                                 tr("Best AL"),
                                 tr("Delta K"),
                                 tr("Why Delta K Is Not Defined"),
                                 tr("Mean AIC"),
                                 tr("Mean ICL"),
                                 tr("Mean CV Error"),
                                 tr("SD CV Error"),
                                 tr("Modes"),
                                 tr("Runs in Major Mode"),
                                 tr("Similarity of All Runs"),
                                 tr("Similarity in Major Mode"),
                                 tr("Picked By")};
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->addAction(exportTableAct);

    auto *lower = new QWidget(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(4, 0, 4, 0);
    lowerLayout->addWidget(noteLabel);
    lowerLayout->addWidget(table);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(chartsArea);
    splitter->addWidget(lower);
    // Extra height is shared three to one between the charts and the lower part with the note and
    // the table.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto *toolBar = new QToolBar(this);
    auto *exportChartButton = new QToolButton(toolBar);
    exportChartButton->setText(tr("Export &Chart"));
    exportChartButton->setPopupMode(QToolButton::InstantPopup);
    auto *exportChartMenu = new QMenu(exportChartButton);
    // The same action objects serve this menu and the context menus of the views, so a change to
    // one shows in both places.
    for (QAction *action : exportChartActs)
        exportChartMenu->addAction(action);
    exportChartButton->setMenu(exportChartMenu);
    toolBar->addWidget(exportChartButton);
    toolBar->addAction(exportTableAct);
    toolBar->addSeparator();
    toolBar->addAction(barPlotAct);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(splitter);
}

// Gives the usual title of a chart, also used as the title inside an exported SVG. The BIC and
// cross-validation charts replace it on screen while they have no values to show.
QString ChooseKWindow::chartTitle(Chart which) const
{
    switch (which) {
    case LikelihoodChart: return tr("Average log-likelihood (mean \u00b1 sd)");
    case DeltaKChart: return tr("Delta K");
    case BicChart: return tr("BIC (lower is better)");
    case CvErrorChart: return tr("Cross-validation error (mean \u00b1 sd, lower is better)");
    case AgreementChart: return tr("Agreement between runs (mean similarity)");
    default: return {};
    }
}

void ChooseKWindow::createActions()
{
    static const char *const names[ChartCount] = {"exportLikelihoodChartAct", "exportDeltaKChartAct",
                                                  "exportBicChartAct", "exportCvErrorChartAct",
                                                  "exportAgreementChartAct"};
    const QString texts[ChartCount] = {tr("&Log-Likelihood Chart..."), tr("&Delta K Chart..."),
                                       tr("&BIC Chart..."), tr("&Cross-Validation Error Chart..."),
                                       tr("&Agreement Chart...")};
    for (int c = 0; c < ChartCount; ++c) {
        QAction *action = new QAction(texts[c], this);
        action->setObjectName(QLatin1String(names[c]));
        action->setStatusTip(tr("Save the chart as a PNG or SVG picture"));
        // c is captured by value, since the loop variable is gone by the time the action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, c] { exportChartAs(Chart(c)); });
        exportChartActs[c] = action;
    }

    exportTableAct = new QAction(tr("Export &Table..."), this);
    exportTableAct->setObjectName(QStringLiteral("exportTableAct"));
    exportTableAct->setStatusTip(tr("Save the statistics per K as tab-separated text"));
    connect(exportTableAct, &QAction::triggered, this, &ChooseKWindow::exportTableAs);

    barPlotAct = new QAction(QIcon(QStringLiteral(":/images/projectbarplot.png")), tr("&Bar Plot..."), this);
    barPlotAct->setObjectName(QStringLiteral("barPlotAct"));
    barPlotAct->setStatusTip(tr("Show the aligned memberships of every K as a bar plot"));
    connect(barPlotAct, &QAction::triggered, this, &ChooseKWindow::requestBarPlot);
}

QChart *ChooseKWindow::chart(Chart which) const
{
    return views[which]->chart();
}

void ChooseKWindow::setChartShown(Chart which, bool shown)
{
    // Only the check state is changed; the list's itemChanged signal then shows or hides the view.
    // The list stays the one record of what is shown, which chartShown reads back.
    charts->item(which)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

bool ChooseKWindow::chartShown(Chart which) const
{
    return charts->item(which)->checkState() == Qt::Checked;
}

QString ChooseKWindow::noteText() const
{
    return noteLabel->text();
}

// Reads the project afresh and redraws everything. Which charts are shown is left as the user set
// it.
void ChooseKWindow::setProject(const Project &project)
{
    currentProject = project;
    setWindowTitle(tr("Choose K - %1").arg(project.baseName()));
    {
        WaitCursor wait;
        // The inner block ends the WaitCursor's life when the reading is done, before the
        // redrawing. The member study shares its name with the namespace, but before :: only the
        // namespace is looked up, so both can be used in one method.
        study = readProjectStudy(project, true);
    }
    rebuild();
}

void ChooseKWindow::rebuild()
{
    // Set before anything else, because fillTable and the two actions below depend on it. It also
    // guarantees the non-empty table that the chart methods need for front() and back().
    comparable = study.problem.isEmpty() && !study.table.empty();
    // Cleared even when there is nothing to compare, so that curves of an earlier project do not
    // stay beside the new note.
    for (QChartView *view : views)
        clearChart(view->chart());
    fillTable();
    barPlotAct->setEnabled(comparable);
    exportTableAct->setEnabled(comparable);
    if (!comparable) {
        noteLabel->setText(study.problem);
        return;
    }

    rebuildLikelihoodChart();
    rebuildDeltaKChart();
    rebuildBicChart();
    rebuildCvErrorChart();
    rebuildAgreementChart();

    // An absent delta K and an infinite one are both missing from the chart, so the note lists
    // them separately, each with its K and the reason stored with it. A K can also appear under
    // the disagreements.
    QStringList undefined, infinite, disagree;
    for (const study::KSummary &k : study.table) {
        if (!k.DeltaK)
            undefined << tr("K = %1: %2").arg(k.K).arg(fromUtf8(k.DeltaKNote));
        else if (std::isinf(*k.DeltaK))
            infinite << tr("K = %1: %2").arg(k.K).arg(fromUtf8(k.DeltaKNote));
        if (k.Agreement && !k.Agreement->Note.empty())
            disagree << tr("K = %1: %2").arg(k.K).arg(fromUtf8(k.Agreement->Note));
    }
    QStringList paragraphs;
    if (!undefined.isEmpty())
        paragraphs << tr("Delta K is not defined at\n%1").arg(undefined.join('\n'));
    if (!infinite.isEmpty())
        paragraphs << tr("Delta K is infinite (not drawn) at\n%1").arg(infinite.join('\n'));
    if (!disagree.isEmpty())
        paragraphs << tr("The runs disagree at\n%1").arg(disagree.join('\n'));
    if (!study.comparisonProblem.isEmpty())
        paragraphs << tr("The runs' memberships were not compared: %1").arg(study.comparisonProblem);
    noteLabel->setText(paragraphs.join(QStringLiteral("\n\n")));
}

void ChooseKWindow::rebuildLikelihoodChart()
{
    QChart *chart = views[LikelihoodChart]->chart();
    // Taking the ends of the table as the range relies on its rows being in ascending K.
    const int lowK = study.table.front().K, highK = study.table.back().K;
    Extent extent;

    auto *upper = new QLineSeries;
    auto *lower = new QLineSeries;
    auto *mean = new QLineSeries;
    mean->setObjectName(QStringLiteral("meanSeries"));
    mean->setName(tr("mean"));
    // A line through a single point draws nothing, so the points are shown for a project with only
    // one usable K.
    mean->setPointsVisible(true);
    for (const study::KSummary &k : study.table) {
        if (!std::isfinite(k.MeanAverageLogLikelihood))
            continue;
        // One run has no spread to show: the band closes at its mean.
        const double sd = k.SdAverageLogLikelihood && std::isfinite(*k.SdAverageLogLikelihood) ? *k.SdAverageLogLikelihood : 0.0;
        mean->append(k.K, k.MeanAverageLogLikelihood);
        upper->append(k.K, k.MeanAverageLogLikelihood + sd);
        lower->append(k.K, k.MeanAverageLogLikelihood - sd);
        // Both edges of the band go into the extent. With a mean of -1.2 and an sd of 0.1 the axis
        // must cover -1.3 to -1.1, and the single runs added below may widen it further.
        extent.add(k.MeanAverageLogLikelihood + sd);
        extent.add(k.MeanAverageLogLikelihood - sd);
    }
    auto *band = new QAreaSeries(upper, lower);
    band->setObjectName(QStringLiteral("sdBand"));
    band->setName(tr("mean \u00b1 sd"));
    // An area series does not own its two edge lines. As its children they are deleted with it
    // when the chart is cleared.
    upper->setParent(band);
    lower->setParent(band);

    QScatterSeries *runs = pointSeries("runSeries", tr("runs"), 7);
    for (const study::RunInfo &run : study.runs) {
        // Only completed runs with a finite value are drawn, so one point stands for one usable
        // run.
        if (run.Status != study::RunStatus::Completed || !std::isfinite(run.AverageLogLikelihood))
            continue;
        runs->append(run.K, run.AverageLogLikelihood);
        extent.add(run.AverageLogLikelihood);
    }

    QValueAxis *x = clustersAxis(lowK, highK);
    QValueAxis *y = valueAxis(tr("average log-likelihood"), extent);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    attach(chart, band, x, y);
    attach(chart, mean, x, y);
    attach(chart, runs, x, y);
    // Read after attaching, because the chart's theme gives a series its colour when it is added.
    // The band then gets the same colour, mostly transparent, so that mean and band read as one.
    QColor fill = mean->color();
    fill.setAlpha(60);
    band->setColor(fill);
    band->setBorderColor(Qt::transparent);
    runs->setColor(QColor(60, 60, 70));
    runs->setBorderColor(Qt::transparent);
}

void ChooseKWindow::rebuildDeltaKChart()
{
    QChart *chart = views[DeltaKChart]->chart();
    const int lowK = study.table.front().K, highK = study.table.back().K;
    Extent extent;
    // Keeps zero on the axis. With a largest delta K of 50 the range is -4 to 54 before rounding,
    // and with no delta K at all the lone zero still gives -1 to 1.
    extent.add(0.0);

    QValueAxis *x = clustersAxis(lowK, highK);
    chart->addAxis(x, Qt::AlignBottom);

    QScatterSeries *points = pointSeries("deltaKSeries", tr("delta K"), 9);
    // Lines join only neighbouring Ks that both have delta K: a line across
    // a K without it would suggest a value there.
    QList<QLineSeries *> lines;
    // Points at the last K that had a finite delta K, or is null after a gap. It points into the
    // study's table, which does not change during the loop.
    const study::KSummary *previous = nullptr;
    for (const study::KSummary &k : study.table) {
        if (!k.DeltaK || !std::isfinite(*k.DeltaK)) {
            previous = nullptr;
            continue;
        }
        points->append(k.K, *k.DeltaK);
        extent.add(*k.DeltaK);
        if (previous && previous->K == k.K - 1) {
            // Starts a new line unless the last one already ends at the previous K. With delta K
            // at 2, 3, 4, 6 and 7, K = 3 opens a line at 2, K = 4 extends it, K = 5 resets
            // previous, and K = 7 finds the last line ending at 4, so it opens a second one at 6.
            // A K without such a neighbour is just a point.
            if (lines.isEmpty() || lines.back()->points().back().x() != previous->K) {
                lines.append(new QLineSeries);
                lines.back()->setObjectName(QStringLiteral("deltaKLine"));
                lines.back()->append(previous->K, *previous->DeltaK);
            }
            lines.back()->append(k.K, *k.DeltaK);
        }
        previous = &k;
    }

    QValueAxis *y = valueAxis(tr("delta K"), extent);
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries *line : lines)
        attach(chart, line, x, y);
    attach(chart, points, x, y);
    for (QLineSeries *line : lines) {
        // Colours and legend markers are available only once the series are in the chart, hence
        // this second loop. The lines take the points' colour and lose their markers, leaving a
        // single delta K entry in the legend.
        line->setColor(points->color());
        const QList<QLegendMarker *> markers = chart->legend()->markers(line);
        for (QLegendMarker *marker : markers)
            marker->setVisible(false);
    }
}

void ChooseKWindow::rebuildBicChart()
{
    QChart *chart = views[BicChart]->chart();
    const int lowK = study.table.front().K, highK = study.table.back().K;
    Extent extent;

    auto *line = new QLineSeries;
    line->setObjectName(QStringLiteral("bicSeries"));
    line->setName(tr("mean BIC"));
    line->setPointsVisible(true);
    for (const study::KSummary &k : study.table) {
        if (!k.MeanBic || !std::isfinite(*k.MeanBic))
            continue;
        line->append(k.K, *k.MeanBic);
        extent.add(*k.MeanBic);
    }
    // AIC and ICL beside BIC, on its scale, where the runs give them.
    const auto criterionLine = [&](const char *name, const QString &label,
                                   std::optional<double> study::KSummary::*field) {
        // Called once per criterion, with a pointer to the field to plot. It also widens the
        // shared extent, so both calls must come before the value axis is built.
        auto *series = new QLineSeries;
        series->setObjectName(QLatin1String(name));
        series->setName(label);
        series->setPointsVisible(true);
        for (const study::KSummary &k : study.table) {
            const std::optional<double> &value = k.*field;
            if (!value || !std::isfinite(*value))
                continue;
            series->append(k.K, *value);
            extent.add(*value);
        }
        return series;
    };
    QLineSeries *aic = criterionLine("aicSeries", tr("mean AIC"), &study::KSummary::MeanAic);
    QLineSeries *icl = criterionLine("iclSeries", tr("mean ICL"), &study::KSummary::MeanIcl);
    QValueAxis *x = clustersAxis(lowK, highK);
    QValueAxis *y = valueAxis(tr("BIC, AIC, ICL"), extent);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    attach(chart, line, x, y);
    for (QLineSeries *series : {aic, icl}) {
        if (series->count() > 0)
            attach(chart, series, x, y);
        else
            delete series;
    }
    // Both branches set the title, because clearing the chart keeps the one from the last rebuild.
    // Only BIC is tested; AIC and ICL do not affect it.
    if (line->count() == 0)
        chart->setTitle(tr("BIC (the runs have no run records)"));
    else
        chart->setTitle(chartTitle(BicChart));
}

void ChooseKWindow::rebuildCvErrorChart()
{
    QChart *chart = views[CvErrorChart]->chart();
    const int lowK = study.table.front().K, highK = study.table.back().K;
    Extent extent;
    auto *mean = new QLineSeries;
    mean->setObjectName(QStringLiteral("cvErrorSeries"));
    mean->setName(tr("mean CV error"));
    mean->setPointsVisible(true);
    QScatterSeries *runs = pointSeries("cvRunSeries", tr("runs"), 7);
    for (const study::KSummary &k : study.table)
        if (k.MeanCvError && std::isfinite(*k.MeanCvError)) {
            // The means come from the table and the points below from the single runs; both widen
            // the same extent, so a run far from its mean still fits.
            mean->append(k.K, *k.MeanCvError);
            extent.add(*k.MeanCvError);
        }
    for (const study::RunInfo &run : study.runs)
        if (run.Status == study::RunStatus::Completed && run.CvError && std::isfinite(*run.CvError)) {
            runs->append(run.K, *run.CvError);
            extent.add(*run.CvError);
        }
    QValueAxis *x = clustersAxis(lowK, highK);
    QValueAxis *y = valueAxis(tr("CV error"), extent);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    attach(chart, mean, x, y);
    attach(chart, runs, x, y);
    // Set in either case, so that a project with cross-validation does not inherit the title of
    // one without.
    chart->setTitle(mean->count() == 0 ? tr("Cross-validation error (the runs were made without --cv)")
                                       : chartTitle(CvErrorChart));
}

void ChooseKWindow::rebuildAgreementChart()
{
    QChart *chart = views[AgreementChart]->chart();
    const int lowK = study.table.front().K, highK = study.table.back().K;
    auto *all = new QLineSeries;
    all->setObjectName(QStringLiteral("similarityAllSeries"));
    all->setName(tr("all runs"));
    all->setPointsVisible(true);
    auto *major = new QLineSeries;
    major->setObjectName(QStringLiteral("similarityMajorSeries"));
    major->setName(tr("within the major mode"));
    major->setPointsVisible(true);
    for (const study::KSummary &k : study.table) {
        if (!k.Agreement)
            continue;
        // The two similarities are tested separately, so a K can have a point on one line and none
        // on the other.
        if (k.Agreement->MeanSimilarity)
            all->append(k.K, *k.Agreement->MeanSimilarity);
        if (k.Agreement->MajorModeSimilarity)
            major->append(k.K, *k.Agreement->MajorModeSimilarity);
    }
    QValueAxis *x = clustersAxis(lowK, highK);
    auto *y = new QValueAxis;
    y->setTitleText(tr("mean similarity"));
    // A fixed range instead of one fitted to the data, so that small differences are not blown up
    // and projects can be compared by eye. The room above 1 keeps a point at 1 off the frame.
    y->setRange(0.0, 1.05);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    attach(chart, all, x, y);
    attach(chart, major, x, y);
}

void ChooseKWindow::fillTable()
{
    // Zero rows drops the contents of an earlier project when the new one cannot be compared.
    table->setRowCount(comparable ? int(study.table.size()) : 0);
    if (!comparable)
        return;
    // The picks are made once from the whole table; each row then asks which of them chose its K.
    const std::vector<study::KPick> picks = study::PickK(study.table);
    for (int row = 0; row < int(study.table.size()); ++row) {
        const study::KSummary &k = study.table.at(size_t(row));
        const std::optional<study::KAgreement> &a = k.Agreement;
        // One entry per header, in the same order. The agreement cells stay blank for a K without
        // an agreement result.
        const QString cells[] = {QString::number(k.K),
                                 QString::number(k.Runs),
                                 QString::number(k.Failed),
                                 displayNumber(k.MeanAverageLogLikelihood),
                                 displayNumber(k.SdAverageLogLikelihood),
                                 displayNumber(k.MeanBic),
                                 fromUtf8(k.BestRun),
                                 displayNumber(k.BestAverageLogLikelihood),
                                 displayNumber(k.DeltaK),
                                 fromUtf8(k.DeltaKNote),
                                 displayNumber(k.MeanAic),
                                 displayNumber(k.MeanIcl),
                                 displayNumber(k.MeanCvError),
                                 displayNumber(k.SdCvError),
                                 a ? QString::number(a->Modes) : QString(),
                                 a ? QString::number(a->MajorModeRuns) : QString(),
                                 a ? displayNumber(a->MeanSimilarity) : QString(),
                                 a ? displayNumber(a->MajorModeSimilarity) : QString(),
                                 fromUtf8(study::PickedBy(picks, k.K))};
        for (int column = 0; column < int(std::size(cells)); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // Columns 6, 9 and 18 hold text (best run, the delta K reason, picked by) and keep the
            // default alignment; the others are numbers, set to the right. Moving a column means
            // changing these numbers too.
            if (column != 6 && column != 9 && column != 18)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // does not leak.
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
}

// Writes the view as it stands at its present size, in the format named by the file's ending in
// either case. Returns false after telling the user why.
bool ChooseKWindow::exportChart(Chart which, const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QChartView *view = views[which];
    // Writes to a temporary file that replaces the target only on commit. Any return without a
    // commit discards it and leaves an existing file as it was.
    QSaveFile file(fileName);
    bool written = false;
    if (suffix == QLatin1String("png")) {
        // The steps run left to right and stop at the first failure, so a picture that could not
        // be saved in full is never committed.
        written = file.open(QIODevice::WriteOnly) && view->grab().save(&file, "PNG") && file.commit();
    } else if (suffix == QLatin1String("svg")) {
        if (file.open(QIODevice::WriteOnly)) {
            QSvgGenerator svg;
            svg.setOutputDevice(&file);
            svg.setSize(view->size());
            // The view box equals the size, so one SVG unit is one pixel of the view.
            svg.setViewBox(QRect(QPoint(0, 0), view->size()));
            svg.setTitle(chartTitle(which));
            QPainter painter;
            if (painter.begin(&svg)) {
                view->render(&painter);
                // The painter must end before the commit, because the generator writes its output
                // to the file when painting ends.
                written = painter.end() && file.commit();
            }
        }
    } else {
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Cannot export the chart as %1!\nName the file .png or .svg.")
                                 .arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!written)
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Cannot write file %1!\n%2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return written;
}

bool ChooseKWindow::exportTable(const QString &fileName)
{
    std::string error;
    // The text is formatted from the study's values, not from the cells on show. A failed write
    // leaves its reason in error for the message.
    if (study::WriteFileAtomically(localPath(fileName), study::FormatSummaryTable(study.table), &error))
        return true;
    QMessageBox::warning(this, tr("KELMARA GUI"),
                         tr("Cannot write file %1!\n%2").arg(QDir::toNativeSeparators(fileName), fromUtf8(error)));
    return false;
}

void ChooseKWindow::exportChartAs(Chart which)
{
    static const char *const stems[ChartCount] = {"_loglikelihood", "_deltak", "_bic", "_cverror", "_agreement"};
    const QString png = tr("PNG picture (*.png)"), svg = tr("SVG picture (*.svg)");
    // Preselects PNG; the dialog writes the filter the user chose back into this variable.
    QString filter = png;
    QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export Chart"), currentProject.path + '/' + currentProject.baseName() + QLatin1String(stems[which]),
        png + QStringLiteral(";;") + svg, &filter);
    if (fileName.isEmpty())
        return;
    // A typed ending wins over the filter. Without one the filter decides: demo_bic saved under
    // the SVG filter becomes demo_bic.svg.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    // The result can be ignored, since exportChart has already reported a failure.
    exportChart(which, fileName);
}

void ChooseKWindow::exportTableAs()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export Table"), currentProject.path + '/' + currentProject.baseName() + QStringLiteral("_summary.tsv"),
        tr("Tab-separated text (*.tsv);;All Files (*)"));
    // An empty name means that the dialog was cancelled.
    if (!fileName.isEmpty())
        exportTable(fileName);
}

void ChooseKWindow::requestBarPlot()
{
    // This window opens no plot itself; it only emits the signal, with an empty argument that
    // names no particular choice, and leaves the rest to whoever is connected.
    emit barPlotRequested({});
}
