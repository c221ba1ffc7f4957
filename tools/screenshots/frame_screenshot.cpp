// Makes an example project with two engine runs, opens it in the main window
// through the File menu's recent entry, opens a text and a chart result from
// the project tree, tiles the windows and saves a picture of the window.
//
//   frame_screenshot <kelmara engine> <example data file> <work folder> <picture.png>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "frame/kelmaragui.h"
#include "project/projectfile.h"
#include "screenshot_support.h"

// Builds a small project from real engine output, then drives the main window over it and saves a
// picture. main calls runEngine once per cluster count, records each run's files in a Project and
// writes study.kpj, whose path goes into the recent list before the window is constructed. Two
// timers then work inside the event loop: one opens the project and its results, the later one
// takes the picture. A run counts as good only if the engine ends within 60 seconds with exit code
// 0; otherwise main stops before any window appears.
static bool runEngine(const QString &engine, const QString &folder, const QString &run, const QString &clusters)
{
    QDir(folder).mkpath(run);
    QProcess process;
    process.start(engine, {"-Dl", "-Fexample.txt", "-N150", "-A2", "-L10", "-K" + clusters, "-I300", "-r1", "-c2",
                           "-i" + folder, "-o" + folder + '/' + run});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Gives an empty string when the file cannot be opened, so a missing result leaves the recorded
// value blank instead of ending the program.
static QString firstLine(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "Usage: frame_screenshot <engine> <example data> <work folder> <picture.png>\n");
        return 1;
    }
    const QString engine = QString::fromLocal8Bit(argv[1]);
    const QString data = QString::fromLocal8Bit(argv[2]);
    const QString work = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    const QString picture = QString::fromLocal8Bit(argv[4]);

    const QString folder = freshExampleFolder(work, data);
    const QStringList clusters = {"2", "3"};
    Project project;
    // These figures repeat the ones runEngine passes to the engine (-N150, -A2, -L10), so change
    // both together.
    project.dataFile = "example.txt";
    project.individuals = "150";
    project.ploidy = "2";
    project.loci = "10";
    project.missingDataValue = "-9";
    project.extraRows = "1";
    project.extraColumns = "2";
    for (int n = 0; n < clusters.size(); ++n) {
        const QString run = runFolderName("study", n + 1);
        if (!runEngine(engine, folder, run, clusters.at(n))) {
            std::fprintf(stderr, "The engine failed on run %d\n", n + 1);
            return 1;
        }
        // The record keeps paths relative to the project folder, while reading a file here needs
        // the folder put in front. The suffix follows the full data file name, as in
        // example.txtAL.txt.
        const QString prefix = run + "/example.txt";
        ProjectRun record;
        record.name = run;
        record.clusters = clusters.at(n);
        record.iterations = "300";
        record.logLikelihoodHistory = prefix + "LH.png";
        record.averageLogLikelihood = firstLine(folder + '/' + prefix + "AL.txt");
        record.averageLogLikelihoodFile = prefix + "AL.txt";
        record.assignmentProbabilities = prefix + "AP.png";
        record.textualResults = prefix + "TR.txt";
        project.runs << record;
        project.runCounter = n + 1;
    }
    if (!writeProjectFile(folder + "/study.kpj", project)) {
        std::fprintf(stderr, "Cannot write the example project\n");
        return 1;
    }

    // setPath affects only QSettings objects created later, so it comes before both the recent
    // list entry and the window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/settings");
    QSettings("Orvanti", "KELMARA GUI").setValue("recentProjectList", QStringList{folder + "/study.kpj"});

    KELMARAGUI window;
    window.resize(1280, 960);
    window.show();

    QTimer::singleShot(300, [&] {
        const QList<QAction *> actions = window.findChildren<QAction *>();
        auto action = [&](const QString &start) -> QAction * {
            for (QAction *a : actions)
                if (a->text().startsWith(start) && a->isVisible())
                    return a;
            return nullptr;
        };
        // The list of actions was gathered once, before this, and the tree lines below rely on the
        // project being loaded when trigger returns.
        action("Recent Project &1")->trigger();

        auto *tree = window.findChild<QTreeWidget *>();
        QTreeWidgetItem *runs = findItem(tree->topLevelItem(0), "Project Runs");
        QTreeWidgetItem *run = runs->child(1);
        runs->setExpanded(true);
        run->setExpanded(true);
        // Emitting the tree's own signal runs whatever is connected to it, with no mouse events to
        // fake.
        emit tree->itemDoubleClicked(findItem(run, "Textual Results"), 0);
        emit tree->itemDoubleClicked(findItem(run, "Assignment Probabilities"), 0);
        tree->setCurrentItem(findItem(run, "Assignment Probabilities"));
        action("&Tile")->trigger();
    });
    // Counted from the same moment as the timer above, so the opened windows get about 900 ms to
    // draw.
    QTimer::singleShot(1200, [&] { grabAndQuit(window, picture); });
    return app.exec();
}
