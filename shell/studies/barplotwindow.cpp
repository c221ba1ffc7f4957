/*
 * Shows a project's runs as a bar plot with one panel per chosen K, and exports the picture or the
 * aligned Q files. setProject reads and aligns the runs into plotStudy, fills the choice boxes
 * from it and calls rebuild. After that each change of a choice comes back to rebuild through the
 * widgets' signals; it picks one mode per K, adds names and groups, orders the individuals and
 * hands the result to the view. The filling flag silences rebuild while code itself is changing
 * the boxes. Zoom only alters the view's minimum width inside the scroll area and leaves the plot
 * data alone.
 */
#include "studies/barplotwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/waitcursor.h"
#include "studies/barplotview.h"
#include "studies/projectstudy.h"
#include "study/plot/bar_plot.h"
#include "study/run_set.h"
#include "study/sample_labels.h"

namespace {

// Six doublings from 1, the step zoomIn takes: 2, 4, 8, 16, 32, 64.
constexpr double MaximumZoom = 64.0;

QString runsText(int runs)
{
    return runs == 1 ? QCoreApplication::translate("BarPlotWindow", "1 run")
                     : QCoreApplication::translate("BarPlotWindow", "%1 runs").arg(runs);
}

QString folderName(const std::string &folder)
{
    return fromLocalPath(std::filesystem::path(folder).filename().string());
}

} // namespace

BarPlotWindow::BarPlotWindow(QWidget *parent) : QWidget(parent)
{
    // Closing deletes the window, so it has to be created with new, and a plain pointer kept to it
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/projectbarplot.png")));
    setWindowTitle(tr("Bar Plot"));

    createActions();

    clustersList = new QListWidget(this);
    clustersList->setObjectName(QStringLiteral("clustersList"));
    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("modeBox"));
    groupBox = new QComboBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupOrderBox = new QComboBox(this);
    groupOrderBox->setObjectName(QStringLiteral("groupOrderBox"));
    // Each entry carries its enum value as an int; rebuild casts it back, and setGroupOrder finds
    // the entry by it. The order of the entries is therefore free to change, their data is not.
    groupOrderBox->addItem(tr("As in the data file"), int(barplot::GroupOrder::FirstAppearance));
    groupOrderBox->addItem(tr("By name"), int(barplot::GroupOrder::Name));
    sortBox = new QCheckBox(tr("By main cluster"), this);
    sortBox->setObjectName(QStringLiteral("sortBox"));
    sortBox->setChecked(true);
    sortClustersBox = new QComboBox(this);
    sortClustersBox->setObjectName(QStringLiteral("sortClustersBox"));

    auto *choices = new QWidget(this);
    auto *form = new QFormLayout(choices);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(tr("&Clusters (K):"), clustersList);
    form->addRow(tr("&Mode:"), modeBox);
    form->addRow(tr("&Groups from:"), groupBox);
    form->addRow(tr("Group &order:"), groupOrderBox);
    form->addRow(tr("&Sort inside groups:"), sortBox);
    form->addRow(tr("Sort &by K:"), sortClustersBox);
    choices->setMaximumWidth(220);

    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // and deletes it.
    view = new BarPlotView;
    view->setObjectName(QStringLiteral("barPlotView"));
    view->installEventFilter(this);
    scrollArea = new QScrollArea(this);
    // The scroll area stretches the view to the viewport as long as the view's minimum width
    // allows it. applyZoom relies on this: raising that minimum is what makes the view wider than
    // the window and brings up the scroll bar.
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(view);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two objects are watched by the same eventFilter: the view for Ctrl and the wheel, the
    // viewport for its resizes.
    scrollArea->viewport()->installEventFilter(this);

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("barPlotNote"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(scrollArea, 1);
    rightLayout->addWidget(noteLabel);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(choices);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);

    auto *toolBar = new QToolBar(this);
    toolBar->addAction(exportPictureAct);
    toolBar->addAction(exportQFilesAct);
    toolBar->addSeparator();
    toolBar->addAction(zoomInAct);
    toolBar->addAction(zoomOutAct);
    toolBar->addAction(zoomFitAct);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addActions({zoomInAct, zoomOutAct, zoomFitAct, exportPictureAct, exportQFilesAct});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(splitter);

    // Connected last, after the fixed entries and the sort check mark are set, so building the
    // window does not call rebuild before its widgets and actions exist.
    connect(clustersList, &QListWidget::itemChanged, this, &BarPlotWindow::rebuild);
    for (QComboBox *box : {modeBox, groupBox, groupOrderBox, sortClustersBox})
        connect(box, &QComboBox::currentIndexChanged, this, &BarPlotWindow::rebuild);
    connect(sortBox, &QCheckBox::toggled, this, &BarPlotWindow::rebuild);
}

