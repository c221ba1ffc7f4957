// Projects: the project file on disk, creating, opening, saving and closing
// a project, the project tree and the sub-windows it opens.

#include <QLockFile>
#include <QStatusBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

#include "frame_fixtures.h"
#include "frame/projecttree.h"
#include "kelmaragui_tester.h"
#include "project/projectfile.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

// Every test runs against a main window and a temporary folder of its own. The window and the
// tester that reaches into it come from the fixture base, and init() and cleanup() renew them
// around each test. Modal dialogs and message boxes would stop a test, so a ModalScript with the
// replies is prepared before the call that brings them up, and its record is checked afterwards.
class TestProject : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    // Held by pointer so that init() can make a new folder for each test and cleanup() can delete
    // it at a chosen moment.
    std::unique_ptr<QTemporaryDir> dir;

    // Only builds the absolute name; nothing is created, and the file need not exist.
    QString path(const QString &relative) const { return dir->path() + '/' + relative; }

    // A project "study" in folder/ with data geno.txt and two recorded runs.
    QString twoRunProject(const QString &folder = QStringLiteral("study"))
    {
        // The runs are numbered 1 and 3, so the counter (3) differs from the length of the list
        // (2), and a mix-up of the two shows. The result is the name of the project file, such as
        // study/study.kpj in the test's folder.
        return writeProject(path(folder), "study", "geno.txt",
                            {makeRun("study", "geno.txt", 1, "2", "200", "-1234.5"),
                             makeRun("study", "geno.txt", 3, "3", "500", "-1200.25")},
                            {.runCounter = 3});
    }

    // Opens a project as the user does, through the file dialog; an empty file name stands for a
    // cancelled dialog. The messages argument works both ways: its length on entry says how many
    // message boxes to answer, and on return it holds their texts. Without it, no box may appear.
    void openThroughDialog(const QString &fileName, QStringList *messages = nullptr)
    {
        ModalScript script;
        // The reply has to be in place before openProject(), which does not return until the
        // dialog is closed.
        script.chooseFile(fileName);
        if (messages)
            for (int i = 0; i < messages->size(); ++i)
                script.answer();
        tester->openProject();
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QCOMPARE(script.captions.value(0), QString("Open KELMARA GUI Project"));
        QCOMPARE(script.fileFilters, QStringList{"KELMARA GUI Projects (*.kpj);;All Files (*.*)"});
        if (messages)
            *messages = script.messages;
    }

    // Flattens the tree depth first, in the order shown, with two blanks for each level. An entry
    // two levels below the top becomes "    Project Name: study.kpj".
    QStringList treeLines() const
    {
        QStringList lines;
        // A std::function and not a plain lambda with auto, because the lambda has to call itself
        // by name.
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
            lines << QString(depth * 2, ' ') + item->text(0);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < tester->projectTree()->topLevelItemCount(); ++i)
            walk(tester->projectTree()->topLevelItem(i), 0);
        return lines;
    }

    // The entry reached by following labels (each matched at its start).
    QTreeWidgetItem *item(const QStringList &labels) const
    {
        // The walk starts at the project's root, so an empty list of labels returns the root
        // itself.
        QTreeWidgetItem *current = tester->projectTree()->topLevelItem(0);
        for (const QString &label : labels) {
            // The first child that matches wins. If none does, current becomes null and stays null
            // for the labels that remain, so the caller gets a null pointer. Matching the start
            // lets "Project Name" find "Project Name: study.kpj".
            QTreeWidgetItem *found = nullptr;
            for (int i = 0; current && i < current->childCount() && !found; ++i)
                if (current->child(i)->text(0).startsWith(label))
                    found = current->child(i);
            current = found;
        }
        return current;
    }

    // Resolves links and ".." so that the name can be compared with the one a viewer keeps. For a
    // file that does not exist Qt returns an empty string, so the file has to be there.
    QString canonical(const QString &relative) const { return QFileInfo(path(relative)).canonicalFilePath(); }

    // The workspace holds nothing when windowClass is empty, else just one
    // window of that class, showing file, announced in the status bar.
    void verifyOnlyWindow(const QString &windowClass, const QString &file)
    {
        // Asks for plain QWidget so that a window of any class counts, not just those of the
        // expected one.
        const QList<QWidget *> opened = viewers<QWidget>(tester->workspace());
        if (windowClass.isEmpty()) {
            QVERIFY(opened.isEmpty());
            return;
        }
        QCOMPARE(opened.size(), 1);
        // The name of the actual class is compared, so a window of a derived class would not pass.
        QCOMPARE(opened.at(0)->metaObject()->className(), windowClass.toLatin1());
        QString shown;
        if (auto *data = qobject_cast<DataWindow *>(opened.at(0)))
            shown = data->currentFile();
        else if (auto *graph = qobject_cast<GraphWindow *>(opened.at(0)))
            shown = graph->currentFile();
        else if (auto *text = qobject_cast<TextWindow *>(opened.at(0)))
            shown = text->currentFile();
        QCOMPARE(shown, canonical(file));
        // The status bar repeats the name the file was opened by, while the viewer keeps the
        // canonical one; the two differ when the temporary folder is reached through a link.
        QCOMPARE(window->statusBar()->currentMessage(), path(file) + " Loaded");
    }

