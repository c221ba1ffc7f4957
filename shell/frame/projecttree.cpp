// The project tree, the viewer sub-windows and the three Open commands.

#include <QDir>
#include <QFileDialog>
#include <QStatusBar>
#include <QTreeWidget>

#include "frame/kelmaragui.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

static QTreeWidgetItem *addTreeItem(QTreeWidgetItem *parent, const QString &text)
{
    return new QTreeWidgetItem(parent, QStringList(text));
}

bool KELMARAGUI::buildProjectTree()
{
    projectTree->clear();
    projectRunsItem = nullptr;

    auto *root = new QTreeWidgetItem(projectTree,
                                     QStringList(QFileInfo(project.path + '/' + project.name).baseName()));

    QTreeWidgetItem *group = addTreeItem(root, tr("Project Information"));
    addTreeItem(group, tr("Project Name: %1").arg(project.name));
    addTreeItem(group, tr("Project Path: %1").arg(project.path));
    addTreeItem(group, tr("Project Data: %1").arg(project.dataFile));

    group = addTreeItem(root, tr("Data Information"));
    addTreeItem(group, tr("Number of Individuals: %1").arg(project.individuals));
    addTreeItem(group, tr("Ploidy: %1").arg(project.ploidy));
    addTreeItem(group, tr("Number of Loci: %1").arg(project.loci));
    addTreeItem(group, tr("Missing Data Value: %1").arg(project.missingDataValue));

    group = addTreeItem(root, tr("Data Format"));
    addTreeItem(group, tr("Number of Extra Rows: %1").arg(project.extraRows));
    addTreeItem(group, tr("Number of Extra Columns: %1").arg(project.extraColumns));

    projectRunsItem = addTreeItem(root, tr("Project Runs"));
    for (const ProjectRun &projectRun : std::as_const(project.runs))
        addRunItem(projectRun);

    root->setExpanded(true);
    return true;
}

void KELMARAGUI::addRunItem(const ProjectRun &projectRun)
{
    if (!projectRunsItem)
        return;
    QTreeWidgetItem *runItem = addTreeItem(projectRunsItem, projectRun.name);
    addTreeItem(runItem, tr("Number of Clusters: %1").arg(projectRun.clusters));
    addTreeItem(runItem, tr("Number of Iterations: %1").arg(projectRun.iterations));
    addTreeItem(runItem, tr("Log-Likelihood History: %1").arg(projectRun.logLikelihoodHistory));
    addTreeItem(runItem, tr("Average Log-Likelihood: %1").arg(projectRun.averageLogLikelihood));
    addTreeItem(runItem, tr("Assignment Probabilities: %1").arg(projectRun.assignmentProbabilities));
    addTreeItem(runItem, tr("Textual Results: %1").arg(projectRun.textualResults));
}

void KELMARAGUI::loadProjectItem(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    const QString text = item->text(column);
    const QString projectData = tr("Project Data");
    const QString separator = QStringLiteral(": ");
    // Result entries hold their path, relative to the project folder, after
    // the label; the folder is the open project's, wherever it now lies.
    const int labelEnd = text.indexOf(separator);
    const QString resultFile = project.path + '/' + text.mid(labelEnd + separator.size());

    if (text.startsWith(projectData))
        openDataFile(project.path + '/' + project.dataFile);
    if (labelEnd >= 0 && text.endsWith(QStringLiteral(".png")))
        openGraphFile(resultFile);
    if (labelEnd >= 0 && !text.startsWith(projectData) && text.endsWith(QStringLiteral(".txt")))
        openTextFile(resultFile);
}

template <class Window>
bool KELMARAGUI::openSubWindow(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    if (QMdiSubWindow *existing = findSubWindow<Window>(fileName)) {
        workspace->setActiveSubWindow(existing);
        return true;
    }
    auto *viewer = new Window(nullptr);
    QMdiSubWindow *window = workspace->addSubWindow(viewer);
    if (!viewer->loadFile(fileName)) {
        window->close();
        return false;
    }
    window->showMaximized();
    statusBar()->showMessage(tr("%1 Loaded").arg(fileName), 2000);
    return true;
}

bool KELMARAGUI::openDataFile(const QString &fileName)
{
    return openSubWindow<DataWindow>(fileName);
}

void KELMARAGUI::openGraphFile(const QString &fileName)
{
    openSubWindow<GraphWindow>(fileName);
}

void KELMARAGUI::openTextFile(const QString &fileName)
{
    openSubWindow<TextWindow>(fileName);
}

void KELMARAGUI::openData()
{
    openDataFile(QFileDialog::getOpenFileName(this, tr("Open Data")));
}

void KELMARAGUI::openGraph()
{
    openGraphFile(QFileDialog::getOpenFileName(
        this, tr("Open Graphical Results"), QDir::currentPath(),
        tr("Images (*.bmp *.gif *.jpg *.png *.pbm *.pgm *.ppm *.xbm *.xpm);;All Files (*.*)")));
}

void KELMARAGUI::openText()
{
    openTextFile(QFileDialog::getOpenFileName(this, tr("Open Textual Results")));
}
