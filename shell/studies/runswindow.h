#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "project/project.h"
#include "studies/projectstudy.h"

class QAction;
class QLabel;
class QModelIndex;
class QSortFilterProxyModel;
class QTableView;
class RunsTableModel;

// The runs of the open project side by side: one row per recorded run with
// its settings, seed, average log-likelihood, BIC and times, the best run of
// each K in bold and marked. Sortable by any column; a double-click opens
// the run's assignment chart; the table exports as TSV.
class RunsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit RunsWindow(QWidget *parent = nullptr);

    // Reads the project's runs again and shows them.
    void setProject(const Project &project);
    const Project &project() const { return currentProject; }

    // Writes the rows in the order shown; false after telling the user why
    // not.
    bool exportTable(const QString &fileName);

    QTableView *tableView() const { return table; }
    RunsTableModel *runsModel() const { return model; }
    // The model row of the view's current row, or -1.
    int currentRow() const;

signals:
    // A run's assignment chart, as an absolute path.
    void graphRequested(const QString &fileName);
    // A bar plot of these Ks of the project (empty: every K).
    void barPlotRequested(const QList<int> &clusters);

private slots:
    void exportTableAs();
    void openAssignmentChart();
    void barPlotOfCurrentK();
    void updateActions();

private:
    void createActions();

    Project currentProject;
    RunsTableModel *model;
    QSortFilterProxyModel *proxy;
    QTableView *table;
    QLabel *noteLabel;

    QAction *exportAct = nullptr;
    QAction *openChartAct = nullptr;
    QAction *barPlotAct = nullptr;
};
