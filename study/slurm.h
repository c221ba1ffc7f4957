#pragma once
// Sweeps on a Slurm cluster. kelmara-study keeps no scheduler of its own:
// Slurm schedules, kelmara-study writes and submits. The unfinished rows of a
// sweep's plan go to Slurm as one job array whose task i runs
// `kelmara-study run-one DIR <row>` for the i-th of them; a second job,
// dependent on the array, writes the summary. The job ids are recorded in
// DIR/slurm/jobs.tsv. How the sweep stands is learnt from squeue and from the
// run folders, where a finished run's record is its last file: there is no
// accounting to ask (sacct needs a database many clusters do not run).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "study/executor.h"
#include "study/plan.h"

namespace study {

// DIR/slurm: the batch scripts, the task lists, the job records and the
// jobs' output (log/).
std::string SlurmFolder(const std::string &dir);

// One line of DIR/slurm/jobs.tsv.
struct SlurmJobRecord {
    int Submission = 0;     // 1 for the sweep's first submission, then 2, ...
    std::string JobId;
    std::string Kind;       // "array" or "summary"
    int Runs = 0;           // the array's tasks; 0 for the summary job
    std::string TasksFile;  // the array's task list, relative to DIR; empty for the summary job
    std::string Submitted;  // UTC, 2024-03-01T11:00:00Z
};

// Tab-separated with a header row: submission, job, kind, runs, tasks,
// submitted.
std::string FormatJobRecords(const std::vector<SlurmJobRecord> &records);
std::optional<std::vector<SlurmJobRecord>> ParseJobRecords(const std::string &text, std::string *error);

// One submission of a sweep: its array, its summary job and the plan rows
// of its tasks (task i runs Rows[i]).
struct SlurmSubmission {
    int Number = 0;
    std::string ArrayJob;
    std::string SummaryJob;
    std::vector<int> Rows;
    std::string Submitted;
};

// The submissions recorded in DIR, oldest first, each with its task list
// read back; an empty list when the sweep never went to Slurm.
std::optional<std::vector<SlurmSubmission>> ReadSubmissions(const std::string &dir, std::string *error);

// A task list: one plan row a line, array task i on line i + 1.
std::string FormatTaskList(const std::vector<int> &rows);
std::optional<std::vector<int>> ParseTaskList(const std::string &text);

// squeue's view of a job or of one task of an array.
struct QueueEntry {
    std::string JobId;  // for an array's task: the array's job id
    int Task = -1;      // the array task; -1 for a job that is not an array
    std::string State;  // PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, TIMEOUT, ...
    std::string Reason; // why it waits: Dependency, JobArrayTaskLimit, Resources, ...
};

// The format QueryQueue asks squeue for, one job or task a line.
extern const char *const kQueueFormat;
std::vector<QueueEntry> ParseQueue(const std::string &text);

// A state after which the job does nothing more (COMPLETED, FAILED, ...).
bool IsEndedState(const std::string &state);
// Queued and not started: PENDING, or requeued and waiting again.
bool IsWaitingState(const std::string &state);

struct QueueQuery {
    bool Answered = false;     // squeue ran and answered
    bool SlurmMissing = false; // squeue is not on PATH
    std::vector<QueueEntry> Entries;
    std::string Error;
};

// Asks squeue about the jobs (every task of an array, and jobs that ended a
// short while ago with their final state). Jobs Slurm has forgotten (some
// minutes after their end) are simply not listed.
QueueQuery QueryQueue(const std::vector<std::string> &jobIds);

// The entry of an array's task (task >= 0) or of a job (task -1); null when
// squeue does not list it.
const QueueEntry *FindQueueEntry(const std::vector<QueueEntry> &entries, const std::string &jobId, int task);

// The recorded jobs of a sweep that are still queued or running.
struct ActiveJobs {
    bool Known = false;           // false: Slurm could not be asked (Error says why)
    std::vector<std::string> Ids; // summary jobs first: cancelling in this order never lets one start
    std::string Note;             // said when the answer is an assumption (no squeue here)
    std::string Error;
};
ActiveJobs FindActiveJobs(const std::string &dir);

// Where the output of array task `task` of job `job` goes by default.
std::string TaskLogPath(const std::string &dir, const std::string &job, int task);
std::string SummaryLogPath(const std::string &dir, const std::string &job);

struct SlurmOptions {
    std::string Study;  // kelmara-study's absolute path, which the tasks run: the nodes must have it there
    std::string Dir;    // the sweep's folder, absolute: on storage the nodes share
    std::vector<std::string> SbatchArgs; // the user's sbatch options, passed through untouched
    int MaxRunning = 0; // tasks at a time at most; 0: as many as Slurm gives
    int CpusPerTask = 1; // the engine's threads; 0: not asked for
    bool Wait = false;  // watch the jobs until the summary job ends
    std::function<bool()> StopRequested; // polled while waiting: stop watching (the jobs go on)
    // Told once both jobs are submitted and recorded, before any waiting.
    std::function<void(const SlurmSubmission &)> Submitted;
    double PollSeconds = 0; // between two squeue calls; 0: 2 s, up to 10 s in long waits
};

// The batch scripts, written to DIR/slurm. The array's script takes its task
// list as its argument.
std::string ArrayScript(const SlurmOptions &options);
std::string SummaryScript(const SlurmOptions &options);

// The sbatch commands ("sbatch" first). Options that kelmara-study needs
// come after the user's, so that a user's --array or --dependency cannot
// break the chain; the defaults it merely proposes (job name, output file,
// working folder, CPUs per task) come before them, so the user's win.
std::vector<std::string> ArraySubmitCommand(const SlurmOptions &options, const std::string &taskList, int tasks);
std::vector<std::string> SummarySubmitCommand(const SlurmOptions &options, const std::string &arrayJob);

// Submits rows of a plan to Slurm and, with Wait, follows them with squeue
// and the run folders, telling the observer about every run that ends,
// until the summary job has ended or a stop is requested. Stopping leaves
// the jobs alone.
class SlurmExecutor : public Executor {
public:
    explicit SlurmExecutor(SlurmOptions options);
    ExecutionResult Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                            SweepObserver &observer) override;

    // Why nothing was submitted; empty after a submission.
    const std::string &Error() const { return error_; }
    const SlurmSubmission &Submission() const { return submission_; }
    // After waiting: the summary job's last state; empty when squeue no
    // longer knew it.
    const std::string &SummaryState() const { return summaryState_; }

private:
    bool Submit(const std::vector<int> &rows);
    ExecutionResult Watch(const Plan &plan, int alreadyDone, SweepObserver &observer);

    SlurmOptions options_;
    std::string error_;
    SlurmSubmission submission_;
    std::string summaryState_;
};

} // namespace study
