#include "runs/runmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <climits>

#include "io/run_contract.h"
#include "project/projectfile.h"
#include "runs/runrecord.h"

RunManager::RunManager(QObject *parent) : QObject(parent)
{
    // The first engine exists from the start, so that its process can be
    // watched before any batch.
    addEngine();
}

RunManager::~RunManager()
{
    // The engines' last notices must not reach a half-destroyed owner.
    for (const auto &engine : engines)
        engine->process->disconnect(this);
    for (const auto &engine : engines)
        if (engine->process->state() != QProcess::NotRunning)
            engine->process->terminate();
    for (const auto &engine : engines) {
        QProcess *process = engine->process;
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(stopGrace)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

RunManager::Engine *RunManager::addEngine()
{
    engines.push_back(std::make_unique<Engine>());
    Engine *engine = engines.back().get();
    engine->process = new QProcess(this);
    engine->process->setProcessChannelMode(QProcess::MergedChannels);
    engine->killTimer = new QTimer(this);
    engine->killTimer->setSingleShot(true);
    connect(engine->killTimer, &QTimer::timeout, engine->process, &QProcess::kill);

    QProcess *process = engine->process;
    connect(process, &QProcess::started, this, [this, engine] { engineStarted(*engine); });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, engine] { engineReadyRead(*engine); });
    connect(process, &QProcess::errorOccurred, this,
            [this, engine](QProcess::ProcessError error) { engineError(*engine, error); });
    connect(process, &QProcess::finished, this, [this, engine](int exitCode, QProcess::ExitStatus exitStatus) {
        engineFinished(*engine, exitCode, exitStatus);
    });
    connect(process, &QProcess::stateChanged, this, [this] {
        updateProcessState();
        updateBusy();
    });
    return engine;
}

QList<QProcess *> RunManager::processes() const
{
    QList<QProcess *> list;
    for (const auto &engine : engines)
        list << engine->process;
    return list;
}

bool RunManager::startBatch(const Project &batchProject, const QString &projectFile, const QList<RunRequest> &requests,
                            const BatchOptions &batchOptions)
{
    if (isBusy())
        return false;
    qint64 total = 0;
    for (const RunRequest &request : requests)
        total += std::max(0, request.numberOfRuns.toInt());
    if (total == 0)
        return false;

    project = batchProject;
    batchProjectFileName = projectFile;
    batch = requests;
    options = batchOptions;
    options.parallelRuns = int(std::clamp<qint64>(batchOptions.parallelRuns, 1, total));
    batchSize = total;
    // A single request is headed by its number as typed.
    batchSizeText = batch.size() == 1 ? batch.first().numberOfRuns : QString::number(total);
    prefixLines = options.parallelRuns > 1;
    requestIndex = 0;
    runIndex = 0;
    runsStarted = 0;
    batchRunning = true;
    startsEnded = false;
    runAborted = false;
    while (qsizetype(engines.size()) < options.parallelRuns)
        addEngine();
    for (const auto &engine : engines)
        engine->active = false;
    updateBusy();
    startRuns();
    return true;
}

// Fills every free engine up to the parallel count with the batch's next runs.
void RunManager::startRuns()
{
    for (int e = 0; e < options.parallelRuns; ++e) {
        if (!batchRunning || startsEnded || runsStarted >= batchSize)
            break;
        Engine &engine = *engines[std::size_t(e)];
        if (!engine.active && engine.process->state() == QProcess::NotRunning)
            startNextRun(engine);
    }
}

void RunManager::startNextRun(Engine &engine)
{
    // Requests asking for no run are passed over.
    while (runIndex >= batch.at(requestIndex).numberOfRuns.toInt()) {
        ++requestIndex;
        runIndex = 0;
    }
    const RunRequest &request = batch.at(requestIndex);
    ++runIndex;

    if (batchSize > 1 && !prefixLines) {
        if (runsStarted > 0)
            emit output(QStringLiteral("\n\n"));
        emit output(tr("Run %1 of %2 Runs:\n").arg(QString::number(runsStarted + 1), batchSizeText));
    }
    const qint64 runNumber = ++runsStarted;

    ProjectRun run;
    if (!makeRunFolder(run)) {
        emit output(tr("Error: No run folder number is left for %1.\n").arg(project.baseName()));
        startsEnded = true;
        endBatchIfDone();
        return;
    }
    emit runCounterChanged(project.runCounter);

    run.clusters = request.clusters;
    run.iterations = request.iterations;
    const QString prefix = run.name + '/' + project.dataFile;
    run.logLikelihoodHistory = prefix + QLatin1String(kLikelihoodChartSuffix);
    run.averageLogLikelihoodFile = prefix + QLatin1String(kAverageLogLikelihoodSuffix);
    run.assignmentProbabilities = prefix + QLatin1String(kMembershipChartSuffix);
    run.textualResults = prefix + QLatin1String(kTextResultsSuffix);
    // Every run has a seed of its own, so runs started together or in one
    // second differ, and each can be repeated.
    const quint32 seed = options.firstSeed > 0 ? RunSeed(options.firstSeed, runNumber - 1) : DrawSeed();
    run.seed = QString::number(seed);

    engine.request = request;
    engine.run = run;
    engine.active = true;
    engine.partialLine.clear();
    engine.decoder.resetState();
    if (prefixLines)
        report(engine, tr("Run %1 of %2 Runs: K = %3, seed %4\n")
                           .arg(QString::number(runNumber), batchSizeText, run.clusters, run.seed));
    engine.process->start(engineProgram(), engineArguments(project, run, request), QIODevice::ReadWrite);
}

