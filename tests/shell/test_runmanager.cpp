// The run manager without a window, with the real engine: what a batch of
// requests starts, reports and announces, failures, stopping, and where the
// engine is found.

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "frame_fixtures.h"
#include "project/projectfile.h"
#include "runs/runmanager.h"

// Starts batches through RunManager in temporary project folders and compares the signals it sends
// with the folders, files and engine arguments that result. A typical test has makeProject
// simulate a small data set, attaches an Announcements recorder, calls startBatch and then polls
// isBusy, since runs advance through the event loop. Other tests call engineArguments or
// engineProgram directly and start no batch. The constant is the limit in milliseconds for waiting
// on a whole batch, two minutes.
static const int batchTimeout = 120000;

// Everything a run manager announces, in order.
struct Announcements
{
    QString output;
    QList<qint32> counters;
    QList<ProjectRun> completed;
    QList<bool> busy;
    int batchesFinished = 0;
    QList<QStringList> arguments; // of every engine started

    // Attach this before startBatch, because signals sent earlier are not replayed. The lambdas
    // keep the address of this object, so it has to stay in place while the manager can still
    // signal.
    explicit Announcements(RunManager &runs)
    {
        QObject::connect(&runs, &RunManager::output, [this](const QString &text) { output += text; });
        QObject::connect(&runs, &RunManager::runCounterChanged, [this](qint32 counter) { counters << counter; });
        QObject::connect(&runs, &RunManager::runCompleted, [this](const ProjectRun &run) { completed << run; });
        QObject::connect(&runs, &RunManager::busyChanged, [this](bool now) { busy << now; });
        QObject::connect(&runs, &RunManager::batchFinished, [this] { ++batchesFinished; });
        // The connection is made to the process object that exists now. Later runs of a sequential
        // batch are recorded as well because the manager reuses that object, which the batch test
        // confirms by counting three argument lists.
        QObject::connect(runs.process(), &QProcess::started,
                         [this, &runs] { arguments << runs.process()->arguments(); });
    }
};

