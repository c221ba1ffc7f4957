// The window's Run and Abort commands with the real engine: batches, run
// folders, recording in the project and its tree, failures, abort, quitting,
// odd names and a missing engine.

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/newrundialog.h"
#include "frame_fixtures.h"
#include "kelmaragui_tester.h"
#include "modal.h"
#include "project/projectfile.h"
#include "viewers/textwindow.h"

static const QString abortQuestion =
    "Do you really want to abort the run(s)?\nPlease note that if you choose to abort,\n"
    "all results for current run will be deleted\nand all the rest runs (if any) will be aborted.";

// Long enough (seconds) for a run to be caught while it runs.
static const QString slowIterations = "300000";
static const int batchTimeout = 120000;

class TestMainWindowRuns : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString folder;   // project folder
    QString dataFile; // data file name
    QString projectFile;

    QString path(const QString &relative) const { return folder + '/' + relative; }
    static QString runName(const QString &base, int number)
    {
        return QStringLiteral("%1_RUN_%2").arg(base).arg(number, 6, 10, QLatin1Char('0'));
    }
    QString info() const { return tester->infoWindow()->toPlainText(); }

    // Simulates 20 diploid individuals at 5 loci with the engine and makes a
    // project of them through the new project dialog.
    void makeProject(const QString &projectFolder, const QString &name, const QString &data)
    {
        folder = projectFolder;
        dataFile = data;
        QVERIFY(QDir().mkpath(folder));
        QProcess simulate;
        simulate.start(KELMARA_ENGINE, {"-Do", "-F" + data, "-N20", "-A2", "-L5", "-K2", "-I1", "-o" + folder});
        QVERIFY(simulate.waitForFinished(60000));
        QCOMPARE(simulate.exitCode(), 0);
        QVERIFY(QFile::remove(path(data + "GroundTruth.txt")));

        ModalScript script;
        script.fillNewProject({name, folder, path(data), "20", "2", "5", "-9", "0", "0"});
        tester->newProject();
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QVERIFY(tester->projectOpen());
        projectFile = tester->currentProjectFile();
    }

    // Opens the new run dialog and answers it; a null runs text cancels.
    // Returns the values the dialog was opened with. The parallel field is
    // left as the dialog offers it (one run at a time in a new project)
    // unless more sets it or other fields.
    QStringList requestBatch(const QString &runs, const QString &clusters = "2", const QString &iterations = "200",
                             const std::function<void(NewRunDialog *)> &more = {})
    {
        QStringList prefilled;
        ModalCatcher catcher([&](QWidget *w) {
            auto *dialog = qobject_cast<NewRunDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            prefilled = {dialog->runsEdit->text(), dialog->clustersEdit->text(), dialog->iterationsEdit->text()};
            if (runs.isNull()) {
                dialog->reject();
                return;
            }
            dialog->runsEdit->setText(runs);
            dialog->clustersEdit->setText(clusters);
            dialog->iterationsEdit->setText(iterations);
            if (more)
                more(dialog);
            dialog->accept();
            if (dialog->isVisible())
                dialog->reject();
        });
        tester->run();
        [&] { QVERIFY(catcher.seen()); }();
        return prefilled;
    }

    // Waits until run `index` (from 1) of a batch of `runs` has started its engine.
    void waitForRunning(int index, int runs)
    {
        const QString heading = QStringLiteral("Run %1 of %2 Runs:\nKELMARA started").arg(index).arg(runs);
        QTRY_VERIFY_WITH_TIMEOUT(info().contains(heading) && tester->processState() == QProcess::Running, 60000);
    }

    // Nothing more happens for a while: no engine starts again.
    void verifyStaysIdle()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1500) {
            QVERIFY(!tester->busy());
            QCOMPARE(tester->processState(), QProcess::NotRunning);
            QTest::qWait(50);
        }
    }

    static QString firstLine(const QString &fileName)
    {
        return QString::fromLatin1(readFile(fileName).split('\n').first());
    }

    void verifyRecordedRun(int index, int number, const QString &clusters, const QString &iterations)
    {
        const QString base = QFileInfo(projectFile).baseName();
        const QString run = runName(base, number);
        const QString prefix = run + '/' + dataFile;
        const ProjectRun &recorded = tester->project().runs.at(index);
        QCOMPARE(recorded.name, run);
        QCOMPARE(recorded.clusters, clusters);
        QCOMPARE(recorded.iterations, iterations);
        QCOMPARE(recorded.logLikelihoodHistory, prefix + "LH.png");
        QCOMPARE(recorded.averageLogLikelihoodFile, prefix + "AL.txt");
        QCOMPARE(recorded.assignmentProbabilities, prefix + "AP.png");
        QCOMPARE(recorded.textualResults, prefix + "TR.txt");
        const QString average = firstLine(path(prefix + "AL.txt"));
        QVERIFY(!average.isEmpty());
        QCOMPARE(recorded.averageLogLikelihood, average);
        for (const char *suffix : {"LH.png", "AP.png", "TR.txt"})
            QVERIFY2(QFile::exists(path(prefix + suffix)), qPrintable(prefix + suffix));

        // The project file, as written on disk.
        const QMap<QString, QString> ini = iniEntries(projectFile);
        const QString key = QStringLiteral("runs/%1\\").arg(index + 1);
        QCOMPARE(ini.value(key + "name"), run);
        QCOMPARE(ini.value(key + "K"), clusters);
        QCOMPARE(ini.value(key + "I"), iterations);
        QCOMPARE(ini.value(key + "L"), average);
        QVERIFY(ini.contains(key + "TR"));

        // The tree entry with its six children.
        QTreeWidgetItem *item = tester->projectRunsItem()->child(index);
        QVERIFY(item);
        QCOMPARE(item->text(0), run);
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << item->child(i)->text(0);
        QCOMPARE(children.mid(0, 6),
                 (QStringList{"Number of Clusters: " + clusters, "Number of Iterations: " + iterations,
                              "Log-Likelihood History: " + prefix + "LH.png", "Average Log-Likelihood: " + average,
                              "Assignment Probabilities: " + prefix + "AP.png",
                              "Textual Results: " + prefix + "TR.txt"}));

        // What the run record says, in the project, its file and the tree.
        const QMap<QString, QString> record = runRecord(path(prefix + "Run.txt"));
        QVERIFY(!record.value("seed").isEmpty());
        QCOMPARE(record.value("seed_source"), QString("option"));
        QVERIFY(!record.value("bic").isEmpty());
        QCOMPARE(recorded.seed, record.value("seed"));
        QCOMPARE(recorded.bic, record.value("bic"));
        QCOMPARE(recorded.runRecord, prefix + "Run.txt");
        QCOMPARE(ini.value(key + "seed"), recorded.seed);
        QCOMPARE(ini.value(key + "BIC"), recorded.bic);
        QVERIFY(ini.contains(key + "RR"));
        Project stored;
        QVERIFY(readProjectFile(projectFile, stored));
        QCOMPARE(stored.runs.at(index).runRecord, recorded.runRecord);
        QCOMPARE(stored.runs.at(index).pseudoCount, recorded.pseudoCount);
        QStringList recordLines{"Seed: " + recorded.seed};
        if (!recorded.pseudoCount.isEmpty())
            recordLines << "Pseudo-Count: " + recorded.pseudoCount;
        recordLines << "BIC: " + recorded.bic << "Run Record: " + prefix + "Run.txt";
        QCOMPARE(children.mid(6), recordLines);
    }

    static QMap<QString, QString> runRecord(const QString &fileName)
    {
        QMap<QString, QString> record;
        for (const QByteArray &line : readFile(fileName).split('\n')) {
            const qsizetype at = line.indexOf(" = ");
            if (at > 0)
                record.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 3)));
        }
        return record;
    }

    void verifyStored(int runs, int counter)
    {
        const QMap<QString, QString> ini = iniEntries(projectFile);
        QCOMPARE(ini.value("runs/size"), QString::number(runs));
        QCOMPARE(ini.value("runInfo/i"), QString::number(counter));
        QCOMPARE(tester->project().runs.size(), runs);
        QCOMPARE(tester->project().runCounter, counter);
        QCOMPARE(tester->projectRunsItem()->childCount(), runs);
        QVERIFY(!tester->projectModified());
    }

    // A batch of one run, recorded as the project's run `index` (from 0) in
    // the folder numbered `number`.
    void runOnce(int index, int number, const QString &clusters, const QString &iterations)
    {
        requestBatch("1", clusters, iterations);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        verifyStored(index + 1, number);
        verifyRecordedRun(index, number, clusters, iterations);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        isolateUserSettings(dir.path() + "/settings");
        startWindow();
    }

    void cleanup()
    {
        if (window && tester->processState() != QProcess::NotRunning) {
            tester->process()->kill();
            tester->process()->waitForFinished();
        }
        stopWindow();
    }

    void batchOfThreeRecordsEveryRun()
    {
        makeProject(dir.path() + "/batch", "study", "geno.txt");
        QCOMPARE(requestBatch(QString()), (QStringList{"1", "", "200"})); // pre-filled after opening, cancelled
        QVERIFY(!tester->busy());
        QCOMPARE(tester->projectRunsItem()->childCount(), 0);

        // The dialog's other fields are left as they come: one run at a time.
        QList<QStringList> arguments;
        connect(tester->process(), &QProcess::started, this, [&] { arguments << tester->process()->arguments(); });
        QString parallelOffered;
        QCOMPARE(requestBatch("3", "2", "200", [&](NewRunDialog *dialog) { parallelOffered = dialog->parallelEdit->text(); }),
                 (QStringList{"1", "", "200"}));
        QCOMPARE(parallelOffered, QString("1"));
        // One engine for the whole batch: its runs cannot overlap.
        QCOMPARE(tester->runManager()->processes().size(), 1);

        // The whole batch is busy, also between its runs.
        QVERIFY(tester->busy());
        QVERIFY(!tester->action("run")->isEnabled());
        QVERIFY(!tester->action("closeProject")->isEnabled());
        QVERIFY(tester->action("abort")->isEnabled());
        QVERIFY(!tester->recentProjectAction(0)->isEnabled());
        bool idleBetweenRuns = false;
        int mostRunning = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            idleBetweenRuns |= !tester->busy() && arguments.size() < 3;
            mostRunning = std::max(mostRunning, tester->runManager()->runningEngines());
        });
        watch.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        watch.stop();
        QVERIFY(!idleBetweenRuns);
        QCOMPARE(mostRunning, 1);

        for (int n = 1; n <= 3; ++n)
            QVERIFY(QFileInfo(path(runName("study", n))).isDir());
        QVERIFY(!QFileInfo::exists(path(runName("study", 4))));
        verifyStored(3, 3);
        for (int n = 0; n < 3; ++n)
            verifyRecordedRun(n, n + 1, "2", "200");

        // Each run gets a seed of its own from the shell, so the replicates
        // differ though they may start in one second.
        QCOMPARE(arguments.size(), 3);
        QSet<QString> seeds;
        for (int n = 0; n < 3; ++n) {
            const QString seed = tester->project().runs.at(n).seed;
            QVERIFY(seed.toLongLong() >= 1 && seed.toLongLong() <= 2147483647);
            QCOMPARE(arguments.at(n).last(), "-s" + seed);
            seeds << seed;
        }
        QCOMPARE(seeds.size(), 3);
        QStringList results;
        for (const ProjectRun &run : std::as_const(tester->project().runs))
            results << QString::fromLatin1(readFile(path(run.textualResults)));
        QVERIFY(!results[0].isEmpty());
        QVERIFY(results[0] != results[1] && results[1] != results[2] && results[0] != results[2]);

        // The information window: headings, the engine's output, the exit lines.
        const QString text = info();
        QVERIFY2(text.startsWith("Run 1 of 3 Runs:\nKELMARA started and is running. Please wait...\n"),
                 qPrintable(text));
        for (int n = 2; n <= 3; ++n)
            QVERIFY2(text.contains(QStringLiteral("KELMARA Exit Code: 0, KELMARA Exit Status: 0.\n\n\n"
                                                  "Run %1 of 3 Runs:\nKELMARA started and is running. Please wait...\n")
                                       .arg(n)),
                     qPrintable(text));
        QCOMPARE(text.count("100 Iterations Completed\n200 Iterations Completed\nThis run takes "), 3);
        QCOMPARE(text.count("KELMARA Exit Code: 0, KELMARA Exit Status: 0.\n"), 3);
        QVERIFY(text.endsWith("KELMARA Exit Code: 0, KELMARA Exit Status: 0.\n") ||
                text.endsWith("KELMARA Exit Code: 0, KELMARA Exit Status: 0."));

        // The next dialog offers the batch's values; the tree opens a result.
        QCOMPARE(requestBatch(QString()), (QStringList{"3", "2", "200"}));
        QTreeWidgetItem *run = tester->projectRunsItem()->child(2);
        tester->loadProjectItem(run->child(5));
        const QList<TextWindow *> texts = viewers<TextWindow>(tester->workspace());
        QCOMPARE(texts.size(), 1);
        const QString shown = path(tester->project().runs.at(2).textualResults);
        QCOMPARE(texts.at(0)->currentFile(), QFileInfo(shown).canonicalFilePath());
    }

    void singleRunHasNoHeading()
    {
        makeProject(dir.path() + "/single", "study", "geno.txt");
        runOnce(0, 1, "3", "100");
        const QString text = info();
        QVERIFY2(text.startsWith("KELMARA started and is running. Please wait...\n100 Iterations Completed\n"),
                 qPrintable(text));
        QVERIFY(!text.contains("Runs:"));
        QCOMPARE(requestBatch(QString()), (QStringList{"1", "3", "100"}));

        // A second batch clears the pane and goes on with the next folder.
        runOnce(1, 2, "2", "100");
        QCOMPARE(info().count("KELMARA started"), 1);
    }

    void failedRunIsNotRecordedAndTheBatchGoesOn()
    {
        // The engine's message names the file as it is called.
        makeProject(dir.path() + "/failing", "study", "génotypes ü.txt");
        // The data file loses lines after the project was made: the engine
        // exits with code 1. It is put back as soon as run 1 has ended, before
        // the end is reported.
        const QByteArray data = readFile(path(dataFile));
        writeFile(path(dataFile), data.left(data.indexOf('\n') + 1));
        int ended = 0;
        connect(tester->process(), &QProcess::stateChanged, this, [&](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning && ++ended == 1)
                writeFile(path(dataFile), data);
        });

        requestBatch("2", "2", "100");
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        QCOMPARE(ended, 2);
        verifyStored(1, 2);
        verifyRecordedRun(0, 2, "2", "100");
        QVERIFY(QFileInfo(path(runName("study", 1))).isDir());
        const QString text = info();
        QVERIFY2(text.contains(path(dataFile)), qPrintable(text));
        QVERIFY2(text.contains(" - LoadGenotypeDataFromStructureFile\nKELMARA Exit Code: 1, KELMARA Exit Status: 0.\n"
                               "\n\nRun 2 of 2 Runs:\n"),
                 qPrintable(text));
    }

    void abortDuringSecondRun_data()
    {
        QTest::addColumn<bool>("userFileInFolder");
        QTest::newRow("folder emptied") << false;
        QTest::newRow("folder holds a file of the user") << true;
    }

    void abortDuringSecondRun()
    {
        QFETCH(bool, userFileInFolder);
        makeProject(dir.path() + "/abort-" + QString::number(userFileInFolder), "study", "geno.txt");
        requestBatch("3", "2", slowIterations);
        waitForRunning(2, 3);
        const QString run2 = path(runName("study", 2));
        // Results the engine has written so far, and maybe a file of the user.
        writeFile(run2 + '/' + dataFile + "TR.txt", "partial");
        writeFile(run2 + '/' + dataFile + "AP.png", "partial");
        if (userFileInFolder)
            writeFile(run2 + "/notes.txt", "mine");

        QString title;
        QCOMPARE(answerMessageBoxDuring([&] { tester->abort(); }, QMessageBox::No, &title), abortQuestion);
        QCOMPARE(title, QString("KELMARA GUI"));
        QCOMPARE(tester->processState(), QProcess::Running);
        QVERIFY(QFile::exists(run2 + '/' + dataFile + "TR.txt"));

        QCOMPARE(answerMessageBoxDuring([&] { tester->abort(); }, QMessageBox::Yes), abortQuestion);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        verifyStaysIdle();
        QVERIFY(!QFileInfo::exists(path(runName("study", 3))));
        QCOMPARE(QFileInfo(run2).isDir(), userFileInFolder);
        if (userFileInFolder)
            QCOMPARE(QDir(run2).entryList(QDir::Files), QStringList{"notes.txt"});
        verifyStored(1, 2);
        verifyRecordedRun(0, 1, "2", slowIterations);
        QVERIFY(info().contains("Error: KELMARA aborted or crashed.\n"));
        QVERIFY(info().contains(", KELMARA Exit Status: 1.\n"));
        QVERIFY(tester->action("run")->isEnabled());
        QVERIFY(!tester->action("abort")->isEnabled());

        // The aborted run's number is not used again.
        runOnce(1, 3, "2", "50");
    }

    // A project made again under its old name in its old folder starts with
    // a counter of 0, yet its runs go into new folders: the earlier results
    // stay as they were, also when a run of the new project is aborted.
    void recreatedProjectNeverOverwritesEarlierRuns()
    {
        makeProject(dir.path() + "/again", "study", "geno.txt");
        runOnce(0, 1, "2", "50");
        QMap<QString, QByteArray> earlier;
        const QString first = path(runName("study", 1));
        for (const QString &file : QDir(first).entryList(QDir::Files))
            earlier.insert(first + '/' + file, readFile(first + '/' + file));
        for (const char *suffix : {"TR.txt", "AL.txt", "LH.png", "AP.png"})
            QVERIFY(earlier.contains(first + "/geno.txt" + suffix));

        tester->closeProject();
        QVERIFY(QFile::remove(projectFile));
        makeProject(dir.path() + "/again", "study", "geno.txt");
        QCOMPARE(tester->project().runCounter, 0);
        runOnce(0, 2, "3", "50");
        QCOMPARE(tester->projectRunsItem()->child(0)->text(0), runName("study", 2));

        requestBatch("1", "2", slowIterations);
        QTRY_VERIFY_WITH_TIMEOUT(tester->processState() == QProcess::Running, 60000);
        QVERIFY(QFileInfo(path(runName("study", 3))).isDir());
        QCOMPARE(answerMessageBoxDuring([&] { tester->abort(); }, QMessageBox::Yes), abortQuestion);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        QVERIFY(!QFileInfo::exists(path(runName("study", 3))));
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            QCOMPARE(readFile(it.key()), it.value());
        verifyStored(1, 3);
        verifyRecordedRun(0, 2, "3", "50");
    }

    // Several engines at once: every run of the range in its own folder,
    // numbered in the order the runs start, recorded in the order they end.
    void rangeOfKInParallelRecordsEveryRun()
    {
        makeProject(dir.path() + "/range", "study", "geno.txt");
        requestBatch("2", "2", "200", [](NewRunDialog *dialog) {
            dialog->clustersToEdit->setText("4");
            dialog->parallelEdit->setText("2");
        });
        QCOMPARE(tester->runManager()->runningEngines(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);

        verifyStored(6, 6);
        QMap<QString, int> runsPerK;
        QSet<QString> names, seeds;
        for (int index = 0; index < 6; ++index) {
            const ProjectRun &run = tester->project().runs.at(index);
            verifyRecordedRun(index, run.name.right(6).toInt(), run.clusters, "200");
            ++runsPerK[run.clusters];
            names << run.name;
            seeds << run.seed;
        }
        QCOMPARE(runsPerK, (QMap<QString, int>{{"2", 2}, {"3", 2}, {"4", 2}}));
        QCOMPARE(names.size(), 6);
        QCOMPARE(seeds.size(), 6);
        QVERIFY(!QFileInfo::exists(path(runName("study", 7))));

        // Each engine line carries its run's name; runs start in K order.
        const QString text = info();
        for (int n = 1; n <= 6; ++n) {
            const QString name = runName("study", n);
            const QString k = QString::number(2 + (n - 1) / 2);
            QVERIFY2(text.contains(QStringLiteral("%1: Run %2 of 6 Runs: K = %3, seed ").arg(name).arg(n).arg(k)),
                     qPrintable(text));
            QVERIFY(text.contains(name + ": KELMARA started and is running. Please wait...\n"));
            QVERIFY(text.contains(name + ": This run takes "));
            QVERIFY(text.contains(name + ": KELMARA Exit Code: 0, KELMARA Exit Status: 0.\n"));
        }
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith("study_RUN_00000"), qPrintable(line));
        QCOMPARE(text.count("200 Iterations Completed\n"), 6);

        // The dialog offers the range again.
        ModalCatcher catcher([&](QWidget *w) {
            auto *dialog = qobject_cast<NewRunDialog *>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->clustersToEdit->text(), QString("4"));
            QCOMPARE(dialog->parallelEdit->text(), QString("2"));
            dialog->reject();
        });
        tester->run();
        QVERIFY(catcher.seen());
    }

    void abortDuringAParallelBatchRemovesEveryRunningRun()
    {
        makeProject(dir.path() + "/parallel-abort", "study", "geno.txt");
        runOnce(0, 1, "2", "50");
        requestBatch("4", "2", slowIterations, [](NewRunDialog *dialog) { dialog->parallelEdit->setText("2"); });
        QTRY_VERIFY_WITH_TIMEOUT(tester->runManager()->runningEngines() == 2 &&
                                     tester->processState() == QProcess::Running,
                                 60000);
        const QStringList running{path(runName("study", 2)), path(runName("study", 3))};
        for (const QString &run : running) {
            QVERIFY(QFileInfo(run).isDir());
            // What an engine may have written or left so far.
            for (const char *suffix : {"TR.txt", "AP.png", "Run.txt", "Samples.txt"})
                writeFile(run + '/' + dataFile + suffix, "partial");
            // A temporary as an engine killed before it could clean up leaves it.
            writeFile(run + "/." + dataFile + "AL.txt.kelmara-tmp.99999.0123456789abcdef", "partial");
        }
        QCOMPARE(answerMessageBoxDuring([&] { tester->abort(); }, QMessageBox::Yes), abortQuestion);
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        verifyStaysIdle();
        for (const QString &run : running)
            QVERIFY2(!QFileInfo::exists(run), qPrintable(QDir(run).entryList(QDir::AllEntries | QDir::Hidden).join(", ")));
        QVERIFY(!QFileInfo::exists(path(runName("study", 4))));
        verifyStored(1, 3);
        verifyRecordedRun(0, 1, "2", "50");
        QCOMPARE(info().count("KELMARA started"), 2);
    }

    // The advanced options reach the engine as options, and only when they
    // differ from the engine's defaults.
    void advancedOptionsReachTheEngine()
    {
        makeProject(dir.path() + "/advanced", "study", "geno.txt");
        QList<QStringList> arguments;
        connect(tester->process(), &QProcess::started, this, [&] { arguments << tester->process()->arguments(); });

        requestBatch("2", "2", "50", [](NewRunDialog *dialog) {
            dialog->seedEdit->setText("1000");
            dialog->pseudoCountEdit->setText("0.01");
            dialog->threadsEdit->setText("2");
        });
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        verifyStored(2, 2);
        QCOMPARE(arguments.size(), 2);
        for (int n = 0; n < 2; ++n) {
            const QString seed = QString::number(1000 + n);
            QCOMPARE(arguments.at(n).mid(arguments.at(n).size() - 3),
                     (QStringList{"-s" + seed, "-p0.01", "-t2"}));
            const ProjectRun &run = tester->project().runs.at(n);
            QCOMPARE(run.seed, seed);
            QCOMPARE(run.pseudoCount, QString("0.01"));
            verifyRecordedRun(n, n + 1, "2", "50");
            const QMap<QString, QString> record = runRecord(path(run.runRecord));
            QVERIFY2(record.value("command").endsWith(" -s" + seed + " -p0.01 -t2"), qPrintable(record.value("command")));
            QCOMPARE(record.value("pseudo_count"), QString("0.01"));
            QCOMPARE(iniEntries(projectFile).value(QStringLiteral("runs/%1\\P").arg(n + 1)), QString("0.01"));
        }
        // The record opens from the tree in a text window.
        tester->loadProjectItem(tester->projectRunsItem()->child(1)->child(9));
        const QList<TextWindow *> texts = viewers<TextWindow>(tester->workspace());
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0)->currentFile(), QFileInfo(path(tester->project().runs.at(1).runRecord)).canonicalFilePath());

        // The next batch is offered the same options but not the seed, which
        // would repeat these runs; defaults add no option at all.
        arguments.clear();
        requestBatch("1", "2", "50", [](NewRunDialog *dialog) {
            QVERIFY(dialog->seedEdit->text().isEmpty());
            QCOMPARE(dialog->pseudoCountEdit->text(), QString("0.01"));
            QCOMPARE(dialog->threadsEdit->text(), QString("2"));
            dialog->pseudoCountEdit->setText("0");
            dialog->threadsEdit->setText("1");
        });
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        QCOMPARE(arguments.size(), 1);
        const QStringList last = arguments.first();
        QVERIFY(last.last().startsWith("-s"));
        QVERIFY(last.filter(QRegularExpression("^-[pt]")).isEmpty());
        QVERIFY(tester->project().runs.at(2).pseudoCount.isEmpty());
        QVERIFY(!iniEntries(projectFile).contains("runs/3\\P"));
        verifyRecordedRun(2, 3, "2", "50");
    }

    // Runs no longer wait for a calendar second of their own: a batch takes
    // about what its runs take. Not a speed goal, a check that there is no
    // wait of up to a second between runs.
    void batchHasNoWaitBetweenItsRuns()
    {
        makeProject(dir.path() + "/no-wait", "study", "geno.txt");
        QElapsedTimer batch;
        batch.start();
        requestBatch("5", "2", "20");
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        const double wall = batch.elapsed() / 1000.0;
        verifyStored(5, 5);
        double runs = 0;
        const QRegularExpression taken("This run takes ([0-9.]+) seconds");
        auto match = taken.globalMatch(info());
        int counted = 0;
        while (match.hasNext()) {
            runs += match.next().captured(1).toDouble();
            ++counted;
        }
        QCOMPARE(counted, 5);
        QVERIFY2(wall < runs + 2.0, qPrintable(QStringLiteral("batch %1 s, runs %2 s").arg(wall).arg(runs)));
    }

    // A VCF file describes itself: the dialog reads its sizes, and the engine
    // runs on it without extra rows and columns and names its samples.
    void projectOfAVcfFileRuns()
    {
        folder = dir.path() + "/vcf";
        dataFile = "calls.vcf";
        QVERIFY(QDir().mkpath(folder));
        QByteArray vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                         "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
        for (int i = 1; i <= 12; ++i)
            vcf += "\ts" + QByteArray::number(i);
        vcf += '\n';
        // Two groups of samples with opposite alleles at every locus.
        for (int l = 1; l <= 6; ++l) {
            vcf += "1\t" + QByteArray::number(l * 100) + "\t.\tA\tG\t.\t.\t.\tGT";
            for (int i = 1; i <= 12; ++i)
                vcf += (i <= 6) == (l % 2 == 0) ? "\t0/0" : (i % 3 == 0 ? "\t0/1" : "\t1/1");
            vcf += '\n';
        }
        writeFile(path(dataFile), vcf);

        {
            ModalScript script;
            script.fillNewProject({"calls", folder, path(dataFile)});
            tester->newProject();
            QVERIFY(script.finished());
            QVERIFY2(script.unexpected.isEmpty() && script.messages.isEmpty(),
                     qPrintable((script.unexpected + script.messages).join(", ")));
        }
        QVERIFY(tester->projectOpen());
        projectFile = tester->currentProjectFile();
        const Project &project = tester->project();
        QCOMPARE((QStringList{project.individuals, project.ploidy, project.loci, project.extraRows,
                              project.extraColumns}),
                 (QStringList{"12", "2", "6", "0", "0"}));

        QList<QStringList> arguments;
        connect(tester->process(), &QProcess::started, this, [&] { arguments << tester->process()->arguments(); });
        runOnce(0, 1, "2", "50");
        QCOMPARE(arguments.size(), 1);
        QVERIFY(arguments.first().filter(QRegularExpression("^-[rc]")).isEmpty());
        QVERIFY(arguments.first().contains("-N12"));
        QStringList names;
        for (int i = 1; i <= 12; ++i)
            names << "s" + QString::number(i);
        QCOMPARE(QString::fromUtf8(readFile(path(runName("calls", 1) + "/calls.vcfSamples.txt"))).split('\n', Qt::SkipEmptyParts),
                 names);
    }

    void quittingDuringARunStopsTheBatch()
    {
        makeProject(dir.path() + "/quit", "study", "geno.txt");
        requestBatch("2", "2", slowIterations);
        waitForRunning(1, 2);
        QCOMPARE(answerMessageBoxDuring([&] { window->close(); }, QMessageBox::Yes),
                 QString("Project is running. Do you really want to quit?"));
        QVERIFY(!window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(tester->processState(), QProcess::NotRunning, 30000);
        verifyStaysIdle();
        QVERIFY(!QFileInfo::exists(path(runName("study", 1))));
        QVERIFY(!QFileInfo::exists(path(runName("study", 2))));
        verifyStored(0, 1);
    }

    void namesWithBlanksAndQuotes()
    {
        const QString data = "geno \"pop 1\" $HOME 'x'.txt";
        makeProject(dir.path() + "/my projects/a study", "my study", data);
        QCOMPARE(QFileInfo(projectFile).fileName(), QString("my study.kpj"));
        runOnce(0, 1, "2", "100");
        QVERIFY(QFile::exists(path("my study_RUN_000001/" + data + "TR.txt")));

        // The project file keeps the names, and the reopened project runs on.
        tester->closeProject();
        QVERIFY(tester->loadProject(projectFile));
        QCOMPARE(tester->project().dataFile, data);
        runOnce(1, 2, "2", "100");
    }

    void unwritableProjectFileKeepsTheRun()
    {
        makeProject(dir.path() + "/unwritable", "study", "geno.txt");
        // The project file gives way to a folder: no one, root included, can
        // write it.
        QVERIFY(QFile::rename(projectFile, projectFile + ".away"));
        QVERIFY(QDir().mkdir(projectFile));

        requestBatch("1", "2", "100");
        ModalScript script;
        script.answer();
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), batchTimeout);
        QTRY_VERIFY(script.finished());
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.at(0).startsWith("Cannot write project file " + projectFile + "!"),
                 qPrintable(script.messages.at(0)));
        QVERIFY(tester->projectModified());
        QVERIFY(tester->action("saveProject")->isEnabled());
        QCOMPARE(tester->project().runs.size(), 1);
        QCOMPARE(tester->projectRunsItem()->childCount(), 1);

        QVERIFY(QDir().rmdir(projectFile));
        QVERIFY(QFile::rename(projectFile + ".away", projectFile));
        tester->action("saveProject")->trigger();
        verifyStored(1, 1);
        verifyRecordedRun(0, 1, "2", "100");
        QVERIFY(script.unexpected.isEmpty());
    }

    void missingEngineFailsToStart()
    {
        makeProject(dir.path() + "/missing", "study", "geno.txt");
        QTemporaryDir empty;
        tester->runManager()->setEngineFolder(empty.path());
        const QByteArray searchPath = qgetenv("PATH");
        qputenv("PATH", empty.path().toLocal8Bit());
        const QString program = tester->runManager()->engineProgram();
        requestBatch("2", "2", "100");
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), 30000);
        qputenv("PATH", searchPath);

        QCOMPARE(program, QString("kelmara"));
        QCOMPARE(info(), QString("Run 1 of 2 Runs:\nError: Failed to start KELMARA.\n"));
        verifyStaysIdle();
        for (const char *name : {"run", "closeProject", "newProject", "openProject", "quit"})
            QVERIFY2(tester->action(name)->isEnabled(), name);
        QVERIFY(!tester->action("abort")->isEnabled());
        // The folder made for the run stays, empty; its number is kept.
        QVERIFY(QFileInfo(path(runName("study", 1))).isDir());
        QVERIFY(QDir(path(runName("study", 1))).isEmpty());
        QVERIFY(!QFileInfo::exists(path(runName("study", 2))));
        verifyStored(0, 1);
    }
};

QTEST_MAIN(TestMainWindowRuns)
#include "test_mainwindow_runs.moc"
