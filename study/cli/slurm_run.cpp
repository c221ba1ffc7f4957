/*
 * Hands a prepared sweep's unfinished runs to Slurm and turns the outcome into an exit code. With
 * nothing left to run it writes summary.tsv itself. Otherwise it fills the options of a
 * SlurmExecutor, whose Submitted callback drops the sweep lock and prints the job ids, and then
 * checks in order the executor's error, a stop by signal, the failed runs and the summary job's
 * state. Nothing in this function cancels jobs that were submitted.
 */
#include "slurm_run.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "io/run_contract.h"
#include "stop_signals.h"
#include "study/progress.h"
#include "study/run_set.h"
#include "study/slurm_executor.h"
#include "study/study_summary.h"
#include "study/sweep_status.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace {

// Returns 1, so that a caller can write return Fail(...). The newline is added only where the
// message lacks one, and the empty message is tested first because back() is undefined on it.
int Fail(const std::string &message)
{
    std::cerr << "kelmara-study run: " << message << (message.empty() || message.back() != '\n' ? "\n" : "");
    return 1;
}

// How to follow and cancel the jobs, as commands to copy.
void PrintFollowUp(std::ostream &out, const std::string &dir, const study::SlurmSubmission &s)
{
    const std::string quoted = ShellQuoted(dir);
    out << "Follow them: kelmara-study status " << quoted << "   (or: squeue -j " << s.ArrayJob << ","
        << s.SummaryJob << ")\n"
        << "Cancel them: kelmara-study cancel " << quoted << "\n";
}

} // namespace

int RunSweepOnSlurm(const SlurmRunRequest &request, const study::PreparedSweep &sweep,
                    std::optional<study::SweepLock> &lock)
{
    const std::string &dir = request.Dir;
    // Split before anything is submitted, so an unclosed quote, which comes back as no value, ends
    // the command early.
    const std::optional<std::vector<std::string>> sbatchArgs = ShellWords(request.SbatchArgs);
    if (!sbatchArgs)
        return Fail("--sbatch-args has a quote that is not closed: " + request.SbatchArgs);
    std::error_code ec;
    // The link names the running binary whatever PATH or the working directory say, so the jobs
    // start this same program.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Fail("cannot find the path of kelmara-study itself, which the jobs run: " + ec.message());
    // With 20 rows in the plan and 5 unfinished, 15 count as already done.
    const int total = static_cast<int>(sweep.SweepPlan.Rows.size());
    const int alreadyDone = total - static_cast<int>(sweep.Unfinished.size());

    if (sweep.Unfinished.empty()) {
        // Nothing for the cluster to do: the table is written here, as a
        // local sweep that had nothing left would.
        std::cerr << "All " << total << " runs are finished; nothing to submit.\n";
        // Runs left out and a failed comparison are only reported. Summary.Error alone stops the
        // table, and it is tested last so that the messages that may explain it come first.
        const study::StudyReport report = study::SummariseStudy(dir);
        const study::StudySummary &summary = report.Summary;
        if (!report.ComparisonProblem.empty())
            std::cerr << "The runs' memberships could not be compared: " << report.ComparisonProblem << "\n";
        const std::string problems = study::DescribeRunProblems(summary.Set);
        if (!problems.empty())
            std::cerr << "Runs left out of the statistics:\n" << problems;
        if (!summary.Error.empty())
            return Fail(summary.Error);
        const std::string table = dir + "/summary.tsv";
        std::string error;
        if (!study::WriteFileAtomically(table, study::FormatSummaryTable(summary.Table), &error))
            return Fail(error);
        std::cerr << "Wrote " << table << "\n";
        return 0;
    }

    study::SlurmOptions options;
    options.Study = self.string();
    options.Dir = dir;
    options.SbatchArgs = *sbatchArgs;
    options.MaxRunning = request.MaxRunning;
    // -t0 lets the engine take every core its task may use: how many that
    // is, is left to the user's sbatch options.
    options.CpusPerTask = request.Threads ? static_cast<int>(*request.Threads) : 1;
    options.Wait = request.Wait;
    // This poll is how SIGINT or SIGTERM reaches the executor. It sees a signal only if
    // InstallStopHandlers ran earlier, which nothing here does.
    options.StopRequested = [] { return StopSignal() != 0; };
    // The captures are references to locals and parameters, which hold because the executor is
    // itself local to this function. If the executor never calls this, the caller still owns the
    // lock on return.
    options.Submitted = [&](const study::SlurmSubmission &s) {
        // The tasks share the folder from now on.
        lock.reset();
        std::cout << "Submitted " << s.Rows.size() << " of " << total << " runs to Slurm: array job " << s.ArrayJob;
        if (request.MaxRunning > 0)
            std::cout << " (at most " << request.MaxRunning << " at a time)";
        std::cout << ", then summary job " << s.SummaryJob << ", which writes " << dir << "/summary.tsv.\n"
                  << "Job ids in " << study::SlurmFolder(dir) << "/jobs.tsv; the jobs' output in "
                  << study::SlurmFolder(dir) << "/log/.\n";
        PrintFollowUp(std::cout, dir, s);
        // Flushed now because with --wait Execute can go on for long, and a piped stdout would
        // keep the job ids back until the end.
        std::cout.flush();
    };
    study::SlurmExecutor executor(options);
    study::ProgressDisplay display(std::cerr, isatty(STDERR_FILENO) == 1);
    const study::ExecutionResult result = executor.Execute(sweep.SweepPlan, sweep.Unfinished, alreadyDone, display);
    display.Finish();
    const study::SlurmSubmission &submission = executor.Submission();
    if (!executor.Error().empty()) {
        // The summary job's id tells two errors apart: without one the submission did not go
        // through, with one the jobs exist and only the following broke off.
        if (submission.SummaryJob.empty())
            return Fail(executor.Error());
        std::cerr << "kelmara-study run: stopped following the jobs: " << executor.Error()
                  << ". They go on in Slurm.\n";
        PrintFollowUp(std::cerr, dir, submission);
        return 1;
    }
    // Without --wait the submission itself is the success; how the runs end is not known yet.
    if (!request.Wait)
        return 0;
    if (result.Stopped) {
        std::cerr << "Stopped following the jobs (signal " << StopSignal() << "). They go on in Slurm: array job "
                  << submission.ArrayJob << ", summary job " << submission.SummaryJob << ".\n";
        PrintFollowUp(std::cerr, dir, submission);
        // The shell's convention for an end by signal: SIGINT (2) gives 130, SIGTERM (15) gives
        // 143.
        return 128 + StopSignal();
    }

    // Failed runs do not end the function here, since the summary job may still have written a
    // table from the others. They only turn the exit code to 1 further down.
    const int failed = result.Failed();
    if (failed > 0)
        std::cerr << failed << " of the " << submission.Rows.size()
                  << " submitted runs did not finish: `kelmara-study status " << ShellQuoted(dir)
                  << "` shows why, and the same `run` command submits them again.\n";
    const std::string &state = executor.SummaryState();
    const std::string log = study::SummaryLogPath(dir, submission.SummaryJob);
    if (state == "COMPLETED") {
        std::cerr << "Wrote " << dir << "/summary.tsv (summary job " << submission.SummaryJob << ")\n";
        return failed > 0 ? 1 : 0;
    }
    std::cerr << "The summary job " << submission.SummaryJob << " ended "
              << (state.empty() ? "(Slurm no longer knows how)" : state) << "; its output, " << log << ":\n";
    for (const std::string &line : study::LastLines(log, 10))
        std::cerr << "  " << line << "\n";
    return 1;
}
