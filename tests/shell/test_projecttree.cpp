// The project tree's entries without a window: the files they carry.

#include <QTreeWidget>
#include <QtTest>

#include "frame/projecttree.h"
#include "frame_fixtures.h"

// Fills a QTreeWidget from a Project built in memory and compares the outcome with literal text. A
// helper flattens the tree into lines that pair a label with the value stored under
// ProjectTree::FileRole. The single test checks that list, then appends a run to the item that
// fill returned, and finally fills the same tree a second time.
class TestProjectTree : public QObject
{
    Q_OBJECT

private:
    // Every entry as "label -> file", depth first; entries without a file
    // show none.
    static QStringList entries(QTreeWidgetItem *item)
    {
        // An entry without the role gives an invalid QVariant, whereas an empty string stored by
        // mistake would still be valid and show up as a bare arrow.
        const QVariant file = item->data(0, ProjectTree::FileRole);
        QStringList lines{item->text(0) + (file.isValid() ? " -> " + file.toString() : QString())};
        for (int i = 0; i < item->childCount(); ++i)
            lines += entries(item->child(i));
        return lines;
    }

private slots:
    void entriesCarryTheirFiles()
    {
        Project project;
        project.name = "study.kpj";
        // The path and the data file name contain ": " themselves, so a file name could not be
        // recovered by splitting the label at its first colon. The role has to carry it whole.
        project.path = "/p/study: a.png";
        project.dataFile = "geno: 1.txt";
        project.individuals = "3";
        project.ploidy = "2";
        project.loci = "4";
        project.missingDataValue = "-9";
        project.extraRows = "0";
        project.extraColumns = "0";
        project.runs = {makeRun("study", project.dataFile, 2, "3", "200", "-1.5")};

        QTreeWidget tree;
        // fill returns the "Project Runs" item rather than the root, because addRun needs it as
        // the parent of later runs.
        QTreeWidgetItem *runsItem = ProjectTree::fill(&tree, project);
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(runsItem->text(0), QString("Project Runs"));
        // The suffix follows the data file name directly, as in "study_RUN_000002/geno:
        // 1.txtLH.png".
        const QString prefix = "study_RUN_000002/geno: 1.txt";
        QCOMPARE(entries(tree.topLevelItem(0)),
                 (QStringList{"study",
                              "Project Information",
                              "Project Name: study.kpj",
                              "Project Path: /p/study: a.png",
                              "Project Data: geno: 1.txt -> geno: 1.txt",
                              "Data Information",
                              "Number of Individuals: 3",
                              "Ploidy: 2",
                              "Number of Loci: 4",
                              "Missing Data Value: -9",
                              "Data Format",
                              "Number of Extra Rows: 0",
                              "Number of Extra Columns: 0",
                              "Project Runs",
                              "study_RUN_000002",
                              "Number of Clusters: 3",
                              "Number of Iterations: 200",
                              "Log-Likelihood History: " + prefix + "LH.png -> " + prefix + "LH.png",
                              "Average Log-Likelihood: -1.5",
                              "Assignment Probabilities: " + prefix + "AP.png -> " + prefix + "AP.png",
                              "Textual Results: " + prefix + "TR.txt -> " + prefix + "TR.txt"}));

        // A completed run goes last; filling again starts afresh.
        ProjectTree::addRun(runsItem, makeRun("study", project.dataFile, 3, "2", "100", "-2"));
        QCOMPARE(runsItem->childCount(), 2);
        QCOMPARE(runsItem->child(1)->text(0), QString("study_RUN_000003"));
        // Index 5 is the sixth entry of a run: clusters, iterations, history, average,
        // probabilities, then textual results.
        QCOMPARE(runsItem->child(1)->child(5)->data(0, ProjectTree::FileRole).toString(),
                 QString("study_RUN_000003/geno: 1.txtTR.txt"));
        // runsItem came from the first fill and is not used after this call.
        ProjectTree::fill(&tree, project);
        QCOMPARE(tree.topLevelItemCount(), 1);
    }
};

QTEST_MAIN(TestProjectTree)
#include "test_projecttree.moc"
