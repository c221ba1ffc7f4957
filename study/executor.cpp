/*
 * Runs plan rows as child engine processes and judges each by how it ended and what it left in its
 * folder. Execute moves a row from the waiting list to the running list and, once its process is
 * reaped, hands it to settle. Settle either passes an outcome to the ledger, which counts it and
 * tells the observer, or, during a stop, drops the row. A row's folder is emptied before its
 * engine starts, since the files found there later decide the result.
 */
#include "study/executor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "io/run_contract.h"
#include "study/engine_process.h"
#include "study/run_folder.h"

namespace fs = std::filesystem;

namespace study {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes back, so a change of the system time cannot distort the run times or
// the grace period.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The note's mere presence makes IsRowFinished say no, so it is written for failed runs only.
void WriteExitNote(const fs::path &folder, const std::string &note)
{
    std::ofstream out(folder / "engine.exit");
    out << note << '\n';
}

struct RunningRow {
    int Row = 0;
    pid_t Pid = 0;
    Clock::time_point Started;
};

} // namespace

int ExecutionResult::Finished() const
{
    return static_cast<int>(std::count_if(Outcomes.begin(), Outcomes.end(), [](const RunOutcome &o) { return o.Finished; }));
}

// Counts every outcome that is not finished. Rows dropped by a stop have no outcome and so are not
// failures.
int ExecutionResult::Failed() const
{
    return static_cast<int>(Outcomes.size()) - Finished();
}

// Built from dir and the row's folder name, not from row.OutputFolder, so the result follows the
// dir passed in.
std::string RecordPath(const std::string &dir, const PlanRow &row)
{
    return (fs::path(dir) / row.Folder / (row.DataFile + kRunRecordSuffix)).string();
}

bool IsRowFinished(const std::string &dir, const PlanRow &row)
{
    // A failed record write may leave part of a record: the exit note then
    // says the run failed.
    std::error_code ec;
    return fs::is_regular_file(RecordPath(dir, row), ec) &&
           !fs::exists(fs::path(dir) / row.Folder / "engine.exit", ec);
}

// A process bound to 4 cores of a 16-core machine gets 4. The count of online processors is used
// only when the affinity mask cannot be read, and the result is at least 1.
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

LocalExecutor::LocalExecutor(LocalExecutorOptions options) : options_(std::move(options)) {}

// start_ is declared before lastTick_ and so is set first, which lastTick_(start_) relies on. With
// 20 rows and 5 finished earlier, Done begins at 5 while EndedNow begins at 0.
SweepLedger::SweepLedger(const Plan &plan, int alreadyDone, SweepObserver &observer)
    : observer_(observer), start_(Clock::now()), lastTick_(start_)
{
    progress_.Total = static_cast<int>(plan.Rows.size());
    progress_.Done = alreadyDone;
}

double SweepLedger::ElapsedSeconds() const
{
    return SecondsSince(start_);
}

// The counters are brought up to date before the observer is called, so it sees this run included.
// The Running figure is whatever SetRunning was last given.
void SweepLedger::End(const PlanRow &row, RunOutcome outcome)
{
    outcome.Index = row.Index;
    if (outcome.Finished)
        ++progress_.Done;
    else
        ++progress_.Failed;
    ++progress_.EndedNow;
    progress_.ElapsedSeconds = ElapsedSeconds();
    result_.Outcomes.push_back(outcome);
    observer_.RunEnded(row, outcome, progress_);
}

void SweepLedger::Tick()
{
    if (SecondsSince(lastTick_) < 1.0)
        return;
    lastTick_ = Clock::now();
    progress_.ElapsedSeconds = ElapsedSeconds();
    observer_.Tick(progress_);
}

