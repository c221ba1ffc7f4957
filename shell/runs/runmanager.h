#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

#include "project/project.h"

// How a batch of runs goes.
struct BatchOptions
{
    int parallelRuns = 1; // engines at once
    // The seed of the batch's first run; run n gets firstSeed + n - 1,
    // wrapping from 2147483647 to 1 (RunSeed). 0: every run gets a seed of
    // its own drawn from the system.
    quint32 firstSeed = 0;
};

// Runs batches of engine runs on a project: each run in a new numbered run
// folder with its own seed, the engine's output reported as text, every
// completed run announced for the project to record. A batch is a list of
// requests, so that runs over several settings can be queued without the
// caller knowing how they are scheduled; up to a given number of engines run
// at once.
class RunManager : public QObject
{
    Q_OBJECT

public:
    explicit RunManager(QObject *parent = nullptr);
    // Engines still running are stopped: an unfinished run is not recorded.
    ~RunManager() override;

    // Starts the runs of batch on project, whose file is projectFile. Every
    // run gets a new folder, in the order the runs start: the first free
    // number after the run counter of project and of its file, read again
    // before each run. False, and nothing starts, while another batch is
    // busy or when the batch asks for no run.
    bool startBatch(const Project &project, const QString &projectFile, const QList<RunRequest> &batch,
                    const BatchOptions &options = BatchOptions());

    // Ends the batch at once: no further run starts, every running engine is
    // asked to stop (SIGTERM, so that it can clean up) and killed if it has
    // not ended after the grace, and the results of each go with its folder
    // if that is then empty. The stopped engines still report their end.
    void stopBatch();
    void setStopGrace(int milliseconds) { stopGrace = milliseconds; }

    // A batch counts as busy as a whole, also between its runs; and so does
    // an engine that is still ending.
    bool isBusy() const;
    // Engines started and not yet ended.
    int runningEngines() const;

    // The project file of the last batch: the project its runs belong to.
    QString batchProjectFile() const { return batchProjectFileName; }

    // The engine processes, one per run that may go at once: the first is
    // the only one while runs go one at a time.
    QProcess *process() const { return engines.front()->process; }
    QList<QProcess *> processes() const;

    // The engine that is started: the one in folder (empty: the shell's own
    // folder) if there is one, else the one on the search path.
    void setEngineFolder(const QString &folder) { engineFolder = folder; }
    QString engineProgram() const;
    // The engine's arguments for a run of project: one per option, so that
    // names with blanks, quotes or any other character arrive as they are.
    // The seed is the run's; the pseudo-count and threads are the request's,
    // left out when empty (or a pseudo-count of 0) so that the engine uses
    // its defaults.
    static QStringList engineArguments(const Project &project, const ProjectRun &run,
                                       const RunRequest &request = RunRequest());

signals:
    void output(const QString &text);
    void runCounterChanged(qint32 runCounter);
    void runCompleted(const ProjectRun &run);
    // The state of the engines as one: running while any runs, starting
    // while any starts, else not running.
    void processStateChanged(QProcess::ProcessState newState);
    void busyChanged(bool busy);
    void batchFinished();

private:
    struct Engine
    {
        QProcess *process = nullptr;
        QTimer *killTimer = nullptr; // ends the grace of an engine asked to stop
        // The engine prints file names in the system's encoding; a character
        // may be split between two chunks of output.
        QStringDecoder decoder{QStringDecoder::System};
        QString partialLine; // output after the last line end, when lines are prefixed
        bool active = false; // holds a run of the current batch
        RunRequest request;
        ProjectRun run;
    };

    Engine *addEngine();
    void startRuns();
    void startNextRun(Engine &engine);
    bool makeRunFolder(ProjectRun &run);
    void endBatchIfDone();
    void endBatch();
    void removeRunFiles(const ProjectRun &run, bool engineEnded) const;
    QString absolute(const QString &relative) const { return project.path + '/' + relative; }
    void report(const Engine &engine, const QString &text);
    void updateBusy();
    void updateProcessState();

    void engineStarted(Engine &engine);
    void engineReadyRead(Engine &engine);
    void engineError(Engine &engine, QProcess::ProcessError error);
    void engineFinished(Engine &engine, int exitCode, QProcess::ExitStatus exitStatus);

    std::vector<std::unique_ptr<Engine>> engines;
    int stopGrace = 3000;
    QString engineFolder;

    Project project;
    QString batchProjectFileName;
    QList<RunRequest> batch;
    BatchOptions options;
    qsizetype requestIndex = 0; // the request the next run belongs to
    qint64 runIndex = 0;        // 0-based run of that request
    qint64 batchSize = 0;       // runs of all requests
    qint64 runsStarted = 0;     // runs of the batch prepared so far
    QString batchSizeText;      // the number of runs as the user typed it
    // Whether engine lines carry their run's name: when runs of the batch
    // may overlap. One at a time, the transcript has no prefixes.
    bool prefixLines = false;
    bool batchRunning = false;
    bool startsEnded = false;   // no further run of this batch starts
    bool runAborted = false;    // no run of this batch may be recorded any more
    bool busy = false;          // as last announced
    QProcess::ProcessState processState = QProcess::NotRunning; // as last announced
};
