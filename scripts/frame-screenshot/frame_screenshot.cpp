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
#include "screenshot_support.h"

// Runs the engine on folder's example.txt and waits for it. -N150, -A2 and -L10 repeat the sizes
// main() writes under dataInfo, so the two must change together. False if the engine does not
// start, runs past 60 seconds or exits with a code other than 0.
static bool runEngine(const QString &engine, const QString &folder, const QString &run, const QString &clusters)
{
    QDir(folder).mkpath(run);
    QProcess process;
    process.start(engine, {"-Dl", "-Fexample.txt", "-N150", "-A2", "-L10", "-K" + clusters, "-I300", "-r1", "-c2",
                           "-i" + folder, "-o" + folder + '/' + run});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// readLine() keeps the line end, which trimmed() removes. A file that cannot be opened gives an
// empty string.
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
    {
        // The enclosing block matters: its end destroys project, which writes study.kpj out before
        // the window opens it.
        QSettings project(folder + "/study.kpj", QSettings::IniFormat);
        project.setValue("projectSignature", "KELMARA GUI Project");
        project.setValue("projectInfo/data", "example.txt");
        project.setValue("dataInfo/N", "150");
        project.setValue("dataInfo/A", "2");
        project.setValue("dataInfo/L", "10");
        project.setValue("dataInfo/M", "-9");
        project.setValue("dataFormat/R", "1");
        project.setValue("dataFormat/C", "2");
        project.setValue("runInfo/i", int(clusters.size()));
        project.beginWriteArray("runs", int(clusters.size()));
        for (int n = 0; n < clusters.size(); ++n) {
            // Pads the one-based number to six digits: n = 0 gives study_RUN_000001.
            const QString run = QStringLiteral("study_RUN_%1").arg(n + 1, 6, 10, QLatin1Char('0'));
            // Must come before the values below, as firstLine() reads the AL.txt that this run
            // leaves behind.
            if (!runEngine(engine, folder, run, clusters.at(n))) {
                std::fprintf(stderr, "The engine failed on run %d\n", n + 1);
                return 1;
            }
            const QString prefix = run + "/example.txt";
            project.setArrayIndex(n);
            project.setValue("name", run);
            project.setValue("K", clusters.at(n));
            project.setValue("I", "300");
            project.setValue("LH", prefix + "LH.png");
            // L holds the line's text itself; LH, AL, AP and TR hold paths relative to the project
            // folder.
            project.setValue("L", firstLine(folder + '/' + prefix + "AL.txt"));
            project.setValue("AL", prefix + "AL.txt");
            project.setValue("AP", prefix + "AP.png");
            project.setValue("TR", prefix + "TR.txt");
        }
        project.endArray();
    }

    // Affects only QSettings objects made later, so it precedes both the recent list and the
    // window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/settings");
    // The temporary object is destroyed at the end of this statement, so the list is stored before
    // the window is built.
    QSettings("Orvanti", "KELMARA GUI").setValue("recentProjectList", QStringList{folder + "/study.kpj"});

    KELMARAGUI window;
    window.resize(1280, 960);
    window.show();

    // Fires only once app.exec() runs the event loop. The lambdas capture by reference, which
    // holds because main's locals outlive exec().
    QTimer::singleShot(300, [&] {
        const QList<QAction *> actions = window.findChildren<QAction *>();
        // Finds the first visible action whose text begins with start, ampersand included, so the
        // rest of a recent entry's text need not be known.
        auto action = [&](const QString &start) -> QAction * {
            for (QAction *a : actions)
                if (a->text().startsWith(start) && a->isVisible())
                    return a;
            return nullptr;
        };
        action("Recent Project &1")->trigger();

        auto *tree = window.findChild<QTreeWidget *>();
        QTreeWidgetItem *runs = findItem(tree->topLevelItem(0), "Project Runs");
        // Counted from zero: the second entry under Project Runs, so the project needs two runs.
        QTreeWidgetItem *run = runs->child(1);
        runs->setExpanded(true);
        run->setExpanded(true);
        // Emitting the signal runs the directly connected slots at once, as a double click would,
        // without needing mouse positions.
        emit tree->itemDoubleClicked(findItem(run, "Textual Results"), 0);
        emit tree->itemDoubleClicked(findItem(run, "Assignment Probabilities"), 0);
        tree->setCurrentItem(findItem(run, "Assignment Probabilities"));
        action("&Tile")->trigger();
    });
    // Counted from the same moment as the first timer, which leaves about 900 ms for the opened
    // windows to be tiled and painted.
    QTimer::singleShot(1200, [&] { grabAndQuit(window, picture); });
    return app.exec();
}