// A run never goes into a folder that exists: it could hold a recorded run,
// whose results the engine would overwrite and an abort would delete. The
// counter may be behind the folders on disk (a project file without it, a
// project made again under an old name) or behind the file (written by a
// shell that has since closed the project). A folder that cannot be made for
// another reason is used all the same; the engine reports it. False when
// every number is taken.
bool RunManager::makeRunFolder(ProjectRun &run)
{
    const QDir folder(project.path);
    qint64 number = std::max({qint64(project.runCounter), qint64(readRunCounter(batchProjectFileName)), qint64(0)});
    while (++number <= INT_MAX) {
        const QString name = runFolderName(project.baseName(), number);
        const QFileInfo entry(folder.filePath(name));
        if (folder.mkdir(name) || !(entry.exists() || entry.isSymLink())) {
            project.runCounter = qint32(number);
            run.name = name;
            return true;
        }
    }
    return false;
}

// The engine built with this shell sits beside it; an installed one on the
// search path comes next. Failing both, the bare name makes the start fail
// visibly.
QString RunManager::engineProgram() const
{
    const QString name = QStringLiteral("kelmara");
    const QString folder = engineFolder.isEmpty() ? QCoreApplication::applicationDirPath() : engineFolder;
    const QFileInfo besideShell(folder + '/' + name);
    if (besideShell.isFile() && besideShell.isExecutable())
        return besideShell.absoluteFilePath();
    const QString onSearchPath = QStandardPaths::findExecutable(name);
    return onSearchPath.isEmpty() ? name : onSearchPath;
}

QStringList RunManager::engineArguments(const Project &project, const ProjectRun &run, const RunRequest &request)
{
    EngineRun engineRun;
    engineRun.DataFile = project.dataFile.toStdString();
    engineRun.InputFolder = project.path.toStdString();
    engineRun.OutputFolder = (project.path + '/' + run.name).toStdString();
    engineRun.N = project.individuals.toStdString();
    engineRun.A = project.ploidy.toStdString();
    engineRun.L = project.loci.toStdString();
    engineRun.K = run.clusters.toStdString();
    engineRun.I = run.iterations.toStdString();
    engineRun.ExtraRows = project.extraRows.toStdString();
    engineRun.ExtraColumns = project.extraColumns.toStdString();
    bool isNumber = false;
    const uint seed = run.seed.toUInt(&isNumber);
    if (isNumber)
        engineRun.Seed = seed;
    engineRun.PseudoCount = request.pseudoCount.toStdString();
    // The dialog takes "+2" or "02" as a number, the engine's -t only digits.
    const int threads = request.threads.toInt(&isNumber);
    if (isNumber)
        engineRun.Threads = threads;
    QStringList arguments;
    for (const std::string &argument : EngineArguments(engineRun))
        arguments << QString::fromStdString(argument);
    return arguments;
}

void RunManager::stopBatch()
{
    runAborted = true;
    startsEnded = true;
    for (const auto &engine : engines) {
        if (!engine->active)
            continue;
        if (engine->process->state() != QProcess::NotRunning) {
            engine->process->terminate();
            engine->killTimer->start(stopGrace);
        }
        removeRunFiles(engine->run, engine->process->state() == QProcess::NotRunning);
    }
    endBatch();
}

void RunManager::removeRunFiles(const ProjectRun &run, bool engineEnded) const
{
    if (run.name.isEmpty())
        return;
    // The run record goes too: its presence says that the run completed.
    const QString prefix = absolute(run.name + '/' + project.dataFile);
    for (const ResultFile &result : kResultFiles)
        if (!result.Simulated)
            QFile::remove(prefix + QLatin1String(result.Suffix));
    // An engine killed after the grace could not remove its lock file and
    // its hidden temporaries; the folder is the run's own, so whatever
    // carries those names in it is the stopped engine's. While the engine
    // still runs they are its own to remove.
    if (engineEnded)
        RemoveRunLeftovers(QFile::encodeName(absolute(run.name)).toStdString(),
                           QFile::encodeName(project.dataFile).toStdString());
    // Only an empty folder goes; anything else in it stays.
    QDir(project.path).rmdir(run.name);
}