void BarPlotWindow::createActions()
{
    exportPictureAct = new QAction(tr("&Export Picture..."), this);
    exportPictureAct->setObjectName(QStringLiteral("exportPictureAct"));
    exportPictureAct->setStatusTip(tr("Save the bar plot as a PNG, SVG or PDF file"));
    connect(exportPictureAct, &QAction::triggered, this, &BarPlotWindow::exportPictureAs);

    exportQFilesAct = new QAction(tr("Export &Q Files..."), this);
    exportQFilesAct->setObjectName(QStringLiteral("exportQFilesAct"));
    exportQFilesAct->setStatusTip(tr("Save every run's aligned memberships and each mode's consensus as Q files"));
    connect(exportQFilesAct, &QAction::triggered, this, &BarPlotWindow::exportQFilesAs);

    zoomInAct = new QAction(tr("Zoom &In"), this);
    zoomInAct->setObjectName(QStringLiteral("zoomInAct"));
    zoomInAct->setShortcut(QKeySequence::ZoomIn);
    // The shortcut works while the keyboard focus is in a widget the action was added to, or in
    // one of its children. That is why the zoom actions are also added to the window itself at the
    // end of this method: the keys then work from the choice boxes too.
    zoomInAct->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(zoomInAct, &QAction::triggered, this, &BarPlotWindow::zoomIn);

    zoomOutAct = new QAction(tr("Zoom &Out"), this);
    zoomOutAct->setObjectName(QStringLiteral("zoomOutAct"));
    zoomOutAct->setShortcut(QKeySequence::ZoomOut);
    zoomOutAct->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(zoomOutAct, &QAction::triggered, this, &BarPlotWindow::zoomOut);

    zoomFitAct = new QAction(tr("&Fit to Window"), this);
    zoomFitAct->setObjectName(QStringLiteral("zoomFitAct"));
    connect(zoomFitAct, &QAction::triggered, this, &BarPlotWindow::zoomToFit);
    addActions({zoomInAct, zoomOutAct});
}

void BarPlotWindow::setProject(const Project &project)
{
    // The order matters: readRuns fills plotStudy, fillChoices makes the boxes from it, and
    // rebuild reads both. The wait cursor covers only the reading and is gone before the window is
    // filled.
    currentProject = project;
    setWindowTitle(tr("Bar Plot - %1").arg(project.baseName()));
    {
        WaitCursor wait;
        readRuns();
    }
    fillChoices();
    rebuild();
}

// Every K is aligned, shown or not, so that the colours follow the same
// chain from K to K as in the Q files and in kelmara-study plot.
void BarPlotWindow::readRuns()
{
    // What an earlier project left is dropped first, so a return halfway down cannot mix two
    // projects. The group column goes to -1, a value groupBox does not offer (its entries start at
    // 0), which makes the next readLabels read the file again.
    plotStudy = study::BarPlotStudy();
    readProblem.clear();
    labelFolder.clear();
    labelDataFile.clear();
    labelRecord.clear();
    cachedGroupColumn = -1;

    const ProjectStudy study = readProjectStudy(currentProject);
    // A non-empty readProblem is how failure reaches the user: rebuild puts it first in the note
    // and keeps the Q file export disabled.
    if (!study.problem.isEmpty()) {
        readProblem = study.problem;
        return;
    }
    study::RunSet set;
    set.Dir = localPath(currentProject.path);
    set.Runs = study.runs;
    plotStudy = study::ReadBarPlotStudy(set);
    std::string error;
    // The same SimilarityThreshold goes to WriteAlignment in exportQFiles. Changing it in one
    // place only would let the exported modes differ from those drawn.
    if (!study::AlignBarPlotStudy(plotStudy, SimilarityThreshold, 0, &error)) {
        readProblem = tr("The runs cannot be aligned: %1").arg(fromUtf8(error));
        return;
    }

    // Every run read the same data (runs that differ were refused above):
    // the first completed one tells where the names and groups are. The data
    // file is the project's, in the project's folder wherever that now lies
    // (a record names it where the run was made); a run without a record
    // takes what the project knows of the data.
    if (const study::RunInfo *run = study::LabelRun(study.runs)) {
        labelFolder = run->Folder;
        labelDataFile = run->DataFile;
        labelRecord = run->Record;
    }
    const std::pair<const char *, QString> known[] = {
        {"input", currentProject.path + '/' + currentProject.dataFile},
        {"N", currentProject.individuals},
        {"A", currentProject.ploidy},
        {"L", currentProject.loci},
        {"r", currentProject.extraRows},
        {"c", currentProject.extraColumns}};
    // The input path is overwritten even when the record has one; the loop then finds the key
    // present and passes over it. The other keys are only filled in where the record lacks them: a
    // record with N keeps its own value, one without c takes the project's extraColumns.
    labelRecord["input"] = localPath(known[0].second);
    for (const auto &[key, value] : known)
        if (!labelRecord.count(key))
            labelRecord[key] = value.toStdString();
}

