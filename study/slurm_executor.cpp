/*
 * Turns rows of a plan into two Slurm jobs, an array with one task per row and a summary job that
 * depends on it, and can then follow both. Execute() clears the old error, calls Submit() and,
 * when waiting is asked for, Watch(), which reads the job ids and rows that Submit() left in
 * submission_. Submit() writes the scripts and the task list before it runs sbatch, because the
 * commands name those files. Watch() joins two sources: squeue's answers, polled at intervals, and
 * the run folders, which tell whether a row has its result.
 */
#include "study/slurm_executor.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "io/run_contract.h"
#include "study/captured_process.h"
#include "study/result_files.h"
#include "study/run_set.h"
#include "study/sweep_status.h"
#include "study/text_numbers.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace study {
namespace {

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The formatted time is 20 characters for a four-digit year, so 32 bytes hold it with its
    // terminating null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// sbatch reads % in a file name as the start of a pattern (%j, %A, %a):
// a folder's own % must be doubled.
std::string EscapeFilePattern(const std::string &path)
{
    std::string escaped;
    for (char c : path) {
        // Every character is copied first and a % then gets its twin: /data/50% becomes
        // /data/50%%, which sbatch reads back as one %.
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

// The job's name in squeue: the sweep's folder name, so that a user's
// several sweeps can be told apart.
std::string JobName(const std::string &dir)
{
    // A path that ends in a slash has an empty last component: /work/scan gives kelmara-scan, but
    // /work/scan/ gives kelmara-sweep.
    std::string name = fs::path(dir).filename().string();
    if (name.empty())
        name = "sweep";
    std::string jobName = "kelmara-";
    jobName += name;
    return jobName;
}

} // namespace

// The rows are not written into the script: they come from the list that ArraySubmitCommand()
// passes as $1, so the text depends on the options alone.
std::string ArrayScript(const SlurmOptions &options)
{
    std::ostringstream s;
    // sed counts lines from 1 and the array from 0, hence the + 1. A number past the end of the
    // list gives an empty index, which is caught before run-one starts. exec replaces the shell,
    // so the exit code of run-one becomes the task's own.
    s << "#!/bin/sh\n"
      << "# One task of a kelmara sweep: array task i runs the plan row on line\n"
      << "# i + 1 of the task list given as the argument. Written and submitted\n"
      << "# by kelmara-study run --executor slurm.\n"
      << "set -eu\n"
      << "tasks=$1\n"
      << "index=$(sed -n \"$((SLURM_ARRAY_TASK_ID + 1))p\" \"$tasks\")\n"
      << "if [ -z \"$index\" ]; then\n"
      << "  echo \"array task $SLURM_ARRAY_TASK_ID: no line $((SLURM_ARRAY_TASK_ID + 1)) in $tasks\" >&2\n"
      << "  exit 1\n"
      << "fi\n"
      << "exec " << ShellCommandLine({options.Study, "run-one", options.Dir}) << " \"$index\"\n";
    return s.str();
}

std::string SummaryScript(const SlurmOptions &options)
{
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "# The summary of a kelmara sweep, after its array of runs. Written and\n"
      << "# submitted by kelmara-study run --executor slurm.\n"
      << "exec " << ShellCommandLine({options.Study, "summary", options.Dir}) << "\n";
    return s.str();
}

// tasks must be at least 1, or the array range would be malformed; Execute() turns away an empty
// list of rows before it gets here.
std::vector<std::string> ArraySubmitCommand(const SlurmOptions &options, const std::string &taskList, int tasks)
{
    const std::string slurm = SlurmFolder(options.Dir);
    // --parsable makes sbatch print the bare job id that ParseJobId() expects. %A and %a stay
    // single because sbatch is to fill them in: task 3 of job 812 logs to 812_3.out, the name
    // TaskLogPath() builds.
    std::vector<std::string> command = {
        "sbatch", "--parsable", "--job-name=" + JobName(options.Dir), "--chdir=" + options.Dir,
        "--output=" + EscapeFilePattern(slurm) + "/log/%A_%a.out",
    };
    if (options.CpusPerTask > 0)
        command.push_back("--cpus-per-task=" + std::to_string(options.CpusPerTask));
    command.insert(command.end(), options.SbatchArgs.begin(), options.SbatchArgs.end());
    // Both ends of the range are included: 12 tasks with MaxRunning 4 give --array=0-11%4.
    std::string array = "--array=0-" + std::to_string(tasks - 1);
    if (options.MaxRunning > 0) {
        array += '%';
        array += std::to_string(options.MaxRunning);
    }
    // Options must stand before the script's path, since sbatch hands whatever follows it to the
    // script. That is how the task list becomes $1.
    command.push_back(array);
    command.push_back(slurm + "/array.sh");
    command.push_back(taskList);
    return command;
}

std::vector<std::string> SummarySubmitCommand(const SlurmOptions &options, const std::string &arrayJob)
{
    const std::string slurm = SlurmFolder(options.Dir);
    // The log name must agree with SummaryLogPath(): job 815 writes 815-summary.out.
    std::vector<std::string> command = {
        "sbatch", "--parsable", "--job-name=" + JobName(options.Dir) + "-summary", "--chdir=" + options.Dir,
        "--output=" + EscapeFilePattern(slurm) + "/log/%j-summary.out", "--cpus-per-task=1",
    };
    command.insert(command.end(), options.SbatchArgs.begin(), options.SbatchArgs.end());
    // afterany: the summary is written whatever became of the runs; it lists
    // the failed ones.
    command.push_back("--dependency=afterany:" + arrayJob);
    command.push_back(slurm + "/summary.sh");
    return command;
}

SlurmExecutor::SlurmExecutor(SlurmOptions options) : options_(std::move(options)) {}

// Returns false with the reason in error_. A failure before the first sbatch leaves no job behind;
// after it, the jobs already submitted are passed to scancel.
bool SlurmExecutor::Submit(const std::vector<int> &rows)
{
    const fs::path slurm = SlurmFolder(options_.Dir);
    std::error_code ec;
    // Slurm does not create the folder of an --output file, so it has to exist before a task
    // starts. A folder that is already there is no error.
    fs::create_directories(slurm / "log", ec);
    if (ec) {
        error_ = "cannot make " + (slurm / "log").string() + ": " + ec.message();
        return false;
    }
    std::vector<SlurmJobRecord> records;
    if (const std::optional<std::string> text = ReadTextFile(JobRecordsPath(options_.Dir))) {
        std::string problem;
        const std::optional<std::vector<SlurmJobRecord>> read = ParseJobRecords(*text, &problem);
        // The records file is later rewritten whole from this list, so going on after a failed
        // parse would drop the jobs it names.
        if (!read) {
            error_ = JobRecordsPath(options_.Dir) + ": " + problem;
            return false;
        }
        records = *read;
    }
    // One more than the highest number so far. A submission normally has two records, so counting
    // them would not do: records 1, 1, 2, 2 give 3, and no records give 1.
    int number = 1;
    for (const SlurmJobRecord &r : records)
        number = std::max(number, r.Submission + 1);

    // A new list for each submission, because tasks read theirs when they start: those still
    // queued from an earlier submission must find their own rows unchanged.
    const std::string tasksName = "tasks-" + std::to_string(number) + ".txt";
    const std::string taskList = (slurm / tasksName).string();
    if (!WriteFileAtomically((slurm / "array.sh").string(), ArrayScript(options_), &error_) ||
        !WriteFileAtomically((slurm / "summary.sh").string(), SummaryScript(options_), &error_) ||
        !WriteFileAtomically(taskList, FormatTaskList(rows), &error_))
        return false;

    // Start from an empty submission, so that no job id of an earlier call can be taken for one of
    // this call.
    submission_ = {};
    submission_.Number = number;
    submission_.Rows = rows;
    submission_.Submitted = UtcNow();
    const int tasks = static_cast<int>(rows.size());
    const CapturedRun array = RunCapturing(ArraySubmitCommand(options_, taskList, tasks));
    // Success of sbatch is not enough: without an id the job could be neither recorded, depended
    // on nor followed.
    const std::optional<std::string> arrayJob = array.Succeeded() ? ParseJobId(array.Out) : std::nullopt;
    if (!arrayJob) {
        error_ = "sbatch did not submit the array of runs: " +
                 (array.Succeeded() ? "it printed no job id (" + std::string(Trim(array.Out)) + ")" : array.Describe());
        return false;
    }
    submission_.ArrayJob = *arrayJob;
    // Recorded at once, so that the job is never lost, whatever comes next.
    records.push_back({number, *arrayJob, "array", tasks, "slurm/" + tasksName, submission_.Submitted});
    if (!WriteFileAtomically(JobRecordsPath(options_.Dir), FormatJobRecords(records), &error_)) {
        // A job without a record could not be found again by later commands, so it is not left in
        // the queue.
        RunCapturing({"scancel", *arrayJob});
        error_ += "; the array job " + *arrayJob + " was cancelled";
        return false;
    }

    const CapturedRun summary = RunCapturing(SummarySubmitCommand(options_, *arrayJob));
    const std::optional<std::string> summaryJob = summary.Succeeded() ? ParseJobId(summary.Out) : std::nullopt;
    if (!summaryJob) {
        // A submission is whole or nothing: an array without its summary job
        // would be followed and resumed differently from every other.
        RunCapturing({"scancel", *arrayJob});
        error_ = "sbatch did not submit the summary job: " +
                 (summary.Succeeded() ? "it printed no job id (" + std::string(Trim(summary.Out)) + ")"
                                      : summary.Describe()) +
                 "; the array job " + *arrayJob + " was cancelled";
        return false;
    }
    submission_.SummaryJob = *summaryJob;
    // The summary job runs no rows, hence 0 runs and an empty task list name.
    records.push_back({number, *summaryJob, "summary", 0, "", submission_.Submitted});
    if (!WriteFileAtomically(JobRecordsPath(options_.Dir), FormatJobRecords(records), &error_)) {
        // Both jobs are queued by now, so both are cancelled; the text is appended to keep the
        // reason of the failed write.
        RunCapturing({"scancel", *summaryJob, *arrayJob});
        error_ += "; the jobs " + *summaryJob + " and " + *arrayJob + " were cancelled";
        return false;
    }
    return true;
}

ExecutionResult SlurmExecutor::Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                                       SweepObserver &observer)
{
    error_.clear();
    summaryState_.clear();
    if (rows.empty()) {
        error_ = "no runs to submit";
        return {};
    }
    if (!Submit(rows))
        return {};
    // Called whether or not Execute() goes on to wait, so the caller can show the job ids before a
    // long watch.
    if (options_.Submitted)
        options_.Submitted(submission_);
    if (!options_.Wait)
        return {};
    return Watch(plan, alreadyDone, observer);
}

// A turn of the loop checks for a stop, polls squeue if that is due, looks at the tasks not yet
// ended and sleeps. The end of the queue is acted on after the tasks have been looked at, so the
// last turn reports every run still open.
ExecutionResult SlurmExecutor::Watch(const Plan &plan, int alreadyDone, SweepObserver &observer)
{
    SweepLedger ledger(plan, alreadyDone, observer);
    // A reference into the ledger: what ledger.End() adds is seen here, and the result must be
    // moved out before the ledger goes.
    ExecutionResult &result = ledger.Result();
    const std::vector<int> &rows = submission_.Rows;
    const size_t tasks = rows.size();
    // Indexed by array task, which is also the position in rows: with rows 4 and 9, task 1 is plan
    // row 9. The flag keeps a run from being reported twice.
    std::vector<char> ended(tasks, 0);
    std::vector<std::string> lastState(tasks);

    using Clock = std::chrono::steady_clock;
    auto nextPoll = Clock::now();
    bool failing = false;
    Clock::time_point failingSince = nextPoll;
    // Kept between polls, so that turns without a poll judge the folders against the last known
    // queue.
    std::vector<QueueEntry> entries;
    bool summaryEnded = false; // and every task: nothing more will change
    auto secondsSince = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };

