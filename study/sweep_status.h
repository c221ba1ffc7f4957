#pragma once
// How the rows of a sweep stand, from the run folders, the sweep's lock and,
// for a sweep submitted to Slurm, squeue: what `status` shows and what
// following a submission counts.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "study/plan.h"
#include "study/slurm_jobs.h"

namespace study {

// How a plan row stands, for `status` and for following a submission.
enum class RowState { Finished, Running, Waiting, Failed, NotRun };

// "finished", "running", "waiting", "failed", "not run".
const char *RowStateName(RowState state);

// What is known about one row.
struct RowFacts {
    bool Recorded = false;      // its run record is there: finished
    bool FolderExists = false;
    std::string ExitNote;       // engine.exit's text; empty when there is none
    bool Submitted = false;     // a row of the sweep's latest Slurm submission
    std::string TaskState;      // its task's state in squeue; empty when squeue does not list it
    bool TaskLogExists = false; // the task's Slurm output is there: the task started
    bool LocalSweepRunning = false; // a `run` on this machine holds the sweep
};

struct RowStatus {
    RowState State = RowState::NotRun;
    std::string Problem; // for a failed (or cancelled) row: why
};

RowStatus ClassifyRow(const RowFacts &facts);

// The facts of a row from its folder and, when it is task `task` (>= 0) of
// arrayJob, from its task's entry in the queue (null: not listed) and its
// Slurm output.
RowFacts GatherRowFacts(const std::string &dir, const PlanRow &row, const std::string &arrayJob, int task,
                        const QueueEntry *entry, bool localSweepRunning);

// The entries of an array's tasks by task number.
std::map<int, const QueueEntry *> TasksOf(const std::vector<QueueEntry> &queue, const std::string &arrayJob);

// Whether a `run` holds the sweep's folder now (a local sweep, or a
// submission under way). Never waits, and takes nothing from run-one
// processes, which share the folder.
bool LocalSweepRunning(const std::string &dir);

// The whole sweep as `status` shows it.
struct SweepStatus {
    Plan SweepPlan;
    std::vector<RowStatus> Rows;              // one per plan row
    std::optional<SlurmSubmission> Submission; // the latest one
    std::string SummaryJobState;              // from squeue; empty when it does not list the job
    QueueQuery Queue;                         // empty when the sweep was never submitted
    bool LocalSweepRunning = false;
    std::string Error;                        // no plan, unreadable job records
};
SweepStatus ReadSweepStatus(const std::string &dir);

// The last lines of a text file (at most the last 8 KiB of it); empty when
// it cannot be read.
std::vector<std::string> LastLines(const std::string &path, size_t lines);

} // namespace study