void BarPlotWindow::fillChoices()
{
    // Clearing the boxes, adding entries and setting check marks all emit signals tied to rebuild.
    // With the flag up they do nothing, and setProject calls rebuild once when everything is in
    // place.
    filling = true;
    // Choices made before a new reading stand where they still can.
    const QList<int> before = selectedClusters();
    // Has to be asked before the clear. An empty list means there were no choices to keep, so
    // every K starts checked. Otherwise only the Ks checked before are checked again: with 2 and 3
    // checked earlier and 2, 3, 4 read now, 4 starts unchecked.
    const bool first = clustersList->count() == 0;
    clustersList->clear();
    for (const study::BarPlotK &clusters : plotStudy.Ks) {
        auto *item = new QListWidgetItem(tr("K = %1 (%2)").arg(clusters.K).arg(runsText(clusters.Runs)),
                                         clustersList);
        item->setData(Qt::UserRole, clusters.K);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(first || before.contains(clusters.K) ? Qt::Checked : Qt::Unchecked);
    }

    // The index in this box is the mode's index in Modes, so "Mode 2" sits at index 1. An empty
    // box reports -1, taken as 0. The box gets as many entries as the K with the most modes has,
    // and at least the major mode; an earlier index 3 falls to 1 when only two entries remain.
    const int modeBefore = std::max(0, modeBox->currentIndex());
    size_t modes = 1;
    for (const study::BarPlotK &clusters : plotStudy.Ks)
        modes = std::max(modes, clusters.Modes.size());
    modeBox->clear();
    modeBox->addItem(tr("Major mode"));
    for (size_t m = 2; m <= modes; ++m)
        modeBox->addItem(tr("Mode %1").arg(m));
    modeBox->setCurrentIndex(std::min(modeBefore, modeBox->count() - 1));

    // The first extra column usually names the individuals, the second their
    // population.
    const int columns = std::max(0, currentProject.extraColumns.toInt());
    // The first time, column 2 is proposed if there are that many extra columns, otherwise no
    // grouping. Later the earlier choice is looked up among the new entries: column 3 in a project
    // that now has one column is not found, findData gives -1, and the choice falls back to
    // "None".
    const int groupBefore = groupBox->count() > 0 ? groupBox->currentData().toInt() : (columns >= 2 ? 2 : 0);
    groupBox->clear();
    groupBox->addItem(tr("None"), 0);
    for (int column = 1; column <= columns; ++column)
        groupBox->addItem(tr("Column %1").arg(column), column);
    groupBox->setCurrentIndex(std::max(0, groupBox->findData(groupBefore)));
    filling = false;
}

QList<int> BarPlotWindow::availableClusters() const
{
    QList<int> clusters;
    for (const study::BarPlotK &k : plotStudy.Ks)
        clusters << k.K;
    return clusters;
}

QList<int> BarPlotWindow::selectedClusters() const
{
    QList<int> clusters;
    for (int row = 0; row < clustersList->count(); ++row)
        if (clustersList->item(row)->checkState() == Qt::Checked)
            clusters << clustersList->item(row)->data(Qt::UserRole).toInt();
    return clusters;
}