ExecutionResult LocalExecutor::Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                                       SweepObserver &observer)
{
    SweepLedger ledger(plan, alreadyDone, observer);
    std::vector<int> waiting(rows);
    // Rows of equal K keep the order they were given in: rows 0, 1, 2 with K 2, 2, 3 sort to 2, 0,
    // 1, are reversed to 1, 0, 2, and are then taken from the back as 2, 0, 1.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [&](int a, int b) { return plan.Rows[a].K > plan.Rows[b].K; });
    std::reverse(waiting.begin(), waiting.end()); // taken from the back
    std::vector<RunningRow> running;

    auto folderOf = [&](int row) { return fs::path(options_.Dir) / plan.Rows[row].Folder; };
    // Callers take an ended row out of running first, so the observer hears a count without it.
    auto end = [&](int row, const RunOutcome &outcome) {
        ledger.SetRunning(static_cast<int>(running.size()));
        ledger.End(plan.Rows[row], outcome);
    };
    // Calling an empty std::function throws, so an unset StopRequested is tested first and means
    // no stop.
    auto stopRequested = [&]() { return options_.StopRequested && options_.StopRequested(); };
    // What an ended engine leaves decides, also while stopping: a run whose
    // record is written has finished, even if the stop came before it was
    // seen to end. Ctrl+C reaches the engines too and may end one before the
    // stop is seen here: while stopping, an unfinished run is removed, not
    // counted as failed.
    auto settle = [&](const RunningRow &done, const ChildExit &exit) {
        const PlanRow &row = plan.Rows[done.Row];
        RunOutcome outcome;
        outcome.Seconds = SecondsSince(done.Started);
        // Must be read before any exit note is written below, because the note would turn it to
        // false. It tests only that the record file exists, so for an engine killed by a signal
        // the folder must also read as Completed.
        const bool recorded = IsRowFinished(options_.Dir, row);
        // An engine ended by a signal after writing its record (the last
        // file) has completed its run.
        const bool killedAfterRecord =
            !exit.Exited && recorded &&
            ReadRunFolder(folderOf(done.Row).string(), {row.DataFile, true}).Status == RunStatus::Completed;
        if ((exit.Succeeded() && recorded) || killedAfterRecord) {
            outcome.Finished = true;
        } else if (stopRequested()) {
            std::error_code ec;
            fs::remove_all(folderOf(done.Row), ec);
            // Leaves without calling end, so the row gets no outcome and the observer hears
            // nothing of it.
            return;
        } else if (!exit.Succeeded()) {
            outcome.Problem = "the engine " + exit.Describe();
            WriteExitNote(folderOf(done.Row), exit.Describe());
        } else {
            outcome.Problem = "the engine wrote no " + fs::path(RecordPath(options_.Dir, row)).filename().string();
            WriteExitNote(folderOf(done.Row), "exited with code 0 but wrote no run record");
        }
        end(done.Row, outcome);
    };

    while ((!waiting.empty() || !running.empty()) && !stopRequested()) {
        // A Parallel of 0 or less counts as 1; otherwise no row would ever start and the outer
        // loop would not end.
        while (!waiting.empty() && static_cast<int>(running.size()) < std::max(1, options_.Parallel)) {
            const int row = waiting.back();
            waiting.pop_back();
            const fs::path folder = folderOf(row);
            // Whatever an earlier attempt left is not a result: start clean.
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::create_directories(folder, ec);
            if (ec) {
                RunOutcome outcome;
                outcome.Problem = "cannot make " + folder.string() + ": " + ec.message();
                // A row that fails before its engine starts takes no slot, so the loop goes
                // straight on to the next waiting row.
                end(row, outcome);
                continue;
            }
            std::string error;
            const std::optional<pid_t> pid =
                StartProcess(options_.Engine, plan.Rows[row].Command, (folder / "engine.log").string(), &error);
            if (!pid) {
                RunOutcome outcome;
                outcome.Problem = error;
                WriteExitNote(folder, "could not be started: " + error);
                end(row, outcome);
                continue;
            }
            running.push_back({row, *pid, Clock::now()});
        }

        bool ended = false;
        for (size_t i = 0; i < running.size();) {
            const std::optional<ChildExit> exit = PollChild(running[i].Pid);
            if (!exit) {
                ++i;
                continue;
            }
            // Copied because the erase below would leave a reference pointing at another row. The
            // index stays put, as the next row moves into this place.
            const RunningRow done = running[i];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            settle(done, *exit);
            ended = true;
        }
        // Sleeps only when nothing ended, so a freed slot is filled without delay.
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ledger.SetRunning(static_cast<int>(running.size()));
        ledger.Tick();
    }

    ExecutionResult &result = ledger.Result();
    // Engines can still be running here only because a stop was requested. Settle asks
    // StopRequested again for each of them, so the callback has to keep saying yes; otherwise the
    // engines ended here would count as failed.
    if (!running.empty()) {
        // Stopped: ask the engines to end, give them a moment, then make sure.
        result.Stopped = true;
        for (const RunningRow &r : running)
            SignalChild(r.Pid, SIGTERM);
        const auto asked = Clock::now();
        // Goes on until every child is reaped. A process not yet reaped keeps its pid, so the
        // signals below cannot reach an unrelated process.
        while (!running.empty()) {
            for (size_t i = 0; i < running.size();) {
                if (const std::optional<ChildExit> exit = PollChild(running[i].Pid)) {
                    const RunningRow done = running[i];
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                    settle(done, *exit);
                } else {
                    ++i;
                }
            }
            // Past the grace period SIGKILL is sent again on each round until the last engine has
            // been reaped.
            if (!running.empty() && SecondsSince(asked) > options_.StopGraceSeconds)
                for (const RunningRow &r : running)
                    SignalChild(r.Pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else if (!waiting.empty()) {
        // Nothing was running, but rows were left unstarted. A stop that comes after the last row
        // has ended does not set Stopped.
        result.Stopped = true;
    }
    // result is a reference into the ledger, so without the move the outcomes would be copied.
    return std::move(result);
}

} // namespace study
