#pragma once
// Executors run rows of a sweep's plan. Each row runs into its own folder
// DIR/K<k>_R<r>: the folder is made afresh, the engine's output goes to
// engine.log there, and the engine's run record, written last, marks the
// run finished. A failed run keeps its folder with engine.log and an
// engine.exit note saying how the engine ended.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "study/plan.h"

namespace study {

struct RunOutcome {
    int Index = 0;
    bool Finished = false;
    std::string Problem;  // why it did not finish
    double Seconds = 0;   // wall time of the engine
};

struct SweepProgress {
    int Total = 0;     // rows of the plan
    int Done = 0;      // finished, earlier ones included
    int Failed = 0;
    int Running = 0;
    int EndedNow = 0;  // finished or failed in this execution
    double ElapsedSeconds = 0; // of this execution
};

// Told about every ended run and, about once a second, about the state.
class SweepObserver {
public:
    virtual ~SweepObserver() = default;
    virtual void RunEnded(const PlanRow &row, const RunOutcome &outcome, const SweepProgress &progress) = 0;
    virtual void Tick(const SweepProgress &progress) = 0;
};

struct ExecutionResult {
    std::vector<RunOutcome> Outcomes; // the rows that ended, in the order they ended
    bool Stopped = false;             // a stop request ended the execution early
    int Finished() const;
    int Failed() const;
};

// The bookkeeping every executor keeps the same way: the outcomes in the
// order the runs end, the progress figures, the elapsed time, and the
// observer told of every end and, about once a second, of the state.
class SweepLedger {
public:
    SweepLedger(const Plan &plan, int alreadyDone, SweepObserver &observer);

    // The runs going now, as the next end or tick tells them.
    void SetRunning(int running) { progress_.Running = running; }
    // A run ended: counted, kept and told.
    void End(const PlanRow &row, RunOutcome outcome);
    // The observer hears the state when a second has passed since it last
    // did.
    void Tick();
    double ElapsedSeconds() const;

    ExecutionResult &Result() { return result_; }
    const SweepProgress &Progress() const { return progress_; }

private:
    using Clock = std::chrono::steady_clock;
    SweepObserver &observer_;
    ExecutionResult result_;
    SweepProgress progress_;
    Clock::time_point start_, lastTick_;
};

class Executor {
public:
    virtual ~Executor() = default;
    // Runs the given rows (indexes into plan.Rows); alreadyDone counts the
    // plan's rows finished before, for the progress figures.
    virtual ExecutionResult Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                                    SweepObserver &observer) = 0;
};

struct LocalExecutorOptions {
    std::string Engine;   // the engine's path
    std::string Dir;      // the sweep's folder
    int Parallel = 1;     // engine processes at once
    // Polled a few times a second; when it says yes the running engines are
    // ended and their folders removed.
    std::function<bool()> StopRequested;
    double StopGraceSeconds = 5; // between asking the engines to end and killing them
};

// Runs the rows as child processes on this machine, up to Parallel at a
// time, the highest K first: the longest runs start early, so the last
// ones running together are short.
class LocalExecutor : public Executor {
public:
    explicit LocalExecutor(LocalExecutorOptions options);
    ExecutionResult Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                            SweepObserver &observer) override;

private:
    LocalExecutorOptions options_;
};

// The run record that marks a row finished: DIR/<folder>/<data>Run.txt,
// without an engine.exit note beside it.
std::string RecordPath(const std::string &dir, const PlanRow &row);
bool IsRowFinished(const std::string &dir, const PlanRow &row);

// The cores this process may run on.
int UsableCores();

} // namespace study
