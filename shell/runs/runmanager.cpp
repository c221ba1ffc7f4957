#include "runs/runmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <climits>

#include "project/projectfile.h"

RunManager::RunManager(QObject *parent) : QObject(parent)
{
    engine = new QProcess(this);
    engine->setProcessChannelMode(QProcess::MergedChannels);
    connect(engine, &QProcess::started, this, &RunManager::engineStarted);
    connect(engine, &QProcess::readyReadStandardOutput, this, &RunManager::engineReadyRead);
    connect(engine, &QProcess::errorOccurred, this, &RunManager::engineError);
    connect(engine, &QProcess::finished, this, &RunManager::engineFinished);
    connect(engine, &QProcess::stateChanged, this, &RunManager::engineStateChanged);

    engineStartTimer.setSingleShot(true);
    engineStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&engineStartTimer, &QTimer::timeout, this, &RunManager::startEngine);

    engineKillTimer.setSingleShot(true);
    connect(&engineKillTimer, &QTimer::timeout, engine, &QProcess::kill);
}

RunManager::~RunManager()
{
    // The engine's last notices must not reach a half-destroyed owner.
    engine->disconnect(this);
    if (engine->state() != QProcess::NotRunning) {
        engine->terminate();
        if (!engine->waitForFinished(stopGrace)) {
            engine->kill();
            engine->waitForFinished();
        }
    }
}

bool RunManager::startBatch(const Project &batchProject, const QString &projectFile, const QList<RunRequest> &requests)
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
    batchSize = total;
    // A single request is headed by its number as typed.
    batchSizeText = batch.size() == 1 ? batch.first().numberOfRuns : QString::number(total);
    requestIndex = 0;
    runIndex = 0;
    runsStarted = 0;
    run = ProjectRun();
    batchRunning = true;
    runAborted = false;
    updateBusy();
    startNextRun();
    return true;
}

void RunManager::startNextRun()
{
    // Requests asking for no run are passed over.
    while (runIndex >= batch.at(requestIndex).numberOfRuns.toInt()) {
        ++requestIndex;
        runIndex = 0;
    }
    const RunRequest &request = batch.at(requestIndex);

    if (batchSize > 1) {
        if (runsStarted > 0)
            emit output(QStringLiteral("\n\n"));
        emit output(tr("Run %1 of %2 Runs:\n").arg(QString::number(runsStarted + 1), batchSizeText));
    }
    ++runsStarted;

    run.name.clear(); // nothing of an earlier run may be taken for this one's
    if (!makeRunFolder()) {
        emit output(tr("Error: No run folder number is left for %1.\n").arg(project.baseName()));
        endBatch();
        return;
    }
    emit runCounterChanged(project.runCounter);

    run.numberOfRuns = request.numberOfRuns;
    run.clusters = request.clusters;
    run.iterations = request.iterations;
    const QString prefix = run.name + '/' + project.dataFile;
    run.logLikelihoodHistory = prefix + QStringLiteral("LH.png");
    run.averageLogLikelihood.clear();
    run.averageLogLikelihoodFile = prefix + QStringLiteral("AL.txt");
    run.assignmentProbabilities = prefix + QStringLiteral("AP.png");
    run.textualResults = prefix + QStringLiteral("TR.txt");

    logLikelihoodHistoryFile = project.path + '/' + run.logLikelihoodHistory;
    averageLogLikelihoodFile = project.path + '/' + run.averageLogLikelihoodFile;
    assignmentProbabilitiesFile = project.path + '/' + run.assignmentProbabilities;
    textualResultsFile = project.path + '/' + run.textualResults;

    startEngine();
}

// A run never goes into a folder that exists: it could hold a recorded run,
// whose results the engine would overwrite and an abort would delete. The
// counter may be behind the folders on disk (a project file without it, a
// project made again under an old name) or behind the file (written by a
// shell that has since closed the project). A folder that cannot be made for
// another reason is used all the same; the engine reports it. False when
// every number is taken.
bool RunManager::makeRunFolder()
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

// The engine seeds its random numbers from the calendar second: a run that
// started in the second in which the one before it ended could repeat it
// exactly. Wait, without blocking, until a later second has begun.
void RunManager::startEngine()
{
    if (!batchRunning || runAborted)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 <= previousRunSecond) {
        engineStartTimer.start(int((previousRunSecond + 1) * 1000 - now) + 1);
        return;
    }
    previousRunSecond = now / 1000;
    engineOutputDecoder.resetState();
    engine->start(engineProgram(), engineArguments(project, run), QIODevice::ReadWrite);
}