// An empty list checks every K. The flag holds back the signal of each item, so the plot is
// rebuilt once at the end and not once per check mark.
void BarPlotWindow::selectClusters(const QList<int> &clusters)
{
    filling = true;
    for (int row = 0; row < clustersList->count(); ++row) {
        QListWidgetItem *item = clustersList->item(row);
        const bool shown = clusters.isEmpty() || clusters.contains(item->data(Qt::UserRole).toInt());
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
    filling = false;
    rebuild();
}

// Counts from 0, the major mode, and pulls a number past the last entry back to it. The redraw
// comes from the box's signal, so choosing the mode already shown does nothing.
void BarPlotWindow::setMode(int mode)
{
    modeBox->setCurrentIndex(std::clamp(mode, 0, modeBox->count() - 1));
}

int BarPlotWindow::mode() const
{
    return std::max(0, modeBox->currentIndex());
}

void BarPlotWindow::setGroupColumn(int column)
{
    // Column 0 is "None". A column the project does not have is ignored and the present choice
    // stays.
    const int index = groupBox->findData(column);
    if (index >= 0)
        groupBox->setCurrentIndex(index);
}

int BarPlotWindow::groupColumn() const
{
    return groupBox->currentData().toInt();
}

void BarPlotWindow::setGroupOrder(barplot::GroupOrder order)
{
    groupOrderBox->setCurrentIndex(groupOrderBox->findData(int(order)));
}

void BarPlotWindow::setSortWithinGroups(bool sort)
{
    sortBox->setChecked(sort);
}

// Takes 0 for the largest K shown, or a K that is checked at the moment, since rebuild offers no
// others; anything else is ignored. To sort by a K that is not yet shown, call selectClusters
// first.
void BarPlotWindow::setSortClusters(int clusters)
{
    const int index = sortClustersBox->findData(clusters);
    if (index >= 0)
        sortClustersBox->setCurrentIndex(index);
}

QString BarPlotWindow::noteText() const
{
    return noteLabel->text();
}

bool BarPlotWindow::readLabels(int column, QString *problem)
{
    // One column's result is kept, so changing K, mode or sorting does not read the data file
    // again. A failure is kept as well: its text is given again without a new attempt until
    // another column is asked for or setProject resets the column.
    if (column == cachedGroupColumn) {
        *problem = cachedLabelProblem;
        return cachedLabelProblem.isEmpty();
    }
    cachedGroupColumn = column;
    cachedNames.clear();
    cachedGroups.clear();
    cachedLabelProblem.clear();
    study::LabelOptions options;
    options.groupColumn = column;
    study::IndividualLabels labels;
    std::string error;
    if (!study::ReadIndividualLabels(labelFolder, labelDataFile, labelRecord, options, labels, &error)) {
        cachedLabelProblem = fromUtf8(error);
    } else {
        cachedNames = std::move(labels.names);
        cachedGroups = std::move(labels.groups);
    }
    *problem = cachedLabelProblem;
    return cachedLabelProblem.isEmpty();
}

// Makes the plot, the note and the state of the export actions afresh from plotStudy and the
// present choices. It keeps nothing from the previous call except the sort choice and the labels
// cached by readLabels.
void BarPlotWindow::rebuild()
{
    if (filling)
        return;
    QStringList notes;
    if (!readProblem.isEmpty())
        notes << readProblem;

    const QList<int> shown = selectedClusters();
    // The sort choice follows the Ks shown.
    filling = true;
    // Refilled on every call because the entries are the checked Ks. An empty box gives 0, the
    // largest shown. If K = 3 was chosen and only 2 and 4 are still checked, findData(3) gives -1
    // and the choice returns to the first entry. The flag keeps these changes from calling rebuild
    // from within itself.
    const int sortBefore = sortClustersBox->currentData().toInt();
    sortClustersBox->clear();
    sortClustersBox->addItem(tr("The largest shown"), 0);
    for (int K : shown)
        sortClustersBox->addItem(tr("K = %1").arg(K), K);
    sortClustersBox->setCurrentIndex(std::max(0, sortClustersBox->findData(sortBefore)));
    filling = false;

    const int chosenMode = mode();
    barplot::BarPlotData data;
    std::vector<int> panelK;
    for (const study::BarPlotK &clusters : plotStudy.Ks) {
        if (!shown.contains(clusters.K))
            continue;
        // Ks may differ in their number of modes. With "Mode 2" chosen, a K whose runs form one
        // mode gets a line in the note and no panel, while the other Ks are still drawn.
        if (size_t(chosenMode) >= clusters.Modes.size()) {
            notes << tr("K = %1 has no mode %2: its runs form %3.")
                         .arg(clusters.K)
                         .arg(chosenMode + 1)
                         .arg(clusters.Modes.size() == 1 ? tr("one mode") : tr("%1 modes").arg(clusters.Modes.size()));
            continue;
        }
        const study::BarPlotMode &matrix = clusters.Modes.at(size_t(chosenMode));
        barplot::Panel panel;
        panel.K = matrix.Consensus.K;
        panel.q = matrix.Consensus.Values;
        // For the major mode the label stays empty, and the view's tooltip then writes K=3 by
        // itself; the second mode of K = 3 is labelled "K=3 M2".
        if (chosenMode > 0)
            panel.label = "K=" + std::to_string(clusters.K) + " M" + std::to_string(chosenMode + 1);
        data.panels.push_back(std::move(panel));
        // Runs parallel to data.panels: the same position holds the K of that panel. The sort
        // choice below needs it, as skipped Ks make a panel's index differ from its row in the
        // list.
        panelK.push_back(clusters.K);
        // A mode of one run is that run, not a consensus: it has no pair to
        // take a similarity over.
        const QString similarity = std::isnan(matrix.MeanSimilarity)
                                       ? tr("a single run, no similarity")
                                       : tr("mean similarity %1").arg(matrix.MeanSimilarity, 0, 'f', 3);
        notes << tr("K = %1: %2 of %3, %4, best run %5")
                     .arg(clusters.K)
                     .arg(chosenMode == 0 ? tr("major mode of %1").arg(matrix.Runs)
                                          : tr("mode %1 of %2").arg(chosenMode + 1).arg(matrix.Runs))
                     .arg(runsText(clusters.Runs))
                     .arg(similarity)
                     .arg(folderName(matrix.BestRunFolder));
        notes << tr("K = %1 agreement: %2").arg(clusters.K).arg(fromUtf8(clusters.Agreement));
    }

    // Labels are an addition: when they cannot be read, or their count differs from the
    // individuals in the runs, the note says why and the bars are drawn without names and groups.
    if (!data.panels.empty()) {
        QString problem;
        if (readLabels(groupColumn(), &problem)) {
            if (int(cachedNames.size()) == data.N()) {
                data.names = cachedNames;
                data.groups = cachedGroups;
            } else {
                notes << tr("The data file names %1 individuals, the runs have %2: the bars are not named.")
                             .arg(cachedNames.size())
                             .arg(data.N());
            }
        } else {
            notes << tr("The bars are not named: %1").arg(problem);
        }
        // The view takes only data that passes this check or no panels at all, so data that fails
        // is replaced by an empty plot and the reason goes into the note.
        const std::string wrong = barplot::CheckBarPlotData(data);
        if (!wrong.empty()) {
            notes << fromUtf8(wrong);
            data = barplot::BarPlotData();
        }
    }

    barplot::OrderOptions options;
    options.groupOrder = barplot::GroupOrder(groupOrderBox->currentData().toInt());
    options.sortWithinGroups = sortBox->isChecked();
    const int sortK = sortClustersBox->currentData().toInt();
    const auto sortAt = std::find(panelK.begin(), panelK.end(), sortK);
    // Turns the chosen K into a panel index: with panels for 2, 4 and 5, K = 4 gives 1. The entry
    // for the largest shown has the value 0 and gives -1. So does a K that is checked but got no
    // panel because it lacks the chosen mode.
    options.sortPanel = sortK > 0 && sortAt != panelK.end() ? int(sortAt - panelK.begin()) : -1;
    sortClustersBox->setEnabled(sortBox->isChecked());

    const barplot::BarOrder order =
        data.panels.empty() ? barplot::BarOrder() : barplot::OrderIndividuals(data, options);
    view->setPlot(data, order);
    noteLabel->setText(notes.join(QLatin1Char('\n')));
    exportPictureAct->setEnabled(!data.panels.empty());
    // Depends on the runs read and not on what is drawn, so the Q files can be exported with no K
    // checked.
    exportQFilesAct->setEnabled(!plotStudy.Inputs.empty() && readProblem.isEmpty());
}

// ---- Zoom ----

void BarPlotWindow::setZoom(double zoom)
{
    // The limits here let zoomIn and zoomOut double and halve without looking: halving at 1 stays
    // at 1, doubling at 64 stays at 64.
    zoomFactor = std::clamp(zoom, 1.0, MaximumZoom);
    applyZoom();
}

void BarPlotWindow::applyZoom()
{
    const int viewportWidth = scrollArea->viewport()->width();
    // At 1 the plot follows the window; zoomed in, it is wider and scrolls.
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    // The part of the plot under the middle of the viewport, as a fraction of its whole width; it
    // must be taken before the width changes. The bar's maximum plus one page is the whole width:
    // in an 800 pixel viewport at zoom 2, value 400 gives (400 + 400) / 1600 = 0.5. Without a
    // scroll range the middle is used.
    const double centre = bar->maximum() > 0 ? (bar->value() + bar->pageStep() / 2.0) /
                                                   double(bar->maximum() + bar->pageStep())
                                             : 0.5;
    // The width is a multiple of the viewport's, 3200 for 800 pixels at zoom 4. At zoom 1 the
    // minimum is 0, which lets the scroll area fit the view to the window again.
    view->setMinimumWidth(zoomFactor > 1.0 ? int(std::lround(viewportWidth * zoomFactor)) : 0);
    view->updateGeometry();
    if (QWidget *inner = scrollArea->widget())
        inner->adjustSize();
    // Puts the remembered point back in the middle: 0.5 * 3200 - 400 = 1200, so pixels 1200 to
    // 2000 show, around 1600. This follows the change of width because a scroll bar confines a
    // value to its range; the negative result at zoom 1 becomes 0.
    scrollArea->horizontalScrollBar()->setValue(int(centre * view->minimumWidth() - viewportWidth / 2.0));
    zoomOutAct->setEnabled(zoomFactor > 1.0);
    zoomFitAct->setEnabled(zoomFactor > 1.0);
    zoomInAct->setEnabled(zoomFactor < MaximumZoom);
}

void BarPlotWindow::zoomIn()
{
    setZoom(zoomFactor * 2);
}

void BarPlotWindow::zoomOut()
{
    setZoom(zoomFactor / 2);
}

void BarPlotWindow::zoomToFit()
{
    setZoom(1.0);
}

bool BarPlotWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The zoomed width was worked out from the old viewport width and has to be set again. At zoom
    // 1 the scroll area does the fitting alone. The event is not consumed, so the viewport still
    // handles its resize.
    if (watched == scrollArea->viewport() && event->type() == QEvent::Resize && zoomFactor > 1.0)
        applyZoom();
    if (watched == view && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() > 0)
                zoomIn();
            else if (wheel->angleDelta().y() < 0)
                zoomOut();
            // Consumed, so that Ctrl with the wheel zooms and does not scroll as well. A wheel
            // event without Ctrl goes on to the view as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Exports ----

bool BarPlotWindow::exportPicture(const QString &fileName, const QSize &size, int dotsPerInch)
{
    // Exports what the view holds now, in the same order of individuals, whatever the zoom; only
    // the layout is made anew for the size asked for.
    const barplot::BarPlotData &data = view->data();
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (data.panels.empty()) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("There is no bar plot to export."));
        return false;
    }
    if (size.width() < 1 || size.height() < 1 || dotsPerInch < 1) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Cannot export a picture of %1 x %2 pixels at %3 dpi!")
                                                          .arg(size.width())
                                                          .arg(size.height())
                                                          .arg(dotsPerInch));
        return false;
    }
    // Texts and lines keep their size on paper: at twice the screen's
    // resolution they take twice the pixels.
    const barplot::BarPlotStyle style = barplot::BarPlotStyle().Scaled(dotsPerInch / 96.0);
    QString error;
    bool written = false;
    if (suffix == QLatin1String("png")) {
        QImage image(size, QImage::Format_RGB32);
        // QImage reports a size it cannot allocate by being null, and painting on it would give no
        // picture.
        if (image.isNull()) {
            error = tr("a picture of %1 x %2 pixels does not fit in memory").arg(size.width()).arg(size.height());
        } else {
            // PNG stores its resolution per metre, and an inch is 0.0254 m: 96 dpi becomes 3780,
            // 300 dpi becomes 11811.
            const int dotsPerMeter = int(std::lround(dotsPerInch / 0.0254));
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            image.fill(style.background);
            {
                // The inner block ends the painter before the image is saved.
                QPainter painter(&image);
                const barplot::BarPlotLayout layout(data, view->order(), QSizeF(size), style);
                barplot::DrawBarPlot(painter, data, view->order(), layout);
            }
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed export leaves an existing picture as it was.
            QSaveFile file(fileName);
            written = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
            if (!written)
                error = file.errorString();
        }
    } else if (suffix == QLatin1String("svg") || suffix == QLatin1String("pdf")) {
        written = barplot::SaveBarPlot(fileName, data, view->order(), size, style, &error);
    } else {
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Cannot export the bar plot as %1!\nName the file .png, .svg or .pdf.")
                                 .arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (!written)
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Cannot write file %1!\n%2").arg(QDir::toNativeSeparators(fileName), error));
    return written;
}

