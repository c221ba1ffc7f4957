// The run manager: batches of engine runs, each in its own run folder, the
// engine's output in the information window, and the recording of every
// completed run in the project.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextStream>

#include <algorithm>
#include <memory>

#include "dialogs/newrundialog.h"
#include "frame/kelmaragui.h"

void KELMARAGUI::run()
{
    if (!projectOpen || isBusy())
        return;

    auto dialog = std::make_unique<NewRunDialog>(nullptr);
    dialog->runsEdit->setText(lastRunSettings.numberOfRuns);
    dialog->clustersEdit->setText(lastRunSettings.clusters);
    dialog->iterationsEdit->setText(lastRunSettings.iterations);
    if (dialog->exec() != QDialog::Accepted)
        return;

    clearInfoWindow();
    currentRun = ProjectRun();
    currentRun.numberOfRuns = dialog->runsEdit->text();
    currentRun.clusters = dialog->clustersEdit->text();
    currentRun.iterations = dialog->iterationsEdit->text();
    runIndex = 0;
    batchRunning = true;
    runAborted = false;
    batchProjectFile = currentProjectFile;
    updateMenus();
    startNextRun();
}

void KELMARAGUI::startNextRun()
{
    if (currentRun.numberOfRuns.toInt() > 1) {
        if (runIndex > 0)
            appendInfo(QStringLiteral("\n\n"));
        appendInfo(tr("Run %1 of %2 Runs:\n").arg(QString::number(runIndex + 1), currentRun.numberOfRuns));
    }

    ++project.runCounter;
    runCounterUnsaved = true;
    currentRun.name =
        project.baseName() + tr("_RUN_") + QStringLiteral("%1").arg(project.runCounter, 6, 10, QLatin1Char('0'));
    const QString prefix = currentRun.name + '/' + project.dataFile;
    currentRun.logLikelihoodHistory = prefix + tr("LH.png");
    currentRun.averageLogLikelihood.clear();
    currentRun.averageLogLikelihoodFile = prefix + tr("AL.txt");
    currentRun.assignmentProbabilities = prefix + tr("AP.png");
    currentRun.textualResults = prefix + tr("TR.txt");

    lastRunSettings.numberOfRuns = currentRun.numberOfRuns;
    lastRunSettings.clusters = currentRun.clusters;
    lastRunSettings.iterations = currentRun.iterations;

    // An existing folder is used as it is; the engine reports a folder it
    // cannot write into.
    QDir(project.path).mkdir(currentRun.name);

    logLikelihoodHistoryFile = project.path + '/' + currentRun.logLikelihoodHistory;
    averageLogLikelihoodFile = project.path + '/' + currentRun.averageLogLikelihoodFile;
    assignmentProbabilitiesFile = project.path + '/' + currentRun.assignmentProbabilities;
    textualResultsFile = project.path + '/' + currentRun.textualResults;

    startEngine();
}

// The engine seeds its random numbers from the calendar second: a run that
// started in the second in which the one before it ended could repeat it
// exactly. Wait, without blocking, until a later second has begun.
void KELMARAGUI::startEngine()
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
    process->start(engineProgram(), engineArguments(), QIODevice::ReadWrite);
}

// The engine built with this shell sits beside it; an installed one on the
// search path comes next. Failing both, the bare name makes the start fail
// visibly.
QString KELMARAGUI::engineProgram() const
{
    const QString name = QStringLiteral("kelmara");
    const QString folder = engineFolder.isEmpty() ? QCoreApplication::applicationDirPath() : engineFolder;
    const QFileInfo besideShell(folder + '/' + name);
    if (besideShell.isFile() && besideShell.isExecutable())
        return besideShell.absoluteFilePath();
    const QString onSearchPath = QStandardPaths::findExecutable(name);
    return onSearchPath.isEmpty() ? name : onSearchPath;
}

// One argument per option, so that names with blanks, quotes or any other
// character reach the engine as they are.
QStringList KELMARAGUI::engineArguments() const
{
    return {QStringLiteral("-Dl"),
            QStringLiteral("-F") + project.dataFile,
            QStringLiteral("-N") + project.individuals,
            QStringLiteral("-A") + project.ploidy,
            QStringLiteral("-L") + project.loci,
            QStringLiteral("-K") + currentRun.clusters,
            QStringLiteral("-I") + currentRun.iterations,
            QStringLiteral("-r") + project.extraRows,
            QStringLiteral("-c") + project.extraColumns,
            QStringLiteral("-i") + project.path,
            QStringLiteral("-o") + project.path + '/' + currentRun.name};
}

