/*
 * Builds the tree that shows a project: a root with three groups of facts and a fourth group for
 * the runs. Both fill and addRun create their entries through addItem, which also attaches the
 * file path where there is one. The entry returned by fill is the place where later runs are added
 * with addRun, so a finished run can appear without rebuilding the tree.
 */
#include "frame/projecttree.h"

#include <QFileInfo>
#include <QTreeWidget>

namespace {

// The new item belongs to its parent and is deleted with it. The test is for a null string, which
// is the default argument: an empty but non-null path would still be stored.
QTreeWidgetItem *addItem(QTreeWidgetItem *parent, const QString &text, const QString &file = QString())
{
    auto *item = new QTreeWidgetItem(parent, QStringList(text));
    if (!file.isNull())
        item->setData(0, ProjectTree::FileRole, file);
    return item;
}

} // namespace

QTreeWidgetItem *ProjectTree::fill(QTreeWidget *tree, const Project &project)
{
    // Deletes the items of an earlier fill, so a runs entry returned before is invalid from here
    // on.
    tree->clear();
    // Cuts at the first dot: both study and study.kpj show as study.
    auto *root = new QTreeWidgetItem(tree, QStringList(QFileInfo(project.path + '/' + project.name).baseName()));

    QTreeWidgetItem *group = addItem(root, tr("Project Information"));
    addItem(group, tr("Project Name: %1").arg(project.name));
    addItem(group, tr("Project Path: %1").arg(project.path));
    addItem(group, tr("Project Data: %1").arg(project.dataFile), project.dataFile);

    group = addItem(root, tr("Data Information"));
    addItem(group, tr("Number of Individuals: %1").arg(project.individuals));
    addItem(group, tr("Ploidy: %1").arg(project.ploidy));
    addItem(group, tr("Number of Loci: %1").arg(project.loci));
    addItem(group, tr("Missing Data Value: %1").arg(project.missingDataValue));

    group = addItem(root, tr("Data Format"));
    addItem(group, tr("Number of Extra Rows: %1").arg(project.extraRows));
    addItem(group, tr("Number of Extra Columns: %1").arg(project.extraColumns));

    QTreeWidgetItem *runsItem = addItem(root, tr("Project Runs"));
    for (const ProjectRun &run : project.runs)
        addRun(runsItem, run);

    root->setExpanded(true);
    return runsItem;
}

// Without a runs entry, as after a project is closed, the call has no effect.
void ProjectTree::addRun(QTreeWidgetItem *runsItem, const ProjectRun &run)
{
    if (!runsItem)
        return;
    QTreeWidgetItem *runItem = addItem(runsItem, run.name);
    addItem(runItem, tr("Number of Clusters: %1").arg(run.clusters));
    addItem(runItem, tr("Number of Iterations: %1").arg(run.iterations));
    addItem(runItem, tr("Log-Likelihood History: %1").arg(run.logLikelihoodHistory), run.logLikelihoodHistory);
    // Shows the value itself and carries no path, unlike the entries around it that lead to files.
    addItem(runItem, tr("Average Log-Likelihood: %1").arg(run.averageLogLikelihood));
    addItem(runItem, tr("Assignment Probabilities: %1").arg(run.assignmentProbabilities),
            run.assignmentProbabilities);
    addItem(runItem, tr("Textual Results: %1").arg(run.textualResults), run.textualResults);
    // What the run record tells, for runs that have one.
    if (!run.seed.isEmpty())
        addItem(runItem, tr("Seed: %1").arg(run.seed));
    if (!run.pseudoCount.isEmpty())
        addItem(runItem, tr("Pseudo-Count: %1").arg(run.pseudoCount));
    if (!run.bic.isEmpty())
        addItem(runItem, tr("BIC: %1").arg(run.bic));
    if (!run.runRecord.isEmpty())
        addItem(runItem, tr("Run Record: %1").arg(run.runRecord), run.runRecord);
}