bool BarPlotWindow::exportQFiles(const QString &folder)
{
    std::string summary, error;
    bool written = false;
    {
        WaitCursor wait;
        // Writes from all the runs read, whatever Ks and mode are chosen in the window. With no
        // runs WriteAlignment is not called and error stays empty, hence the separate text in the
        // message below. The block ends the wait cursor before that message appears.
        written = !plotStudy.Inputs.empty() &&
                  study::WriteAlignment(plotStudy.Inputs, SimilarityThreshold, localPath(folder), &summary, &error);
    }
    if (!written)
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Cannot write the Q files into %1!\n%2")
                                 .arg(QDir::toNativeSeparators(folder),
                                      plotStudy.Inputs.empty() ? tr("There are no completed runs.") : fromUtf8(error)));
    return written;
}

void BarPlotWindow::exportPictureAs()
{
    const QString png = tr("PNG picture (*.png)"), svg = tr("SVG picture (*.svg)"), pdf = tr("PDF document (*.pdf)");
    QString filter = png;
    QString fileName = QFileDialog::getSaveFileName(this, tr("Export Picture"),
                                                    currentProject.path + '/' + currentProject.baseName() +
                                                        QStringLiteral("_barplot"),
                                                    png + QStringLiteral(";;") + svg + QStringLiteral(";;") + pdf,
                                                    &filter);
    if (fileName.isEmpty())
        return;
    // A suffix typed by the user wins over the chosen filter, which only completes a name that has
    // none. A name such as plot.jpg goes on unchanged and is refused by exportPicture.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += filter == svg ? QStringLiteral(".svg") : filter == pdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    const bool bitmap = QFileInfo(fileName).suffix().toLower() == QLatin1String("png");

    // The size of the picture, and for a PNG its resolution.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Picture Size"));
    auto *widthBox = new QSpinBox(&dialog);
    auto *heightBox = new QSpinBox(&dialog);
    auto *resolutionBox = new QSpinBox(&dialog);
    for (QSpinBox *box : {widthBox, heightBox})
        box->setRange(100, 30000);
    widthBox->setSuffix(tr(" px"));
    heightBox->setSuffix(tr(" px"));
    resolutionBox->setRange(48, 1200);
    resolutionBox->setSuffix(tr(" dpi"));
    // Set before the connection below, so that the starting value does not rescale anything; the
    // ranges come before the values because a spin box confines what it is given.
    resolutionBox->setValue(96);
    resolutionBox->setEnabled(bitmap);
    widthBox->setValue(std::max(100, view->width()));
    heightBox->setValue(std::max(100, view->height()));
    // A finer resolution keeps the picture as it is on screen with more
    // pixels.
    int shownResolution = 96;
    // Scales from the resolution last shown, so sizes the user typed in between are scaled too:
    // 800 px at 96 dpi becomes 1600 at 192 and 800 again on the way back, within the range of the
    // boxes. The captured locals outlive the calls, as exec() returns before this method ends.
    connect(resolutionBox, &QSpinBox::valueChanged, &dialog, [&](int dpi) {
        widthBox->setValue(int(std::lround(widthBox->value() * double(dpi) / shownResolution)));
        heightBox->setValue(int(std::lround(heightBox->value() * double(dpi) / shownResolution)));
        shownResolution = dpi;
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(tr("&Width:"), widthBox);
    form->addRow(tr("&Height:"), heightBox);
    form->addRow(tr("&Resolution:"), resolutionBox);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    WaitCursor wait;
    // SVG and PDF go out at 96 dpi, which leaves the style at scale 1.
    exportPicture(fileName, QSize(widthBox->value(), heightBox->value()), bitmap ? resolutionBox->value() : 96);
}

void BarPlotWindow::exportQFilesAs()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Export Q Files Into"),
                                                             currentProject.path);
    // A cancelled dialog gives an empty name, and nothing is written.
    if (!folder.isEmpty())
        exportQFiles(folder);
}
