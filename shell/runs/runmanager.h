#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

#include "project/project.h"

// Runs batches of engine runs on a project: each run in a new numbered run
// folder, the engine's output reported as text, every completed run
// announced for the project to record. One run at a time for now; a batch is
// a list of requests, so that runs over several settings can be queued
// without the caller knowing how they are scheduled.
class RunManager : public QObject
{
    Q_OBJECT

public:
    explicit RunManager(QObject *parent = nullptr);
    // An engine still running is stopped: an unfinished run is not recorded.
    ~RunManager() override;

    // Starts the runs of batch on project, whose file is projectFile. Every
    // run gets a new folder: the first free number after the run counter of
    // project and of its file, read again before each run. False, and
    // nothing starts, while another batch is busy or when the batch asks for
    // no run.
    bool startBatch(const Project &project, const QString &projectFile, const QList<RunRequest> &batch);

    // Ends the batch at once: no further run starts, the current run's
    // engine is asked to stop (SIGTERM, so that it can clean up) and killed
    // if it has not ended after the grace, and its result files go with its
    // folder if that is then empty. The stopped engine still reports its end.
    void stopBatch();
    void setStopGrace(int milliseconds) { stopGrace = milliseconds; }

    // A batch counts as busy as a whole, also while the next run waits for
    // its start; and so does an engine that is still ending.
    bool isBusy() const;
    bool isStartPending() const { return engineStartTimer.isActive(); }

    // The project file of the last batch: the project its runs belong to.
    QString batchProjectFile() const { return batchProjectFileName; }
    const ProjectRun &currentRun() const { return run; }

    // The engine process of the current run.
    QProcess *process() const { return engine; }

    // The engine that is started: the one in folder (empty: the shell's own
    // folder) if there is one, else the one on the search path.
    void setEngineFolder(const QString &folder) { engineFolder = folder; }
    QString engineProgram() const;
    // The engine's arguments for a run of project: one per option, so that
    // names with blanks, quotes or any other character arrive as they are.
    static QStringList engineArguments(const Project &project, const ProjectRun &run);

    // No engine of a later run starts before the calendar second after this
    // one: the engine seeds its random numbers from the second it starts in.
    void delayStartsPast(qint64 secondsSinceEpoch);

signals:
    void output(const QString &text);
    void runCounterChanged(qint32 runCounter);
    void runCompleted(const ProjectRun &run);
    void processStateChanged(QProcess::ProcessState newState);
    void busyChanged(bool busy);
    void batchFinished();

private:
    void startNextRun();
    bool makeRunFolder();
    void startEngine();
    void endBatch();
    void removeCurrentRunFiles();
    void updateBusy();

    void engineStarted();
    void engineReadyRead();
    void engineError(QProcess::ProcessError error);
    void engineFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void engineStateChanged(QProcess::ProcessState newState);

    QProcess *engine = nullptr;
    QTimer engineStartTimer; // holds a run back until a later second
    QTimer engineKillTimer;  // ends the grace of an engine asked to stop
    int stopGrace = 3000;
    // The engine prints file names in the system's encoding; a character may
    // be split between two chunks of output.
    QStringDecoder engineOutputDecoder{QStringDecoder::System};
    QString engineFolder;

    Project project;
    QString batchProjectFileName;
    QList<RunRequest> batch;
    qsizetype requestIndex = 0; // the request the current run belongs to
    qint64 runIndex = 0;        // 0-based run of that request
    qint64 batchSize = 0;       // runs of all requests
    qint64 runsStarted = 0;     // runs of the batch prepared so far
    QString batchSizeText;      // the number of runs as the user typed it
    ProjectRun run;             // the current run
    QString logLikelihoodHistoryFile;
    QString averageLogLikelihoodFile;
    QString assignmentProbabilitiesFile;
    QString textualResultsFile;
    bool batchRunning = false;
    bool runAborted = false;       // no run of this batch may be recorded any more
    bool busy = false;             // as last announced
    qint64 previousRunSecond = -1; // latest calendar second the last engine run was seen in
};
