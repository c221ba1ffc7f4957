#pragma once
// Sweeps on a Slurm cluster. kelmara-study keeps no scheduler of its own:
// Slurm schedules, kelmara-study writes and submits. The unfinished rows of a
// sweep's plan go to Slurm as one job array whose task i runs
// `kelmara-study run-one DIR <row>` for the i-th of them; a second job,
// dependent on the array, writes the summary. The job ids are recorded in
// DIR/slurm/jobs.tsv (study/slurm_jobs.h).

#include <functional>
#include <string>
#include <vector>

#include "study/executor.h"
#include "study/plan.h"
#include "study/slurm_jobs.h"

namespace study {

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