class TestRunManager : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole class, so tests that create a project use their own subfolder; otherwise
    // their run folders would collide.
    QTemporaryDir dir;

    // 20 simulated diploid individuals at 5 loci in folder/data, and the
    // project file folder/name.kpj describing them.
    Project makeProject(const QString &folder, const QString &name, const QString &data, qint32 runCounter = 0)
    {
        Project project;
        // QVERIFY and QCOMPARE leave the enclosing function with a plain return, which a function
        // returning a Project cannot contain. The lambda returns void instead. After a failure the
        // project comes back partly filled and the test is already marked as failed.
        [&] {
            QVERIFY(QDir().mkpath(folder));
            QProcess simulate;
            // The values of -N, -A and -L have to agree with individuals, ploidy and loci below,
            // because later runs read the data file with those numbers.
            simulate.start(KELMARA_ENGINE, {"-Do", "-F" + data, "-N20", "-A2", "-L5", "-K2", "-I1", "-o" + folder});
            QVERIFY(simulate.waitForFinished(60000));
            QCOMPARE(simulate.exitCode(), 0);
            // Removing the extra file leaves the data file as the simulation's output, and the
            // check also fails if the simulation did not write it.
            QVERIFY(QFile::remove(folder + '/' + data + "GroundTruth.txt"));
            project.name = name + ".kpj";
            project.path = folder;
            project.dataFile = data;
            project.individuals = "20";
            project.ploidy = "2";
            project.loci = "5";
            project.missingDataValue = "-9";
            project.extraRows = "0";
            project.extraColumns = "0";
            project.runCounter = runCounter;
            // The counter goes into the file here. A test that needs a different counter in memory
            // changes the returned object afterwards.
            QVERIFY(writeProjectFile(projectFile(project), project));
        }();
        return project;
    }

    static QString projectFile(const Project &project) { return project.path + '/' + project.name; }

    // Splitting an empty file still yields one empty element, so first() is valid and the result
    // is an empty string.
    static QString firstLine(const QString &fileName)
    {
        return QString::fromLatin1(readFile(fileName).split('\n').first());
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void batchOfRequestsRunsEachInItsOwnFolder()
    {
        const Project project = makeProject(dir.path() + "/requests", "study", "geno.txt", 3);
        RunManager runs;
        runs.setEngineFolder(KELMARA_ENGINE_DIR);
        Announcements seen(runs);

        // A request lists runs, clusters and iterations as text. This batch makes 1 + 0 + 2 = 3
        // runs; the middle request contributes nothing, so 4 clusters must not appear in the
        // results.
        const QList<RunRequest> batch = {{"1", "2", "50"}, {"0", "4", "50"}, {"2", "3", "60"}};
        QVERIFY(runs.startBatch(project, projectFile(project), batch));
        // The manager is busy as soon as startBatch returns. Without that, the wait below could
        // end before anything had started.
        QVERIFY(runs.isBusy());
        QCOMPARE(runs.batchProjectFile(), projectFile(project));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), batchTimeout);

        // The counter starts at 3, so the three runs get 4, 5 and 6. Busy changes once at each end
        // of the batch and does not drop between runs.
        QCOMPARE(seen.counters, (QList<qint32>{4, 5, 6}));
        QCOMPARE(seen.busy, (QList<bool>{true, false}));
        QCOMPARE(seen.batchesFinished, 1);
        const QStringList clusters = {"2", "3", "3"}, iterations = {"50", "60", "60"};
        QCOMPARE(seen.completed.size(), 3);
        QCOMPARE(seen.arguments.size(), 3);
        for (int n = 0; n < 3; ++n) {
            const ProjectRun &run = seen.completed.at(n);
            // The number is padded to six digits: for n = 0 the name is study_RUN_000004.
            const QString name = QStringLiteral("study_RUN_%1").arg(4 + n, 6, 10, QLatin1Char('0'));
            const QString prefix = name + "/geno.txt";
            QCOMPARE(run.name, name);
            QCOMPARE(run.clusters, clusters.at(n));
            QCOMPARE(run.iterations, iterations.at(n));
            QCOMPARE(run.logLikelihoodHistory, prefix + "LH.png");
            QCOMPARE(run.averageLogLikelihoodFile, prefix + "AL.txt");
            QCOMPARE(run.assignmentProbabilities, prefix + "AP.png");
            QCOMPARE(run.textualResults, prefix + "TR.txt");
            // The average a run reports is the first line of its AL.txt file, kept as text, so it
            // is compared without any rounding.
            const QString average = firstLine(project.path + '/' + run.averageLogLikelihoodFile);
            QVERIFY(!average.isEmpty());
            QCOMPARE(run.averageLogLikelihood, average);
            // Runs follow one another here, so the arguments recorded at start have the same index
            // as the completed run.
            QCOMPARE(seen.arguments.at(n), RunManager::engineArguments(project, run));
        }
        QVERIFY(!QFileInfo::exists(project.path + "/study_RUN_000007"));

        // The runs are numbered across the requests.
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(seen.output.contains(QStringLiteral("Run %1 of 3 Runs:\nKELMARA started and is running. Please "
                                                         "wait...\n")
                                              .arg(n)),
                     qPrintable(seen.output));
        QVERIFY(seen.output.startsWith("Run 1 of 3 Runs:\n"));
        QCOMPARE(seen.output.count("KELMARA Exit Code: 0, KELMARA Exit Status: 0.\n"), 3);
        // The blank lines separate runs, so three runs have two gaps.
        QCOMPARE(seen.output.count("\n\n\nRun "), 2);

        // The project file is the caller's to write.
        Project stored;
        // The manager announced counters up to 6, yet the file still holds 3: saving them is left
        // to whoever receives runCounterChanged.
        QVERIFY(readProjectFile(projectFile(project), stored));
        QCOMPARE(stored.runCounter, 3);
    }

    void refusesABatchWhileBusyAndAnEmptyOne()
    {
        const Project project = makeProject(dir.path() + "/refuse", "study", "geno.txt");
        RunManager runs;
        runs.setEngineFolder(KELMARA_ENGINE_DIR);
        Announcements seen(runs);
        // A batch without requests and a batch whose requests add up to zero runs are both turned
        // down, without a busy signal or any output.
        QVERIFY(!runs.startBatch(project, projectFile(project), {}));
        QVERIFY(!runs.startBatch(project, projectFile(project), {{"0", "2", "50"}}));
        QVERIFY(seen.busy.isEmpty() && seen.output.isEmpty());

        QVERIFY(runs.startBatch(project, projectFile(project), {{"1", "2", "50"}}));
        // The refused batch must not be queued either. It asks for 3 clusters, so the single
        // completed run with 2 shows that it left no trace.
        QVERIFY(!runs.startBatch(project, projectFile(project), {{"1", "3", "50"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), batchTimeout);
        QCOMPARE(seen.counters, QList<qint32>{1});
        QCOMPARE(seen.completed.size(), 1);
        QCOMPARE(seen.completed.at(0).clusters, QString("2"));
        // A single run has no heading.
        QVERIFY2(seen.output.startsWith("KELMARA started and is running. Please wait...\n"), qPrintable(seen.output));
    }

    void failedRunIsNotAnnouncedAndTheBatchGoesOn()
    {
        const Project project = makeProject(dir.path() + "/failing", "study", "geno.txt");
        RunManager runs;
        runs.setEngineFolder(KELMARA_ENGINE_DIR);
        Announcements seen(runs);
        // Zero clusters make the engine reject its settings, while the second request is valid.
        QVERIFY(runs.startBatch(project, projectFile(project), {{"1", "0", "50"}, {"1", "2", "50"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), batchTimeout);
        // The failed run uses up number 1. Its folder stays on disk, so the next run has to take
        // number 2.
        QCOMPARE(seen.counters, (QList<qint32>{1, 2}));
        QCOMPARE(seen.completed.size(), 1);
        QCOMPARE(seen.completed.at(0).name, QString("study_RUN_000002"));
        // Exit status 0 is QProcess::NormalExit: the engine ended by itself with code 1, which is
        // different from a crash.
        QVERIFY2(seen.output.contains(" - CheckRunSettings\nKELMARA Exit Code: 1, KELMARA Exit Status: 0.\n\n\nRun 2 "
                                      "of 2 Runs:\n"),
                 qPrintable(seen.output));
        // The failed run's folder stays as the engine left it.
        QVERIFY(QFileInfo(project.path + "/study_RUN_000001").isDir());
    }

    void stopBatchEndsTheRunAndStartsNoMore()
    {
        const Project project = makeProject(dir.path() + "/stop", "study", "geno.txt");
        RunManager runs;
        runs.setEngineFolder(KELMARA_ENGINE_DIR);
        Announcements seen(runs);
        // The iteration count is large so that the run is still going when it is stopped, and the
        // second run is there to show that it does not follow.
        QVERIFY(runs.startBatch(project, projectFile(project), {{"2", "2", "300000"}}));
        QTRY_VERIFY_WITH_TIMEOUT(runs.process()->state() == QProcess::Running, 60000);
        const QString folder = project.path + "/study_RUN_000001";
        // These stand in for results the engine had begun to write, so there is something to clean
        // up whatever the engine has done so far.
        writeFile(folder + "/geno.txtTR.txt", "partial");
        writeFile(folder + "/geno.txtRun.txt", "partial");

        runs.stopBatch();
        // No event loop runs between stopBatch and these checks, so the batch is reported as
        // finished and the partial files are gone by the time the call returns. The manager may
        // stay busy longer, until the process has really ended.
        QCOMPARE(seen.batchesFinished, 1);
        QVERIFY(!QFileInfo::exists(folder + "/geno.txtTR.txt"));
        QVERIFY(!QFileInfo::exists(folder + "/geno.txtRun.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), 30000);
        // There is no event to wait for when nothing should happen, so the event loop runs for a
        // while to give a wrongly started second run time to show itself.
        QTest::qWait(1500);
        QVERIFY(!runs.isBusy());
        QCOMPARE(seen.counters, QList<qint32>{1});
        QVERIFY(seen.completed.isEmpty());
        QCOMPARE(seen.busy, (QList<bool>{true, false}));
        // Once the engine has ended, the whole run folder is gone too, unlike that of a run that
        // fails by itself.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(project.path + "/study_RUN_000002"));
        QVERIFY(seen.output.contains("Error: KELMARA aborted or crashed.\n"));
        QCOMPARE(seen.output.count("KELMARA started"), 1);
    }

    // A run never goes into a folder that is there already: neither the
    // counter in memory nor the one in the project file is trusted to be
    // ahead of what lies in the project folder.
    void newRunNeverUsesAnExistingFolder_data()
    {
        QTest::addColumn<qint32>("counter");     // the open project's
        QTest::addColumn<qint32>("fileCounter"); // the project file's
        QTest::addColumn<QStringList>("taken");  // entries present: folders, "file:" or "link:" names
        QTest::addColumn<qint32>("number");      // the folder the run gets

        QTest::newRow("counter missing, two recorded runs on disk")
            << 0 << 0 << QStringList{"study_RUN_000001", "study_RUN_000002"} << 3;
        // After counter 1 the next number is 2, which is taken, and 3 is free. The search stops at
        // the first free number and does not jump past the highest folder.
        QTest::newRow("counter behind a gap") << 1 << 1 << QStringList{"study_RUN_000002", "study_RUN_000004"} << 3;
        // The larger of the two counters counts: 5 in the file beats 2 in memory, which gives 6.
        // The next row has them the other way round.
        QTest::newRow("file ahead of the open project") << 2 << 5 << QStringList() << 6;
        QTest::newRow("open project ahead of the file") << 5 << 2 << QStringList() << 6;
        QTest::newRow("a file at the name") << 0 << 0 << QStringList{"file:study_RUN_000001"} << 2;
        // QFileInfo::exists follows links and reports false for a dangling one, so the name has to
        // be recognised as taken by looking at the link itself.
        QTest::newRow("a dangling link at the name") << 0 << 0 << QStringList{"link:study_RUN_000001"} << 2;
        // Counting on from -7 or -3 would give no usable number, so negative counters act like
        // zero.
        QTest::newRow("negative counters") << -7 << -3 << QStringList() << 1;
    }

    void newRunNeverUsesAnExistingFolder()
    {
        QFETCH(qint32, counter);
        QFETCH(qint32, fileCounter);
        QFETCH(QStringList, taken);
        QFETCH(qint32, number);
        const QString tag = QTest::currentDataTag();
        // The row's tag becomes part of the folder name, which keeps the rows apart. fileCounter
        // is stored in the project file, and the next line then sets the counter in memory to its
        // own value.
        Project project = makeProject(dir.path() + "/numbers " + tag, "study", "geno.txt", fileCounter);
        project.runCounter = counter;

        // Results of earlier runs that must stay as they are.
        QMap<QString, QByteArray> before;
        for (const QString &entry : taken) {
            // Takes the part after the last colon, so "file:study_RUN_000001" gives
            // study_RUN_000001 and a name without a prefix stays whole.
            const QString name = entry.section(':', -1);
            const QString at = project.path + '/' + name;
            if (entry.startsWith("file:")) {
                writeFile(at, "a file of the user");
                before.insert(at, "a file of the user");
            } else if (entry.startsWith("link:")) {
                // The target is not created, which is what makes the link dangle.
                QVERIFY(QFile::link(project.path + "/nowhere", at));
            } else {
                for (const char *suffix : {"TR.txt", "AL.txt", "LH.png", "AP.png"}) {
                    // The content names the run and the file, so overwritten or swapped results
                    // would both be noticed in the comparison at the end.
                    const QByteArray content = "recorded " + name.toUtf8() + suffix;
                    writeFile(at + "/geno.txt" + suffix, content);
                    before.insert(at + "/geno.txt" + suffix, content);
                }
            }
        }

        // No engine folder is set, so the manager has to find the engine at its default place.
        RunManager runs;
        Announcements seen(runs);
        QVERIFY(runs.startBatch(project, projectFile(project), {{"1", "2", "20"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), batchTimeout);
        QCOMPARE(seen.counters, QList<qint32>{number});
        QCOMPARE(seen.completed.size(), 1);
        QCOMPARE(seen.completed.at(0).name, runFolderName("study", number));
        // Compared byte for byte: an existing folder must be neither reused nor cleared.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(readFile(it.key()), it.value());
    }

    // Stopping asks the engine to end (SIGTERM) so that it can clean up;
    // only an engine that does not end within the grace is killed.
    void stoppingTerminatesBeforeItKills_data()
    {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<int>("exitCode");
        // 15 and 9 are the numbers of SIGTERM and SIGKILL. For an engine ended by a signal the
        // manager prints that number as its exit code.
        QTest::newRow("the engine ends") << false << 15;
        QTest::newRow("an engine that goes on") << true << 9;
    }

    void stoppingTerminatesBeforeItKills()
    {
        QFETCH(bool, ignoresTerminate);
        QFETCH(int, exitCode);
        const Project project = makeProject(dir.path() + "/terminate-" + QString::number(ignoresTerminate), "study",
                                            "geno.txt");
        RunManager runs;
        QTemporaryDir stubborn;
        const QString termNotes = stubborn.path() + "/signals";
        if (ignoresTerminate) {
            // Notes each SIGTERM and carries on.
            const QString engine = stubborn.path() + "/kelmara";
            // The trap is set before "started" is printed, so that word tells the test that
            // SIGTERM will be caught. A shell runs a trap after its current command has ended, and
            // the short sleeps let it respond almost at once.
            writeFile(engine, "#!/bin/sh\ntrap 'echo TERM >> \"$(dirname \"$0\")/signals\"' TERM\n"
                              "echo started\nwhile :; do sleep 0.05; done\n");
            QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            runs.setEngineFolder(stubborn.path());
        }
        // One second, in milliseconds, keeps the wait for the engine that ignores SIGTERM short.
        runs.setStopGrace(1000);
        Announcements seen(runs);
        QVERIFY(runs.startBatch(project, projectFile(project), {{"2", "2", "300000"}}));
        // A running process alone is not enough, since the script may not have set its trap yet.
        // The script prints "started" and a newline, the real engine a line with "Iterations". The
        // manager's own "KELMARA started and is running" does not match, as no newline follows the
        // word.
        QTRY_VERIFY_WITH_TIMEOUT(runs.process()->state() == QProcess::Running &&
                                     (seen.output.contains("started\n") || seen.output.contains("Iterations")),
                                 60000);
        runs.stopBatch();
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), 30000);
        // Exit status 1 is QProcess::CrashExit, which Qt reports for a process ended by a signal
        // in both rows.
        QVERIFY2(seen.output.contains(QStringLiteral("KELMARA Exit Code: %1, KELMARA Exit Status: 1.\n").arg(exitCode)),
                 qPrintable(seen.output));
        QCOMPARE(QFileInfo::exists(termNotes), ignoresTerminate);
        // A single line means SIGTERM was sent once before the kill.
        if (ignoresTerminate)
            QCOMPARE(readFile(termNotes), QByteArray("TERM\n"));
        QVERIFY(!QFileInfo::exists(project.path + "/study_RUN_000001"));
        QVERIFY(seen.completed.isEmpty());
    }

    // Quotes, spaces and a dollar sign pass through unchanged because each option and its value
    // form one element of the argument list. No shell takes part, so nothing may be quoted or
    // expanded.
    void engineArgumentsKeepNamesWhole()
    {
        Project project;
        project.path = "/data/my projects/\"a\" study";
        project.dataFile = "geno \"pop 1\" $HOME 'x'.txt";
        project.individuals = "20";
        project.ploidy = "2";
        project.loci = "5";
        project.extraRows = "1";
        project.extraColumns = "0";
        ProjectRun run;
        run.name = "my study_RUN_000001";
        run.clusters = "3";
        run.iterations = "200";
        QCOMPARE(RunManager::engineArguments(project, run),
                 (QStringList{"-Dl", "-Fgeno \"pop 1\" $HOME 'x'.txt", "-N20", "-A2", "-L5", "-K3", "-I200", "-r1",
                              "-c0", "-i/data/my projects/\"a\" study",
                              "-o/data/my projects/\"a\" study/my study_RUN_000001"}));
    }

    // The engine's defaults are never passed; VCF/BCF and PLINK files get no
    // -r or -c, which the engine refuses for them.
    void engineArgumentsOfFormatsAndOptions_data()
    {
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("pseudoCount");
        QTest::addColumn<QString>("threads");
        QTest::addColumn<QStringList>("tail"); // after -I

        QTest::newRow("Structure layout, defaults") << "geno.txt" << "" << "" << "" << QStringList{"-r1", "-c0", "-i/p", "-o/p/r"};
        // A pseudo-count of zero is the default and is left out, just like an empty one; the next
        // row shows that it is compared as a number, not as text.
        QTest::newRow("seed") << "geno.txt" << "7" << "0" << "" << QStringList{"-r1", "-c0", "-i/p", "-o/p/r", "-s7"};
        QTest::newRow("pseudo-count zero in any form") << "geno.txt" << "7" << "0.000" << "1"
                                                       << QStringList{"-r1", "-c0", "-i/p", "-o/p/r", "-s7"};
        // A pseudo-count that differs from zero keeps its typed form, 1e-3. Zero threads is passed
        // on as -t0, because the default that gets dropped is one.
        QTest::newRow("pseudo-count and threads as typed")
            << "geno.txt" << "7" << "1e-3" << "0" << QStringList{"-r1", "-c0", "-i/p", "-o/p/r", "-s7", "-p1e-3", "-t0"};
        // Threads are converted to a number first: "+02" becomes -t2, and in the next row "01"
        // becomes 1 and is dropped as the default.
        QTest::newRow("threads as the engine reads them") << "geno.txt" << "7" << "" << "+02"
                                                          << QStringList{"-r1", "-c0", "-i/p", "-o/p/r", "-s7", "-t2"};
        QTest::newRow("one thread is the default") << "geno.txt" << "7" << "" << "01"
                                                   << QStringList{"-r1", "-c0", "-i/p", "-o/p/r", "-s7"};
        // The project in the test has one extra row, so -r1 would appear if these formats were
        // handled like geno.txt.
        for (const char *name : {"calls.vcf", "calls.vcf.gz", "calls.bcf", "set.bed"})
            QTest::newRow(name) << name << "3" << "0.01" << "2"
                                << QStringList{"-i/p", "-o/p/r", "-s3", "-p0.01", "-t2"};
        // The format is decided by the end of the name, so "set.bed.txt" keeps -r and -c.
        QTest::newRow("a .bed inside a Structure-layout name") << "set.bed.txt" << "" << "" << ""
                                                             << QStringList{"-r1", "-c0", "-i/p", "-o/p/r"};
    }

    void engineArgumentsOfFormatsAndOptions()
    {
        QFETCH(QString, dataFile);
        QFETCH(QString, seed);
        QFETCH(QString, pseudoCount);
        QFETCH(QString, threads);
        QFETCH(QStringList, tail);
        Project project;
        project.path = "/p";
        project.dataFile = dataFile;
        project.individuals = "20";
        project.ploidy = "2";
        project.loci = "5";
        project.extraRows = "1";
        project.extraColumns = "0";
        ProjectRun run;
        run.name = "r";
        run.clusters = "3";
        run.iterations = "200";
        // The seed is read from the run, whereas pseudo-count and threads come from the request.
        // That lets the runs of one request have different seeds.
        run.seed = seed;
        RunRequest request{"1", "3", "200", pseudoCount, threads};
        // The part up to -I is the same in all rows, so a row lists just what follows it.
        QCOMPARE(RunManager::engineArguments(project, run, request),
                 (QStringList{"-Dl", "-F" + dataFile, "-N20", "-A2", "-L5", "-K3", "-I200"} + tail));
    }

    // Runs of a batch given a first seed take the seeds after it, across
    // the requests of several K and the runs at once.
    void givenSeedNumbersTheRunsInStartOrder()
    {
        const Project project = makeProject(dir.path() + "/seeds", "study", "geno.txt");
        RunManager runs;
        runs.setEngineFolder(KELMARA_ENGINE_DIR);
        Announcements seen(runs);
        BatchOptions options;
        options.parallelRuns = 2;
        options.firstSeed = 41;
        // Three runs start from seed 41: two with 2 clusters take 41 and 42, and the one with 3
        // clusters takes 43.
        QVERIFY(runs.startBatch(project, projectFile(project), {{"2", "2", "50"}, {"1", "3", "50"}}, options));
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), batchTimeout);
        QCOMPARE(seen.completed.size(), 3);
        // With two runs at once the order of completion can vary, so results are looked up by run
        // name. QMap sorts its keys, and the zero-padded names sort in start order.
        QMap<QString, QString> seedOfRun, kOfRun;
        for (const ProjectRun &run : std::as_const(seen.completed)) {
            seedOfRun.insert(run.name, run.seed);
            kOfRun.insert(run.name, run.clusters);
            QCOMPARE(run.runRecord, run.name + "/geno.txtRun.txt");
            QVERIFY(!run.bic.isEmpty());
        }
        QCOMPARE(seedOfRun.values(), (QStringList{"41", "42", "43"}));
        QCOMPARE(kOfRun.values(), (QStringList{"2", "2", "3"}));
        // Counters can be compared as a plain list, because they are announced in the order in
        // which numbers are given out, not as runs finish.
        QCOMPARE(seen.counters, (QList<qint32>{1, 2, 3}));
    }

    void engineIsFoundBesideTheShellFirst()
    {
        QTemporaryDir beside, onPath, empty;
        // Writes a small script and sets its permissions. Calling it again for the same name with
        // another flag turns a file that cannot be executed into a program, or back.
        auto makeProgram = [](const QString &fileName, bool executable) {
            writeFile(fileName, "#!/bin/sh\nexit 0\n");
            QFile::setPermissions(fileName, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      : QFile::ReadOwner | QFile::WriteOwner);
        };
        makeProgram(onPath.path() + "/kelmara", true);
        // The environment belongs to the whole process, so the search path is saved here and put
        // back at the end for whatever runs afterwards.
        const QByteArray searchPath = qgetenv("PATH");
        qputenv("PATH", onPath.path().toLocal8Bit());

        RunManager runs;
        // With no folder set, the default engine wins over the one on the search path.
        QCOMPARE(runs.engineProgram(), QFileInfo(KELMARA_ENGINE).absoluteFilePath());
        runs.setEngineFolder(beside.path());
        // The chosen folder is still empty, so the search goes on to PATH.
        QCOMPARE(runs.engineProgram(), onPath.path() + "/kelmara");
        makeProgram(beside.path() + "/kelmara", false); // not a program: skipped
        QCOMPARE(runs.engineProgram(), onPath.path() + "/kelmara");
        makeProgram(beside.path() + "/kelmara", true);
        QCOMPARE(runs.engineProgram(), beside.path() + "/kelmara");

        qputenv("PATH", empty.path().toLocal8Bit());
        runs.setEngineFolder(empty.path());
        // When neither place has an engine, the bare name is returned instead of an empty string,
        // so there is still a program name to start or report.
        QCOMPARE(runs.engineProgram(), QString("kelmara"));
        qputenv("PATH", searchPath);
    }
};

// No widgets are used, so a QCoreApplication is enough; it still supplies the event loop that
// QProcess signals and the timed waits need.
QTEST_GUILESS_MAIN(TestRunManager)
#include "test_runmanager.moc"
