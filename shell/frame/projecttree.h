#pragma once

#include <QCoreApplication>

#include "project/project.h"

class QTreeWidget;
class QTreeWidgetItem;

// The entries of the project tree. An entry that leads to a file shows its
// path after its label and carries it, relative to the project folder, in
// FileRole; the path is never read back from the label.
class ProjectTree
{
    Q_DECLARE_TR_FUNCTIONS(ProjectTree)

public:
    static constexpr int FileRole = Qt::UserRole;

    // Fills tree with project's entries, only the root expanded; returns the
    // "Project Runs" entry.
    static QTreeWidgetItem *fill(QTreeWidget *tree, const Project &project);

    // Adds run's entry as the last child of runsItem: its six children, then
    // seed, pseudo-count, BIC and run record where the run has them.
    static void addRun(QTreeWidgetItem *runsItem, const ProjectRun &run);
};
