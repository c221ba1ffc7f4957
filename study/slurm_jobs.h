#pragma once
// The jobs of a sweep on a Slurm cluster: the records of its submissions
// (DIR/slurm/jobs.tsv) and their task lists, and what squeue says of them.
// How the sweep stands is learnt from squeue and from the run folders, where
// a finished run's record is its last file: there is no accounting to ask
// (sacct needs a database many clusters do not run). Submitting is the
// executor's (study/slurm_executor.h).

#include <optional>
#include <string>
#include <vector>

namespace study {

// DIR/slurm: the batch scripts, the task lists, the job records and the
// jobs' output (log/).
std::string SlurmFolder(const std::string &dir);

// DIR/slurm/jobs.tsv, the job records.
std::string JobRecordsPath(const std::string &dir);

// The job id sbatch --parsable printed ("<id>" or "<id>;<cluster>").
std::optional<std::string> ParseJobId(const std::string &out);

// "job 12" or "jobs 12, 13", for messages.
std::string JoinJobIds(const std::vector<std::string> &ids);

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

} // namespace study