void RunManager::endBatchIfDone()
{
    if (!batchRunning || (!startsEnded && runsStarted < batchSize))
        return;
    for (const auto &engine : engines)
        if (engine->active)
            return;
    endBatch();
}

void RunManager::endBatch()
{
    if (!batchRunning)
        return;
    batchRunning = false;
    emit batchFinished();
    updateBusy();
}

bool RunManager::isBusy() const
{
    return batchRunning || runningEngines() > 0;
}

int RunManager::runningEngines() const
{
    int running = 0;
    for (const auto &engine : engines)
        if (engine->process->state() != QProcess::NotRunning)
            ++running;
    return running;
}

void RunManager::updateBusy()
{
    const bool now = isBusy();
    if (now == busy)
        return;
    busy = now;
    emit busyChanged(busy);
}

void RunManager::updateProcessState()
{
    QProcess::ProcessState now = QProcess::NotRunning;
    for (const auto &engine : engines) {
        const QProcess::ProcessState state = engine->process->state();
        if (state == QProcess::Running)
            now = QProcess::Running;
        else if (state == QProcess::Starting && now == QProcess::NotRunning)
            now = QProcess::Starting;
    }
    if (now == processState)
        return;
    processState = now;
    emit processStateChanged(now);
}

void RunManager::report(const Engine &engine, const QString &text)
{
    emit output(prefixLines ? engine.run.name + QStringLiteral(": ") + text : text);
}

void RunManager::engineStarted(Engine &engine)
{
    report(engine, tr("%1 started and is running. Please wait...\n").arg(tr("KELMARA")));
}

// One run at a time, output goes on as it comes. Runs side by side are
// told apart by their names at the start of every line, so only whole lines
// go out.
void RunManager::engineReadyRead(Engine &engine)
{
    const QString text = engine.decoder.decode(engine.process->readAllStandardOutput());
    if (!prefixLines) {
        emit output(text);
        return;
    }
    engine.partialLine += text;
    qsizetype end = 0;
    while ((end = engine.partialLine.indexOf(QLatin1Char('\n'))) >= 0) {
        report(engine, engine.partialLine.left(end + 1));
        engine.partialLine.remove(0, end + 1);
    }
}

void RunManager::engineError(Engine &engine, QProcess::ProcessError error)
{
    const QString program = tr("KELMARA");
    switch (error) {
    case QProcess::FailedToStart:
        report(engine, tr("Error: Failed to start %1.\n").arg(program));
        // No end will be reported for a run that never started, and no
        // later run would start either.
        engine.active = false;
        startsEnded = true;
        endBatchIfDone();
        break;
    case QProcess::Crashed:
        report(engine, tr("Error: %1 aborted or crashed.\n").arg(program));
        break;
    case QProcess::Timedout:
        report(engine, tr("Error: Waiting for %1 timed out.\n").arg(program));
        break;
    case QProcess::ReadError:
        report(engine, tr("Error: An error occurred when attempting to read from %1.\n").arg(program));
        break;
    case QProcess::WriteError:
        report(engine, tr("Error: An error occurred when attempting to write to %1.\n").arg(program));
        break;
    default:
        report(engine, tr("Error: An unknown error occurred.\n"));
        break;
    }
}

void RunManager::engineFinished(Engine &engine, int exitCode, QProcess::ExitStatus exitStatus)
{
    engine.killTimer->stop();
    if (!engine.partialLine.isEmpty()) {
        report(engine, engine.partialLine + QLatin1Char('\n'));
        engine.partialLine.clear();
    }
    const QString program = tr("KELMARA");
    report(engine, tr("%1 Exit Code: %2, %3 Exit Status: %4.\n")
                       .arg(program, QString::number(exitCode), program, QString::number(int(exitStatus))));

    ProjectRun &run = engine.run;
    const bool completed = exitCode == 0 && exitStatus == QProcess::NormalExit &&
                           QFile::exists(absolute(run.logLikelihoodHistory)) &&
                           QFile::exists(absolute(run.averageLogLikelihoodFile)) &&
                           QFile::exists(absolute(run.assignmentProbabilities)) &&
                           QFile::exists(absolute(run.textualResults));
    if (runAborted) {
        // The engine may have written on until it ended.
        removeRunFiles(run, true);
    } else if (engine.active && completed) {
        QFile file(absolute(run.averageLogLikelihoodFile));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            run.averageLogLikelihood = QTextStream(&file).readLine();
        file.close();
        takeRunRecord(project, engine.request, run);
        emit runCompleted(run);
    }
    engine.active = false;

    if (batchRunning && !startsEnded && runsStarted < batchSize)
        startNextRun(engine);
    else
        endBatchIfDone();
}
