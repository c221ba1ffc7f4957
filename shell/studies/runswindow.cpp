/*
 * Shows the project's runs in a sortable table and passes requests for charts on as signals.
 * setProject reads the run folders and hands the result to the model; the view sees it through a
 * sort proxy, so a row number in the view is not a row number in the model. currentRow and
 * exportTable translate between the two, and code that asks the model about a run must use the
 * translated number. The actions serve the toolbar and the context menu alike, and updateActions
 * keeps them in step with the selection.
 */
#include "studies/runswindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/waitcursor.h"
#include "studies/runstablemodel.h"
#include "study/run_set.h"
#include "study/text_files.h"

RunsWindow::RunsWindow(QWidget *parent) : QWidget(parent)
{
    // Closing the window deletes it, so a pointer to it must not be kept past that; StudyWindows
    // looks it up anew each time.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/projectruns.png")));
    setWindowTitle(tr("Runs"));

    model = new RunsTableModel(this);
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    // Without this role the proxy would compare the displayed text and put 10 before 9.
    proxy->setSortRole(RunsTableModel::SortRole);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("runsTable"));
    table->setModel(proxy);
    table->setSortingEnabled(true);
    table->sortByColumn(RunsTableModel::RunColumn, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // The context menu is built from the table's own actions, which are added further down.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(table, &QTableView::doubleClicked, this, &RunsWindow::openAssignmentChart);

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("runsNote"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteLabel->hide();

    // Has to run before the toolbar and the table take the actions, which are null until then.
    createActions();

    auto *toolBar = new QToolBar(this);
    toolBar->addAction(exportAct);
    toolBar->addSeparator();
    toolBar->addAction(openChartAct);
    toolBar->addAction(barPlotAct);
    table->addActions({openChartAct, barPlotAct, exportAct});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(noteLabel);
    layout->addWidget(table);

    // The selection model belongs to the model set on the view, so this connection must follow
    // setModel; another setModel would bring a new selection model without it.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RunsWindow::updateActions);
    // A reset clears the current row without emitting currentRowChanged, so it needs its own
    // connection. The proxy connected to the same signal earlier, in setSourceModel, and has
    // therefore already reset when updateActions asks for the row.
    connect(model, &QAbstractItemModel::modelReset, this, &RunsWindow::updateActions);
    updateActions();
}

void RunsWindow::createActions()
{
    exportAct = new QAction(tr("&Export Table..."), this);
    exportAct->setObjectName(QStringLiteral("exportTableAct"));
    exportAct->setStatusTip(tr("Save the table of runs as tab-separated text"));
    connect(exportAct, &QAction::triggered, this, &RunsWindow::exportTableAs);

    openChartAct = new QAction(QIcon(QStringLiteral(":/images/filegraph.png")), tr("Open &Assignment Chart"), this);
    openChartAct->setObjectName(QStringLiteral("openChartAct"));
    openChartAct->setStatusTip(tr("Open the assignment probability chart of the selected run"));
    connect(openChartAct, &QAction::triggered, this, &RunsWindow::openAssignmentChart);

    barPlotAct = new QAction(QIcon(QStringLiteral(":/images/projectbarplot.png")), tr("&Bar Plot..."), this);
    barPlotAct->setObjectName(QStringLiteral("barPlotAct"));
    barPlotAct->setStatusTip(tr("Show the aligned memberships of the selected run's K as a bar plot"));
    connect(barPlotAct, &QAction::triggered, this, &RunsWindow::barPlotOfCurrentK);
}

void RunsWindow::setProject(const Project &project)
{
    currentProject = project;
    setWindowTitle(tr("Runs - %1").arg(project.baseName()));
    ProjectStudy study;
    {
        // The inner scope ends the wait cursor once the folders have been read.
        WaitCursor wait;
        study = readProjectStudy(project);
    }
    model->setStudy(study);
    // An empty project says so in the table; a refusal of the comparison
    // does not stop the listing, but the marks then compare runs that are
    // not alike.
    const bool comparable = !study.table.empty() && study.problem.isEmpty();
    noteLabel->setText(study.problem);
    // Hidden for a project without runs, where the empty table says enough. With runs listed, the
    // note appears if they differ in their settings or none has completed.
    noteLabel->setVisible(!comparable && !study.runs.empty());
    table->resizeColumnsToContents();
}

int RunsWindow::currentRow() const
{
    const QModelIndex index = table->currentIndex();
    // The view's index belongs to the proxy. With the table sorted in descending order, view row 0
    // may be the model's last row.
    return index.isValid() ? proxy->mapToSource(index).row() : -1;
}

void RunsWindow::updateActions()
{
    const bool hasRow = currentRow() >= 0;
    openChartAct->setEnabled(hasRow);
    // Needs rows but no selection: with no current row the request goes out with an empty list,
    // which stands for every K.
    barPlotAct->setEnabled(model->rowCount() > 0);
    exportAct->setEnabled(true);
}

void RunsWindow::openAssignmentChart()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The model holds the chart relative to the project folder, while the signal promises an
    // absolute path.
    emit graphRequested(currentProject.path + '/' + model->assignmentChart(row));
}

void RunsWindow::barPlotOfCurrentK()
{
    const int row = currentRow();
    QList<int> clusters;
    // An unknown K of 0 is left out, so the request falls back to every K.
    if (row >= 0 && model->clusters(row) > 0)
        clusters << model->clusters(row);
    emit barPlotRequested(clusters);
}

bool RunsWindow::exportTable(const QString &fileName)
{
    std::string text = study::TsvRow(RunsTableModel::tsvHeader());
    // Walks the proxy's rows and maps each one back, so the file keeps the sorting on screen.
    for (int row = 0; row < proxy->rowCount(); ++row)
        text += study::TsvRow(model->tsvFields(proxy->mapToSource(proxy->index(row, 0)).row()));
    std::string error;
    if (study::WriteFileAtomically(localPath(fileName), text, &error))
        return true;
    QMessageBox::warning(this, tr("KELMARA GUI"),
                         tr("Cannot write file %1!\n%2").arg(QDir::toNativeSeparators(fileName), fromUtf8(error)));
    return false;
}

void RunsWindow::exportTableAs()
{
    QString fileName = QFileDialog::getSaveFileName(this, tr("Export Table"),
                                                    currentProject.path + '/' + currentProject.baseName() +
                                                        QStringLiteral("_runs.tsv"),
                                                    tr("Tab-separated text (*.tsv);;All Files (*)"));
    // An empty name means that the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    exportTable(fileName);
}
