#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

#include "project/project.h"
#include "studies/projectstudy.h"

class QAction;
class QChart;
class QChartView;
class QLabel;
class QListWidget;
class QTableWidget;

// Choosing K from the project's runs: the average log-likelihood (each run,
// and the mean +- one standard deviation), delta K, BIC with AIC and ICL, the
// cross-validation error and the runs' agreement against K, each in a chart
// chosen from a list, above the table of the statistics per K (with the K
// each criterion picks) and a note on where delta K is not defined or
// infinite and why, and where the runs disagree. The statistics are the study library's; the
// charts are drawn from them and rebuilt whenever they change. Each chart
// exports as PNG or SVG, the table as TSV.
class ChooseKWindow : public QWidget
{
    Q_OBJECT

public:
    enum Chart { LikelihoodChart, DeltaKChart, BicChart, CvErrorChart, AgreementChart, ChartCount };

    explicit ChooseKWindow(QWidget *parent = nullptr);

    // Reads the project's runs again and rebuilds the table and the charts.
    void setProject(const Project &project);
    const Project &project() const { return currentProject; }

    // The statistics shown, one per K in ascending K; empty when the runs
    // cannot be compared (the note says why).
    const std::vector<study::KSummary> &summary() const { return study.table; }

    QChart *chart(Chart which) const;
    QChartView *chartView(Chart which) const { return views[which]; }
    // The charts shown side by side, chosen from the list beside them (the
    // others are kept up to date all the same).
    void setChartShown(Chart which, bool shown);
    bool chartShown(Chart which) const;
    QListWidget *chartList() const { return charts; }
    QTableWidget *tableWidget() const { return table; }
    QString noteText() const;

    // PNG or SVG after the file name's ending; false after telling the user
    // why not.
    bool exportChart(Chart which, const QString &fileName);
    // The table of kelmara-study summary; false after telling the user why
    // not.
    bool exportTable(const QString &fileName);

signals:
    // A bar plot of these Ks of the project (empty: every K).
    void barPlotRequested(const QList<int> &clusters);

private slots:
    void exportTableAs();
    void requestBarPlot();

private:
    void createActions();
    void rebuild();
    void rebuildLikelihoodChart();
    void rebuildDeltaKChart();
    void rebuildBicChart();
    void rebuildCvErrorChart();
    void rebuildAgreementChart();
    void fillTable();
    void exportChartAs(Chart which);
    QString chartTitle(Chart which) const;

    Project currentProject;
    ProjectStudy study;
    bool comparable = false;

    QChartView *views[ChartCount] = {};
    QListWidget *charts = nullptr;
    QTableWidget *table = nullptr;
    QLabel *noteLabel = nullptr;

    QAction *exportTableAct = nullptr;
    QAction *exportChartActs[ChartCount] = {};
    QAction *barPlotAct = nullptr;
};