void KELMARAGUI::abort()
{
    if (!isBusy())
        return;
    const auto answer = QMessageBox::question(
        this, tr("KELMARA GUI"),
        tr("Do you really want to abort the run(s)?\nPlease note that if you choose to abort,\n"
           "all results for current run will be deleted\nand all the rest runs (if any) will be aborted."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The batch may have ended while the question was open; its last run is
    // recorded then and its results must stay.
    if (!batchRunning)
        return;
    stopBatch();
}

void KELMARAGUI::stopBatch()
{
    runAborted = true;
    engineStartTimer.stop();
    const bool engineRunning = process->state() != QProcess::NotRunning;
    if (engineRunning)
        process->kill();
    removeCurrentRunFiles();
    runIndex = currentRun.numberOfRuns.toInt();
    // A killed engine still reports its end, which ends the batch; a run
    // that was waiting for its start has nothing left to report.
    if (!engineRunning)
        endBatch();
}

void KELMARAGUI::removeCurrentRunFiles()
{
    if (currentRun.name.isEmpty())
        return;
    for (const QString &file :
         {logLikelihoodHistoryFile, averageLogLikelihoodFile, assignmentProbabilitiesFile, textualResultsFile})
        QFile::remove(file);
    // Only an empty folder goes; anything else in it stays.
    QDir(project.path).rmdir(currentRun.name);
}

void KELMARAGUI::endBatch()
{
    engineStartTimer.stop();
    if (!batchRunning)
        return;
    batchRunning = false;
    // Folder numbers are never handed out twice, also after the project is
    // reopened: keep the counter of runs that were not recorded. A save that
    // already failed is pending and holds the counter too.
    if (runCounterUnsaved && !projectModified && projectOpen && currentProjectFile == batchProjectFile) {
        projectModified = true;
        saveProject();
    }
    runCounterUnsaved = false;
    updateMenus();
}

// Text goes to the end of the pane whatever the user has selected, and the
// pane follows it when it was showing the end.
void KELMARAGUI::appendInfo(const QString &text)
{
    QScrollBar *bar = infoWindow->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(infoWindow->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, infoWindow->currentCharFormat());
    if (following)
        bar->setValue(bar->maximum());
}

void KELMARAGUI::kelmaraStarted()
{
    appendInfo(tr("%1 started and is running. Please wait...\n").arg(tr("KELMARA")));
}

void KELMARAGUI::kelmaraReadStandardOutput()
{
    appendInfo(engineOutputDecoder.decode(process->readAllStandardOutput()));
}

void KELMARAGUI::kelmaraReadStandardError()
{
    // Standard error arrives merged with standard output.
}

void KELMARAGUI::kelmaraError(QProcess::ProcessError error)
{
    const QString program = tr("KELMARA");
    switch (error) {
    case QProcess::FailedToStart:
        appendInfo(tr("Error: Failed to start %1.\n").arg(program));
        // No end will be reported for a run that never started.
        endBatch();
        break;
    case QProcess::Crashed:
        appendInfo(tr("Error: %1 aborted or crashed.\n").arg(program));
        break;
    case QProcess::Timedout:
        appendInfo(tr("Error: Waiting for %1 timed out.\n").arg(program));
        break;
    case QProcess::ReadError:
        appendInfo(tr("Error: An error occurred when attempting to read from %1.\n").arg(program));
        break;
    case QProcess::WriteError:
        appendInfo(tr("Error: An error occurred when attempting to write to %1.\n").arg(program));
        break;
    default:
        appendInfo(tr("Error: An unknown error occurred.\n"));
        break;
    }
}

void KELMARAGUI::kelmaraFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const QString program = tr("KELMARA");
    appendInfo(tr("%1 Exit Code: %2, %3 Exit Status: %4.\n")
                   .arg(program, QString::number(exitCode), program, QString::number(int(exitStatus))));
    previousRunSecond = std::max(previousRunSecond, QDateTime::currentSecsSinceEpoch());

    const bool completed = exitCode == 0 && exitStatus == QProcess::NormalExit &&
                           QFile::exists(logLikelihoodHistoryFile) && QFile::exists(averageLogLikelihoodFile) &&
                           QFile::exists(assignmentProbabilitiesFile) && QFile::exists(textualResultsFile);
    if (runAborted) {
        // The engine may have written on until the kill reached it.
        removeCurrentRunFiles();
    } else if (completed && projectOpen && currentProjectFile == batchProjectFile) {
        QFile file(averageLogLikelihoodFile);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            currentRun.averageLogLikelihood = QTextStream(&file).readLine();
        file.close();

        project.runs.append(currentRun);
        addRunItem(currentRun);
        projectModified = true;
        saveProject();
        runCounterUnsaved = false;
        updateMenus();
    }

    ++runIndex;
    if (batchRunning && !runAborted && runIndex < currentRun.numberOfRuns.toInt())
        startNextRun();
    else
        endBatch();
}