    auto end = [&](size_t task, bool finished, const std::string &problem) {
        const PlanRow &row = plan.Rows[static_cast<size_t>(rows[task])];
        ended[task] = 1;
        RunOutcome outcome;
        outcome.Finished = finished;
        outcome.Problem = problem;
        if (finished) {
            // The run's own record gives its duration, since the watcher sees an end only when it
            // next looks. An elapsed_s that is not a number counts as 0.
            if (const std::optional<std::string> record = ReadTextFile(RecordPath(options_.Dir, row))) {
                const auto values = ParseRunRecord(*record).Values;
                const auto elapsed = values.find("elapsed_s");
                if (elapsed != values.end())
                    outcome.Seconds = ParseDouble(elapsed->second).value_or(0);
            }
        }
        ledger.End(row, outcome);
    };

    for (;;) {
        // The callback is optional, and calling an empty std::function would throw.
        if (options_.StopRequested && options_.StopRequested()) {
            result.Stopped = true;
            break;
        }
        bool polled = false;
        if (Clock::now() >= nextPoll) {
            const QueueQuery query = QueryQueue({submission_.ArrayJob, submission_.SummaryJob});
            if (query.Answered) {
                polled = true;
                failing = false;
                entries = query.Entries;
                // The summary job is not an array, so its entry carries task -1. If it is missing
                // from the answer, summaryState_ keeps what an earlier poll saw.
                const QueueEntry *summary = FindQueueEntry(entries, submission_.SummaryJob, -1);
                // Right after sbatch every job is listed: one that is not
                // any more ended long enough ago to be forgotten.
                if (summary)
                    summaryState_ = summary->State;
                // A summary job cancelled on its own leaves the runs going:
                // they are followed to their end.
                const bool arrayActive = std::any_of(entries.begin(), entries.end(), [&](const QueueEntry &e) {
                    return e.JobId == submission_.ArrayJob && !IsEndedState(e.State);
                });
                // Both parts are needed: with the summary CANCELLED and one array task still
                // RUNNING this stays false and the watch goes on.
                summaryEnded = (!summary || IsEndedState(summary->State)) && !arrayActive;
            } else {
                // The time is taken at the first failure in a row only, so the limit measures one
                // unbroken outage; a single answer resets it.
                if (!failing)
                    failingSince = Clock::now();
                failing = true;
                // A controller that restarts is away for a while; one that
                // stays away ends the waiting, not the jobs.
                if (secondsSince(failingSince) > 300) {
                    error_ = query.Error.empty() ? "squeue cannot be run" : query.Error;
                    break;
                }
            }
            const double elapsed = ledger.ElapsedSeconds();
            // A fixed PollSeconds is used as given. Otherwise the pause grows with the wait: 45 s
            // elapsed gives 1.5, raised to 2 s; 150 s gives 5 s; 600 s gives 20, cut to 10 s.
            const double interval =
                options_.PollSeconds > 0 ? options_.PollSeconds : std::clamp(elapsed / 30.0, 2.0, 10.0);
            // Counted from after the call, so a slow squeue is not followed at once by another.
            nextPoll = Clock::now() + std::chrono::milliseconds(static_cast<int>(interval * 1000));
        }

        // Holds pointers to queue entries, so it is rebuilt each turn, after a poll may have
        // replaced them.
        const std::map<int, const QueueEntry *> taskEntries = TasksOf(entries, submission_.ArrayJob);
        int running = 0;
        for (size_t task = 0; task < tasks; ++task) {
            if (ended[task])
                continue;
            // A task that waits cannot have changed its folder: skip the
            // file system between polls.
            if (!polled && !summaryEnded && IsWaitingState(lastState[task]))
                continue;
            const PlanRow &row = plan.Rows[static_cast<size_t>(rows[task])];
            const auto entry = taskEntries.find(static_cast<int>(task));
            // A null entry stands for a task that squeue did not list.
            const RowFacts facts = GatherRowFacts(options_.Dir, row, submission_.ArrayJob, static_cast<int>(task),
                                                  entry == taskEntries.end() ? nullptr : entry->second, false);
            lastState[task] = facts.TaskState;
            const RowStatus status = ClassifyRow(facts);
            const bool taskEnded = !facts.TaskState.empty() && IsEndedState(facts.TaskState);
            // A finished row is accepted whatever the queue says, as squeue's last answer may be
            // older than the folder. A failed one must wait until Slurm reports an end other than
            // COMPLETED.
            if (status.State == RowState::Finished) {
                end(task, true, {});
            } else if (status.State == RowState::Failed && taskEnded && facts.TaskState != "COMPLETED") {
                end(task, false, status.Problem);
            } else if (status.State == RowState::NotRun && facts.TaskState == "CANCELLED") {
                // Cancelled with nothing run: no record is to be expected, so the row is closed
                // now and not at the end of the whole watch.
                end(task, false, status.Problem);
            } else if (summaryEnded) {
                // Everything has ended: what has no record now did not finish
                // (a completed task whose record is not visible here yet is
                // left to `status` later).
                end(task, false, status.Problem.empty() ? "it ended without its run record" : status.Problem);
            } else if (status.State == RowState::Running) {
                ++running;
            }
        }
        ledger.SetRunning(running);
        if (summaryEnded)
            break;
        ledger.Tick();
        // Short next to the poll interval, so that stop requests and newly finished runs are
        // noticed between two squeue calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::move(result);
}

} // namespace study