void RunManager::delayStartsPast(qint64 secondsSinceEpoch)
{
    previousRunSecond = std::max(previousRunSecond, secondsSinceEpoch);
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

QStringList RunManager::engineArguments(const Project &project, const ProjectRun &run)
{
    return {QStringLiteral("-Dl"),
            QStringLiteral("-F") + project.dataFile,
            QStringLiteral("-N") + project.individuals,
            QStringLiteral("-A") + project.ploidy,
            QStringLiteral("-L") + project.loci,
            QStringLiteral("-K") + run.clusters,
            QStringLiteral("-I") + run.iterations,
            QStringLiteral("-r") + project.extraRows,
            QStringLiteral("-c") + project.extraColumns,
            QStringLiteral("-i") + project.path,
            QStringLiteral("-o") + project.path + '/' + run.name};
}

void RunManager::stopBatch()
{
    runAborted = true;
    engineStartTimer.stop();
    if (engine->state() != QProcess::NotRunning) {
        engine->terminate();
        engineKillTimer.start(stopGrace);
    }
    removeCurrentRunFiles();
    endBatch();
}

void RunManager::removeCurrentRunFiles()
{
    if (run.name.isEmpty())
        return;
    // The run record goes too: its presence says that the run completed.
    const QString runRecordFile = project.path + '/' + run.name + '/' + project.dataFile + QStringLiteral("Run.txt");
    for (const QString &file : {logLikelihoodHistoryFile, averageLogLikelihoodFile, assignmentProbabilitiesFile,
                                textualResultsFile, runRecordFile})
        QFile::remove(file);
    // Only an empty folder goes; anything else in it stays.
    QDir(project.path).rmdir(run.name);
}

void RunManager::endBatch()
{
    engineStartTimer.stop();
    if (!batchRunning)
        return;
    batchRunning = false;
    emit batchFinished();
    updateBusy();
}

bool RunManager::isBusy() const
{
    return batchRunning || engine->state() != QProcess::NotRunning;
}

void RunManager::updateBusy()
{
    const bool now = isBusy();
    if (now == busy)
        return;
    busy = now;
    emit busyChanged(busy);
}

void RunManager::engineStarted()
{
    emit output(tr("%1 started and is running. Please wait...\n").arg(tr("KELMARA")));
}

void RunManager::engineReadyRead()
{
    emit output(engineOutputDecoder.decode(engine->readAllStandardOutput()));
}

void RunManager::engineError(QProcess::ProcessError error)
{
    const QString program = tr("KELMARA");
    switch (error) {
    case QProcess::FailedToStart:
        emit output(tr("Error: Failed to start %1.\n").arg(program));
        // No end will be reported for a run that never started.
        endBatch();
        break;
    case QProcess::Crashed:
        emit output(tr("Error: %1 aborted or crashed.\n").arg(program));
        break;
    case QProcess::Timedout:
        emit output(tr("Error: Waiting for %1 timed out.\n").arg(program));
        break;
    case QProcess::ReadError:
        emit output(tr("Error: An error occurred when attempting to read from %1.\n").arg(program));
        break;
    case QProcess::WriteError:
        emit output(tr("Error: An error occurred when attempting to write to %1.\n").arg(program));
        break;
    default:
        emit output(tr("Error: An unknown error occurred.\n"));
        break;
    }
}

void RunManager::engineFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    engineKillTimer.stop();
    const QString program = tr("KELMARA");
    emit output(tr("%1 Exit Code: %2, %3 Exit Status: %4.\n")
                    .arg(program, QString::number(exitCode), program, QString::number(int(exitStatus))));
    previousRunSecond = std::max(previousRunSecond, QDateTime::currentSecsSinceEpoch());

    const bool completed = exitCode == 0 && exitStatus == QProcess::NormalExit &&
                           QFile::exists(logLikelihoodHistoryFile) && QFile::exists(averageLogLikelihoodFile) &&
                           QFile::exists(assignmentProbabilitiesFile) && QFile::exists(textualResultsFile);
    if (runAborted) {
        // The engine may have written on until it ended.
        removeCurrentRunFiles();
    } else if (completed) {
        QFile file(averageLogLikelihoodFile);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            run.averageLogLikelihood = QTextStream(&file).readLine();
        file.close();
        emit runCompleted(run);
    }

    ++runIndex;
    if (batchRunning && !runAborted && runsStarted < batchSize)
        startNextRun();
    else
        endBatch();
}

void RunManager::engineStateChanged(QProcess::ProcessState newState)
{
    emit processStateChanged(newState);
    updateBusy();
}