private slots:
    // The tests close main windows, and closing the last one would otherwise ask the application
    // to quit while later tests still need it.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // The order matters: the settings are moved into the new folder before the window starts, so
    // that the window works with an empty recent list and not with the user's own.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        isolateUserSettings(path("settings"));
        startWindow(QSize(1200, 900));
    }

    // The window goes first, because an open project still has files in the folder, its lock among
    // them.
    void cleanup()
    {
        stopWindow();
        dir.reset();
    }

    void newProjectWritesItsFileAndOpensIt()
    {
        writeFile(path("F/geno.txt"), genotypeText());
        // Leftovers in the output pane and the run settings, so that the checks at the end can
        // tell a real reset from a state that was empty all along.
        tester->infoWindow()->append("left from before");
        tester->lastRunSettings().clusters = "7";

        ModalScript script;
        // The nine fields are the name, folder and data file, then the values that the file below
        // keeps as N, A, L, M, R and C.
        script.fillNewProject({"study", path("F"), path("F/geno.txt"), "3", "2", "4", "-9", "0", "0"});
        tester->newProject();
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));

        const QString fileName = path("F/study.kpj");
        const QMap<QString, QString> expected = {
            {"General/projectSignature", "KELMARA GUI Project"},
            {"projectInfo/data", "geno.txt"},
            {"dataInfo/N", "3"},
            {"dataInfo/A", "2"},
            {"dataInfo/L", "4"},
            {"dataInfo/M", "-9"},
            {"dataFormat/R", "0"},
            {"dataFormat/C", "0"},
            {"runInfo/i", "0"},
            {"runs/size", "0"},
        };
        // The maps are compared whole, so an entry too many fails as well as one missing. A
        // project without runs still writes a size of 0.
        QCOMPARE(iniEntries(fileName), expected);

        QVERIFY(tester->projectOpen());
        QVERIFY(!tester->projectModified());
        QCOMPARE(tester->currentProjectFile(), fileName);
        QCOMPARE(tester->project().runCounter, 0);
        QVERIFY(tester->project().runs.isEmpty());
        QCOMPARE(item({"Project Information", "Project Name"})->text(0), QString("Project Name: study.kpj"));
        QCOMPARE(tester->projectTree()->topLevelItem(0)->text(0), QString("study"));
        const QList<DataWindow *> data = viewers<DataWindow>(tester->workspace());
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.at(0)->currentFile(), canonical("F/geno.txt"));
        QVERIFY(tester->infoWindow()->toPlainText().isEmpty());
        // Creating a project puts it in the recent list, just as opening one does.
        QCOMPARE(storedRecentProjects(), QStringList{fileName});
        // The settings are back at one run, no K and 200 iterations; the 7 set before is gone.
        QCOMPARE(tester->lastRunSettings().numberOfRuns, QString("1"));
        QCOMPARE(tester->lastRunSettings().clusters, QString());
        QCOMPARE(tester->lastRunSettings().iterations, QString("200"));
        // The new file is already on disk, so there is nothing to save, but a run can start.
        QVERIFY(!tester->action("saveProject")->isEnabled());
        QVERIFY(tester->action("run")->isEnabled());
    }

    void cancelledNewProjectKeepsTheOpenOne()
    {
        const QString fileName = twoRunProject();
        QVERIFY(tester->loadProject(fileName));
        ModalScript script;
        // Rejects the dialog, as its Cancel button would. The project open before must then still
        // be there, so it may not be closed before the dialog is accepted.
        script.then([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        tester->newProject();
        QVERIFY(script.finished());
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->currentProjectFile(), fileName);
        QCOMPARE(tester->project().runs.size(), 2);
    }

    void projectFileRoundTrip()
    {
        QVERIFY(tester->loadProject(twoRunProject()));
        Project &project = tester->project();
        // A comma, an equals sign, quotes and a letter outside ASCII are what an ini file has to
        // quote or escape. The name only has to survive the trip; no such file exists.
        project.dataFile = "geno, v2 = \"final\" é.txt";
        project.extraColumns = "2";
        // One digit more than the six in a name such as study_RUN_000001, so the counter must not
        // be cut to that width.
        project.runCounter = 1000000;
        // The value is kept as text: it has to come back with its exponent, not as -1500.
        project.runs[1].averageLogLikelihood = "-1.5e+03";

        const QString copy = path("copy/other.kpj");
        QDir().mkpath(path("copy"));
        QVERIFY(writeProjectFile(copy, project));
        const QMap<QString, QString> entries = iniEntries(copy);
        QCOMPARE(entries.value("runInfo/i"), QString("1000000"));
        QCOMPARE(entries.value("runs/size"), QString("2"));
        // Entries of the list are counted from 1 in the file and from 0 in memory, so "runs/2\K"
        // belongs to runs[1], which is the run named study_RUN_000003.
        QCOMPARE(entries.value("runs/1\\name"), QString("study_RUN_000001"));
        QCOMPARE(entries.value("runs/2\\K"), QString("3"));
        QCOMPARE(entries.value("runs/2\\I"), QString("500"));
        QCOMPARE(entries.value("runs/2\\LH"), QString("study_RUN_000003/geno.txtLH.png"));
        QCOMPARE(entries.value("runs/2\\AL"), QString("study_RUN_000003/geno.txtAL.txt"));
        QCOMPARE(entries.value("runs/2\\AP"), QString("study_RUN_000003/geno.txtAP.png"));
        QCOMPARE(entries.value("runs/2\\TR"), QString("study_RUN_000003/geno.txtTR.txt"));
        // Ten entries describe the project, the size of the list included, and each of the two
        // runs has eight: 10 + 2 * 8 = 26.
        QCOMPARE(entries.size(), 10 + 2 * 8);

        const Project written = project;
        Project read;
        QVERIFY(readProjectFile(copy, read));
        // Name and folder are taken from where the file lies, not from its content, so a copy
        // under another name reads as other.kpj. That is why these two are not compared with the
        // written project.
        QCOMPARE(read.name, QString("other.kpj"));
        QCOMPARE(read.path, path("copy"));
        // Goes through the text fields by pointer to member, so a field added to the project has
        // to be added here to be covered.
        for (auto field : {&Project::dataFile, &Project::individuals, &Project::ploidy, &Project::loci,
                           &Project::missingDataValue, &Project::extraRows, &Project::extraColumns})
            QCOMPARE(read.*field, written.*field);
        QCOMPARE(read.runCounter, written.runCounter);
        QCOMPARE(read.runs.size(), 2);
        for (int n = 0; n < 2; ++n)
            for (auto field : {&ProjectRun::name, &ProjectRun::clusters, &ProjectRun::iterations,
                               &ProjectRun::logLikelihoodHistory, &ProjectRun::averageLogLikelihood,
                               &ProjectRun::averageLogLikelihoodFile, &ProjectRun::assignmentProbabilities,
                               &ProjectRun::textualResults})
                QCOMPARE(read.runs.at(n).*field, written.runs.at(n).*field);
    }

    void shorterRunListLeavesNoStaleRuns()
    {
        const QString fileName = twoRunProject();
        QVERIFY(tester->loadProject(fileName));
        tester->project().runs.removeLast();
        QVERIFY(writeProjectFile(fileName, tester->project()));
        // Looks into the file itself: with the size at 1 a reader would skip a leftover second
        // run, and reading back alone would not show it.
        QVERIFY(!iniEntries(fileName).contains("runs/2\\name"));
        Project read;
        QVERIFY(readProjectFile(fileName, read));
        QCOMPARE(read.runs.size(), 1);
    }

    void runWithoutAverageLogLikelihoodReadsNA()
    {
        const QString fileName = writeProject(path("study"), "study", "geno.txt",
                                              {makeRun("study", "geno.txt", 1, "2", "200", "-10")},
                                              {.withAverageLogLikelihood = false});
        // Makes sure that the entry is really absent, or the test would say nothing about the
        // fallback.
        QVERIFY(!iniEntries(fileName).contains("runs/1\\L"));
        openThroughDialog(fileName);
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->project().runs.at(0).averageLogLikelihood, QString("NA"));
        QCOMPARE(tester->project().runs.at(0).averageLogLikelihoodFile, QString("NA"));
        QCOMPARE(item({"Project Runs", "study_RUN_000001", "Average Log-Likelihood"})->text(0),
                 QString("Average Log-Likelihood: NA"));
    }

    // A bad counter does not make the file unreadable: reading succeeds and the counter falls back
    // to 0.
    void runCounterThatIsNotANumberReadsZero()
    {
        const QString fileName = twoRunProject();
        QByteArray text = readFile(fileName).replace("i=3", "i=many");
        writeFile(fileName, text);
        Project read;
        QVERIFY(readProjectFile(fileName, read));
        QCOMPARE(read.runCounter, 0);
    }

    // The signature has to match exactly. The rows differ from it in the words, in the case of one
    // letter or in a blank at the end, or have no signature at all.
    void notAProjectFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("other signature") << QByteArray("[General]\nprojectSignature=STRUCTURE Project\n");
        QTest::newRow("other letter case") << QByteArray("[General]\nprojectSignature=KELMARA GUI project\n");
        // The quotes keep the blank at the end; an ini reader drops it from an unquoted value.
        QTest::newRow("trailing blank") << QByteArray("[General]\nprojectSignature=\"KELMARA GUI Project \"\n");
        QTest::newRow("another program's ini") << QByteArray("[Window]\nwidth=300\nheight=200\n");
        QTest::newRow("empty file") << QByteArray();
        // The length is given because the content holds zero bytes, at which a plain C string
        // would end: 8 + 4 + 4 = 16.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    }

    void notAProjectFile()
    {
        QFETCH(QByteArray, content);
        // A project is open first: it is closed before the other file is tried.
        QVERIFY(tester->loadProject(twoRunProject()));
        const QString other = path("other/other.kpj");
        writeFile(other, content);

        // One empty placeholder, so one message box is expected and answered.
        QStringList messages{QString()};
        openThroughDialog(other, &messages);
        QCOMPARE(messages, QStringList{"Cannot open project!"});
        QVERIFY(!tester->projectOpen());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        QVERIFY(!tester->action("closeProject")->isEnabled());
        QVERIFY(!tester->action("run")->isEnabled());
        // The list keeps the project opened first, and the refused file is not added.
        QCOMPARE(storedRecentProjects(), QStringList{path("study/study.kpj")});
    }

    // A project file is read whole: a named pipe or a device at its name is
    // refused at once instead of blocking or filling the memory.
    void projectFileThatIsNoFileIsRefusedAtOnce()
    {
        QVERIFY(QDir().mkpath(path("odd")));
        // Nothing opens the pipe for writing, so an ordinary open for reading would wait without
        // end. The link below leads to a device that never reaches an end of file.
        QVERIFY(mkfifo(QFile::encodeName(path("odd/pipe.kpj")).constData(), 0600) == 0);
        QVERIFY(QFile::link("/dev/zero", path("odd/zero.kpj")));
        for (const QString &name : {path("odd/pipe.kpj"), path("odd/zero.kpj")}) {
            QStringList messages{QString()};
            openThroughDialog(name, &messages);
            QCOMPARE(messages, QStringList{"Cannot open project!"});
            QVERIFY(!tester->projectOpen());
        }
    }

    // The engine writes its results beside the data file it is given: a data
    // entry that leads out of the project folder is refused, even where a
    // file lies at its end.
    void dataEntryMustBeAFileName_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("up and across") << "../elsewhere/geno.txt";
        // A path that stays inside the project folder is refused too: the entry must be a bare
        // file name.
        QTest::newRow("in a subfolder") << "sub/geno.txt";
        QTest::newRow("absolute") << "/geno.txt";
        QTest::newRow("parent folder") << "..";
        QTest::newRow("empty") << "";
    }

    void dataEntryMustBeAFileName()
    {
        QFETCH(QString, data);
        const QString fileName = writeProject(path("study"), "study", data);
        // Two boxes follow one another: the reason first, then the general refusal.
        QStringList messages{QString(), QString()};
        openThroughDialog(fileName, &messages);
        QCOMPARE(messages, (QStringList{"Project data " + data + " is not the name of a file in the project folder!",
                                        "Cannot open project!"}));
        QVERIFY(!tester->projectOpen());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        // A project enters the recent list only once it has opened, so the refused one leaves the
        // list empty.
        QVERIFY(storedRecentProjects().isEmpty());
    }

    // A file that claims far more runs than it holds opens at once with the
    // runs it holds, says so, and is put right by the next save.
    void runCountBeyondTheFile()
    {
        const QString fileName = twoRunProject();
        // The largest value of a 32-bit int, so memory or loops sized by the claim and not by the
        // entries present would be noticed at once.
        writeFile(fileName, readFile(fileName).replace("size=2", "size=2147483647"));
        openThroughDialog(fileName);
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->project().runs.size(), 2);
        QCOMPARE(tester->projectRunsItem()->childCount(), 2);
        QCOMPARE(tester->infoWindow()->toPlainText(),
                 QString("The project file claims 2147483647 runs but holds 2; only these 2 are listed.\n"));
        tester->markModified();
        tester->saveProject();
        // The save writes the number of runs held, not the number that was read.
        QCOMPARE(iniEntries(fileName).value("runs/size"), QString("2"));
    }

    // A project is open in one shell at a time. Another shell is told where
    // it is open and opens nothing: its own project stays, and so does its
    // recent entry.
    void projectOpenInAnotherShell()
    {
        const QString fileName = twoRunProject();
        const QString other = writeProject(path("other"), "other", "geno.txt");
        QVERIFY(tester->loadProject(fileName));
        // The lock lies beside the project file and is named after it, with .open.lock added.
        QVERIFY(QFileInfo::exists(fileName + ".open.lock"));

        // The second shell is another main window in this same process. The lock therefore has to
        // hold between windows and not just between processes, and the process number in the
        // refusal is the test's own.
        KELMARAGUI second;
        KelmaraGuiTester secondTester(second);
        QVERIFY(secondTester.loadProject(other));
        // Both shells use one stored list, with the project opened last in front. The project to
        // be refused is therefore at index 1 below.
        QCOMPARE(storedRecentProjects(), (QStringList{other, fileName}));
        const QString refusal = "Project " + fileName + " is open in another KELMARA GUI\n(process " +
                                QString::number(QCoreApplication::applicationPid()) + " on host " +
                                QSysInfo::machineHostName() + ").\nClose it there to open it here.";

        {
            ModalScript script;
            script.chooseFile(fileName).answer();
            secondTester.openProject();
            QVERIFY(script.finished());
            QCOMPARE(script.messages, QStringList{refusal});
            QCOMPARE(script.titles, QStringList{"KELMARA GUI"});
            QVERIFY(script.unexpected.isEmpty());
        }
        {
            ModalScript script;
            script.answer();
            QCOMPARE(secondTester.recentProjectAction(1)->data().toString(), fileName);
            secondTester.recentProjectAction(1)->trigger();
            QVERIFY(script.finished());
            QCOMPARE(script.messages, QStringList{refusal});
            // An entry whose project is merely locked is neither dropped nor moved to the front.
            QCOMPARE(storedRecentProjects(), (QStringList{other, fileName}));
        }

        QVERIFY(secondTester.projectOpen());
        QCOMPARE(secondTester.currentProjectFile(), other);
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->currentProjectFile(), fileName);

        // Closed here, it opens there.
        tester->closeProject();
        QVERIFY(!QFileInfo::exists(fileName + ".open.lock"));
        {
            ModalScript none;
            secondTester.recentProjectAction(1)->trigger();
            QVERIFY(none.unexpected.isEmpty() && none.messages.isEmpty());
            QCOMPARE(secondTester.currentProjectFile(), fileName);
            // Going over to the other project also gives up the lock of the one left behind.
            QVERIFY(!QFileInfo::exists(other + ".open.lock"));
        }
        // Now the roles are swapped: the second shell holds the project, and the first is refused
        // with the same message.
        ModalScript back;
        back.answer();
        QVERIFY(!tester->loadProject(fileName));
        QCOMPARE(back.messages.size(), 1);
        QVERIFY(back.messages.at(0).startsWith("Project " + fileName + " is open in another KELMARA GUI\n"));
    }

    // The lock of a shell that died is taken over.
    void lockOfADeadShellIsTakenOver()
    {
        const QString fileName = twoRunProject();
        // A real lock is taken to get text in the format QLockFile writes. The lock is released at
        // the end of the block, and only the text is kept.
        QByteArray lockText;
        {
            QLockFile lock(fileName + ".open.lock");
            QVERIFY(lock.tryLock(0));
            lockText = readFile(fileName + ".open.lock");
        }
        QProcess gone;
        qint64 deadProcess = 0;
        // The number is noted as soon as the process starts, because QProcess reports 0 once it
        // has ended.
        connect(&gone, &QProcess::started, this, [&] { deadProcess = gone.processId(); });
        gone.start("true", QStringList());
        // Waits until the process is gone, so that its number belongs to no running process when
        // the lock is examined.
        QVERIFY(gone.waitForFinished());
        QVERIFY(deadProcess > 0);
        // Puts the dead process's number in the first line and leaves the rest, from the first
        // line break on, as it was. The lock then names a process that has ended.
        writeFile(fileName + ".open.lock", QByteArray::number(deadProcess) + lockText.mid(lockText.indexOf('\n')));

        ModalScript none;
        QVERIFY(tester->loadProject(fileName));
        QVERIFY(none.messages.isEmpty());
        // The first line now holds this process's number, so the lock was really taken over and
        // not just ignored.
        QCOMPARE(readFile(fileName + ".open.lock").left(readFile(fileName + ".open.lock").indexOf('\n')),
                 QByteArray::number(QCoreApplication::applicationPid()));
    }

    void projectWhoseDataFileIsMissing()
    {
        const QString fileName = twoRunProject();
        QVERIFY(QFile::remove(path("study/geno.txt")));
        // The message about the data file comes first, then the general one. Opening fails as a
        // whole, although the project file itself can be read.
        QStringList messages{QString(), QString()};
        openThroughDialog(fileName, &messages);
        QCOMPARE(messages, (QStringList{"Cannot load data file " + path("study/geno.txt") + "!",
                                        "Cannot open project!"}));
        QVERIFY(!tester->projectOpen());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        QVERIFY(storedRecentProjects().isEmpty());
    }

    void openDialogCancelledDoesNothing()
    {
        const QString fileName = twoRunProject();
        QVERIFY(tester->loadProject(fileName));
        // The empty name plays a cancelled file dialog; the project open before has to stay as it
        // is.
        openThroughDialog(QString());
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->project().runs.size(), 2);
    }

    void openingTheOpenProjectDoesNothing()
    {
        const QString fileName = twoRunProject();
        openThroughDialog(fileName);
        QVERIFY(tester->projectOpen());
        // Marks that a reload would wipe out.
        new QTreeWidgetItem(tester->projectTree(), QStringList("marker"));
        tester->infoWindow()->append("engine output");
        openThroughDialog(fileName);
        // The project's root and the marker make two. A reload would have built the tree anew
        // without the marker.
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 2);
        QCOMPARE(tester->infoWindow()->toPlainText(), QString("engine output"));
    }

    void openingAnotherProjectClosesTheFirst()
    {
        QVERIFY(tester->loadProject(twoRunProject("first")));
        // Leaves a text window, some output and a run setting behind, which must all be gone once
        // the second project is open.
        tester->openTextFile(path("first/study_RUN_000001/geno.txtTR.txt"));
        tester->infoWindow()->append("engine output");
        tester->lastRunSettings().clusters = "5";

        const QString second = writeProject(path("second"), "second", "other.txt");
        openThroughDialog(second);
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->currentProjectFile(), second);
        QCOMPARE(tester->projectTree()->topLevelItem(0)->text(0), QString("second"));
        QCOMPARE(tester->project().runs.size(), 0);
        QCOMPARE(viewers<TextWindow>(tester->workspace()).size(), 0);
        const QList<DataWindow *> data = viewers<DataWindow>(tester->workspace());
        // Just the second project's data window is left; the first project's own was closed with
        // it.
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.at(0)->currentFile(), canonical("second/other.txt"));
        QVERIFY(tester->infoWindow()->toPlainText().isEmpty());
        QCOMPARE(tester->lastRunSettings().clusters, QString());
    }

    void closeProjectTakesEverythingDown()
    {
        QVERIFY(tester->loadProject(twoRunProject()));
        tester->openTextFile(path("study/study_RUN_000001/geno.txtTR.txt"));
        tester->infoWindow()->append("engine output");
        tester->action("closeProject")->trigger();
        QVERIFY(!tester->projectOpen());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
        // The pointer to the "Project Runs" entry must be null again, because the entry itself
        // went away with the tree.
        QVERIFY(!tester->projectRunsItem());
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        QVERIFY(tester->infoWindow()->toPlainText().isEmpty());
        QVERIFY(tester->project().runs.isEmpty());
        QVERIFY(!tester->action("closeProject")->isEnabled());
        // Closing leaves the recent list alone; closing again does nothing.
        QCOMPARE(storedRecentProjects(), QStringList{path("study/study.kpj")});
        // There is no project left to close here, so the call has to cope with being made twice.
        tester->closeProject();
        QVERIFY(!tester->projectOpen());
    }

    // The file keeps run results by names relative to its folder, such as
    // study_RUN_000003/geno.txtTR.txt. Joined to the folder the project file is opened from, they
    // still lead to the results after a move.
    void movedProjectFolderStillOpens()
    {
        // The returned name is not kept, since it is no longer right after the move.
        twoRunProject("before");
        QDir().mkpath(path("elsewhere/deeper"));
        QVERIFY(QDir().rename(path("before"), path("elsewhere/deeper/after")));
        const QString moved = path("elsewhere/deeper/after/study.kpj");
        openThroughDialog(moved);
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->project().path, path("elsewhere/deeper/after"));
        QCOMPARE(item({"Project Information", "Project Path"})->text(0),
                 "Project Path: " + path("elsewhere/deeper/after"));

        tester->loadProjectItem(item({"Project Runs", "study_RUN_000003", "Textual Results"}));
        const QList<TextWindow *> texts = viewers<TextWindow>(tester->workspace());
        QCOMPARE(texts.size(), 1);
        // The window shows the file at its new place, so the project's current folder was used.
        QCOMPARE(texts.at(0)->currentFile(), canonical("elsewhere/deeper/after/study_RUN_000003/geno.txtTR.txt"));
    }

    void treeLayout()
    {
        QVERIFY(tester->loadProject(twoRunProject()));
        // The full tree, line by line as treeLines() builds it. A new entry, a changed label or
        // another order all fail here.
        const QStringList expected = {
            "study",
            "  Project Information",
            "    Project Name: study.kpj",
            "    Project Path: " + path("study"),
            "    Project Data: geno.txt",
            "  Data Information",
            "    Number of Individuals: 3",
            "    Ploidy: 2",
            "    Number of Loci: 4",
            "    Missing Data Value: -9",
            "  Data Format",
            "    Number of Extra Rows: 0",
            "    Number of Extra Columns: 0",
            "  Project Runs",
            "    study_RUN_000001",
            "      Number of Clusters: 2",
            "      Number of Iterations: 200",
            "      Log-Likelihood History: study_RUN_000001/geno.txtLH.png",
            "      Average Log-Likelihood: -1234.5",
            "      Assignment Probabilities: study_RUN_000001/geno.txtAP.png",
            "      Textual Results: study_RUN_000001/geno.txtTR.txt",
            "    study_RUN_000003",
            "      Number of Clusters: 3",
            "      Number of Iterations: 500",
            "      Log-Likelihood History: study_RUN_000003/geno.txtLH.png",
            "      Average Log-Likelihood: -1200.25",
            "      Assignment Probabilities: study_RUN_000003/geno.txtAP.png",
            "      Textual Results: study_RUN_000003/geno.txtTR.txt",
        };
        QCOMPARE(treeLines(), expected);
        QCOMPARE(tester->project().runCounter, 3);

        QTreeWidgetItem *root = tester->projectTree()->topLevelItem(0);
        // Only the root is open at first; the groups and the runs below it start closed.
        QVERIFY(root->isExpanded());
        for (int i = 0; i < root->childCount(); ++i)
            QVERIFY(!root->child(i)->isExpanded());
        QCOMPARE(tester->projectRunsItem(), item({"Project Runs"}));
        for (int i = 0; i < 2; ++i)
            QVERIFY(!tester->projectRunsItem()->child(i)->isExpanded());

        // A completed run goes under "Project Runs" as the last entry.
        ProjectTree::addRun(tester->projectRunsItem(), makeRun("study", "geno.txt", 4, "4", "100", "-99"));
        // addRun() was given just the tree entry and a run, so this part covers the tree and not
        // the project's list of runs.
        QCOMPARE(tester->projectRunsItem()->childCount(), 3);
        QCOMPARE(tester->projectRunsItem()->child(2)->text(0), QString("study_RUN_000004"));
        // Six lines under a run: clusters, iterations, likelihood history, average likelihood,
        // assignment probabilities and textual results.
        QCOMPARE(tester->projectRunsItem()->child(2)->childCount(), 6);
    }

    // An empty class and file mean that a double-click on the entry opens nothing.
    void doubleClicks_data()
    {
        QTest::addColumn<QStringList>("entry");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("file");
        const QString run = "study_RUN_000003";
        QTest::newRow("textual results") << QStringList{"Project Runs", run, "Textual Results"} << "TextWindow"
                                         << "study/study_RUN_000003/geno.txtTR.txt";
        QTest::newRow("log-likelihood history") << QStringList{"Project Runs", run, "Log-Likelihood History"}
                                                << "GraphWindow" << "study/study_RUN_000003/geno.txtLH.png";
        QTest::newRow("assignment probabilities") << QStringList{"Project Runs", run, "Assignment Probabilities"}
                                                  << "GraphWindow" << "study/study_RUN_000003/geno.txtAP.png";
        // The entry decides which viewer is used, not the ending of the file: this .txt opens as
        // data, while the one in the first row opens as text.
        QTest::newRow("project data named .txt") << QStringList{"Project Information", "Project Data"}
                                                 << "DataWindow" << "study/geno.txt";
        QTest::newRow("average log-likelihood") << QStringList{"Project Runs", run, "Average Log-Likelihood"}
                                                << "" << "";
        QTest::newRow("clusters") << QStringList{"Project Runs", run, "Number of Clusters"} << "" << "";
        QTest::newRow("iterations") << QStringList{"Project Runs", run, "Number of Iterations"} << "" << "";
        QTest::newRow("run entry") << QStringList{"Project Runs", run} << "" << "";
        QTest::newRow("runs group") << QStringList{"Project Runs"} << "" << "";
        QTest::newRow("project name") << QStringList{"Project Information", "Project Name"} << "" << "";
        QTest::newRow("project path") << QStringList{"Project Information", "Project Path"} << "" << "";
        // An empty path makes item() return the root.
        QTest::newRow("root") << QStringList{} << "" << "";
    }

    void doubleClicks()
    {
        QFETCH(QStringList, entry);
        QFETCH(QString, windowClass);
        QFETCH(QString, file);
        QVERIFY(tester->loadProject(twoRunProject()));
        // Opening the project has already shown its data window. It is closed first, or it would
        // be counted as one that the double-click opened.
        tester->workspace()->closeAllSubWindows();
        settle();

        QTreeWidgetItem *target = item(entry);
        QVERIFY(target);
        // Through the tree's own signal, as a double-click delivers it.
        emit tester->projectTree()->itemDoubleClicked(target, 0);
        verifyOnlyWindow(windowClass, file);
    }

    void noSecondWindowForTheSameFile()
    {
        QVERIFY(tester->loadProject(twoRunProject()));
        QTreeWidgetItem *results = item({"Project Runs", "study_RUN_000001", "Textual Results"});
        tester->loadProjectItem(results);
        QCOMPARE(viewers<TextWindow>(tester->workspace()).size(), 1);
        // Kept so that the second double-click can be checked to bring back this very window and
        // not a new one of the same kind.
        QMdiSubWindow *textWindow = tester->workspace()->currentSubWindow();

        // The project's data window is current again; a second double-click
        // brings the text window back instead of opening another.
        tester->openDataFile(path("study/geno.txt"));
        QVERIFY(tester->workspace()->currentSubWindow() != textWindow);
        tester->loadProjectItem(results);
        QCOMPARE(viewers<TextWindow>(tester->workspace()).size(), 1);
        QCOMPARE(tester->workspace()->currentSubWindow(), textWindow);

        // Other ways of naming the data file find its window too.
        QDir().mkpath(path("study/sub"));
        // A link outside the project folder. It has another name and folder than the data file, so
        // only the resolved path tells that they are the same.
        QVERIFY(QFile::link(path("study/geno.txt"), path("link-to-geno.txt")));
        for (const QString &other : {path("study/sub/../geno.txt"), path("study/./geno.txt"), path("link-to-geno.txt")}) {
            // The text window is made current before each try, so the check after it shows that
            // the data window was really brought to the front.
            tester->workspace()->setActiveSubWindow(textWindow);
            QVERIFY(tester->openDataFile(other));
            QCOMPARE(viewers<DataWindow>(tester->workspace()).size(), 1);
            QVERIFY(tester->workspace()->currentSubWindow() != textWindow);
        }

        // Windows of another class are never matched.
        tester->openDataFile(path("study/study_RUN_000001/geno.txtTR.txt"));
        // The results file already has a text window, yet opening it as data adds a second data
        // window: a window is reused only for the same file in the same kind of viewer.
        QCOMPARE(viewers<DataWindow>(tester->workspace()).size(), 2);
        QCOMPARE(viewers<TextWindow>(tester->workspace()).size(), 1);
    }

    void openCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("filter");
        const QString all = "All Files (*)";
        const QString images =
            "Images (*.bmp *.gif *.jpg *.png *.pbm *.pgm *.ppm *.xbm *.xpm);;All Files (*.*)";
        QTest::newRow("open data") << "openData" << "study/geno.txt" << "DataWindow" << "Open Data" << all;
        QTest::newRow("open graphical results") << "openGraph" << "study/study_RUN_000001/geno.txtAP.png"
                                                << "GraphWindow" << "Open Graphical Results" << images;
        QTest::newRow("open textual results") << "openText" << "study/study_RUN_000001/geno.txtAL.txt"
                                              << "TextWindow" << "Open Textual Results" << all;
        // An empty file stands for a cancelled dialog, after which no window may be open.
        QTest::newRow("open data, cancelled") << "openData" << "" << "" << "Open Data" << all;
        QTest::newRow("open graphical results, cancelled") << "openGraph" << "" << "" << "Open Graphical Results"
                                                           << images;
        QTest::newRow("open textual results, cancelled") << "openText" << "" << "" << "Open Textual Results"
                                                         << all;
    }

    void openCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QString, windowClass);
        QFETCH(QString, caption);
        QFETCH(QString, filter);
        // Writes the files to choose from but opens no project, so the commands are tested without
        // one.
        twoRunProject();
        ModalScript script;
        script.chooseFile(file.isEmpty() ? QString() : path(file));
        tester->action(command)->trigger();
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        // The lists are compared whole, so exactly one file dialog may have appeared.
        QCOMPARE(script.captions, QStringList{caption});
        QCOMPARE(script.fileFilters, QStringList{filter});
        verifyOnlyWindow(windowClass, file);
    }

    void fileThatCannotBeShownLeavesNoWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // %1 is replaced by the name of the file when the message is compared.
        QTest::newRow("text") << "text" << "Cannot load text file %1!";
        QTest::newRow("graph") << "graph" << "Cannot load graph file %1!";
        QTest::newRow("data") << "data" << "Cannot load data file %1!";
    }

    void fileThatCannotBeShownLeavesNoWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString missing = path("gone/nothing.txt");
        ModalScript script;
        script.answer();
        QString status = "before";
        // A text to recognise: had the failed load announced anything in the status bar, this
        // message would have been replaced.
        window->statusBar()->showMessage(status);
        if (kind == "text")
            tester->openTextFile(missing);
        else if (kind == "graph")
            tester->openGraphFile(missing);
        else
            QVERIFY(!tester->openDataFile(missing));
        QCOMPARE(script.messages, QStringList{message.arg(missing)});
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        QCOMPARE(window->statusBar()->currentMessage(), status);
    }

    void unwritableProjectFileIsReported()
    {
        const QString fileName = twoRunProject();
        QVERIFY(tester->loadProject(fileName));
        // What a completed run does: one more run in the records, then a save.
        tester->project().runs.append(makeRun("study", "geno.txt", 4, "4", "100", "-99"));
        // The counter goes up together with the new run, as the records have to agree when they
        // are saved; both are looked up in the file at the end.
        tester->project().runCounter = 4;
        tester->markModified();

        // The folder gives way to a plain file: no one, root included, can
        // write the project file now.
        QVERIFY(QDir().rename(path("study"), path("study-away")));
        writeFile(path("study"), "not a folder");

        ModalScript script;
        script.answer();
        tester->saveProject();
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.at(0).startsWith("Cannot write project file " + fileName + "!"),
                 qPrintable(script.messages.at(0)));
        QCOMPARE(script.titles, QStringList{"KELMARA GUI"});
        // A failed save must leave the project marked as modified. Otherwise Save Project would be
        // disabled and the new run could not be written later.
        QVERIFY(tester->projectModified());
        QVERIFY(tester->action("saveProject")->isEnabled());

        // Once the folder is back, Save Project writes what was kept.
        QVERIFY(QFile::remove(path("study")));
        // The plain file had to go before the folder could take its name back.
        QVERIFY(QDir().rename(path("study-away"), path("study")));
        ModalScript none;
        tester->action("saveProject")->trigger();
        QVERIFY(none.unexpected.isEmpty());
        QVERIFY(!tester->projectModified());
        QVERIFY(!tester->action("saveProject")->isEnabled());
        QCOMPARE(iniEntries(fileName).value("runs/size"), QString("3"));
        QCOMPARE(iniEntries(fileName).value("runInfo/i"), QString("4"));
    }

    // Both ways of losing a project are tried with both answers. No keeps the project, and Yes
    // gives up the changes.
    void unsavedProjectIsNotDroppedSilently_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("close project, keep") << "close" << QMessageBox::No;
        QTest::newRow("close project, discard") << "close" << QMessageBox::Yes;
        QTest::newRow("quit, keep") << "quit" << QMessageBox::No;
        QTest::newRow("quit, discard") << "quit" << QMessageBox::Yes;
    }

    void unsavedProjectIsNotDroppedSilently()
    {
        QFETCH(QString, how);
        QFETCH(QMessageBox::StandardButton, answer);
        const QString fileName = twoRunProject();
        QVERIFY(tester->loadProject(fileName));
        tester->project().runs.append(makeRun("study", "geno.txt", 4, "4", "100", "-99"));
        tester->markModified();
        // The file is removed so that a folder can take its name, which makes writing fail
        // whatever rights the user has.
        QVERIFY(QFile::remove(fileName));
        QVERIFY(QDir().mkpath(fileName)); // a folder where the file should be

        ModalScript script;
        // Two boxes in this order: the report that writing failed, which is just confirmed, and
        // then the question, which gets the answer of the row.
        script.answer().answer(answer);
        if (how == "close")
            tester->action("closeProject")->trigger();
        else
            window->close();
        QVERIFY(script.finished());
        QCOMPARE(script.messages.size(), 2);
        QVERIFY(script.messages.at(0).startsWith("Cannot write project file " + fileName + "!"));
        QCOMPARE(script.messages.at(1), "The project file " + fileName +
                                            " could not be written.\nDo you want to discard the unsaved changes "
                                            "of the project?");
        const bool kept = answer == QMessageBox::No;
        // The mark of unsaved changes goes away only when the user gives them up.
        QCOMPARE(tester->projectModified(), kept);
        if (how == "close") {
            QCOMPARE(tester->projectOpen(), kept);
            // Two runs from the file and the one added make 3 when kept; a closed project has
            // none.
            QCOMPARE(tester->project().runs.size(), kept ? 3 : 0);
        } else {
            // Closing the window is called off when the project is kept, so the window has to be
            // visible still.
            QCOMPARE(window->isVisible(), kept);
        }
    }
};

// The class has Q_OBJECT and is defined in a source file and not in a header, so the code moc
// generates for it is included after it; without that include the program would not link.
QTEST_MAIN(TestProject)
#include "test_project.moc"
