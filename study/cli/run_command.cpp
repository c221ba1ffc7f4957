/*
 * Plans a sweep of engine runs over a range of K and carries it out, on this machine or through
 * Slurm. The options are checked and gathered into SweepSettings before the folder is claimed;
 * then the plan is prepared, and only its unfinished rows are carried out, which is how a repeated
 * command goes on after a stop. The local path runs the executor and then writes the summary from
 * what is in the folder. The Slurm path hands the request, the plan and the folder's lock to
 * RunSweepOnSlurm and returns its result.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "commands.h"
#include "io/run_contract.h"
#include "io/shown_text.h"
#include "slurm_run.h"
#include "stop_signals.h"
#include "study/engine_process.h"
#include "study/executor.h"
#include "study/plan.h"
#include "study/progress.h"
#include "study/run_set.h"
#include "study/slurm_executor.h"
#include "study/study_summary.h"
#include "study/sweep.h"
#include "study/text_numbers.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace {

// "3" or "2-6".
bool ParseKRange(const std::string &text, int &from, int &to)
{
    // The search starts at the second character, so a leading minus stays with the number: "-3" is
    // refused instead of being split at its sign. "2-6" splits at 1 into 2 and 6; "3" has no dash,
    // and b is a copy of a.
    const size_t dash = text.find('-', 1);
    const std::optional<int64_t> a = study::ParseInteger(text.substr(0, dash));
    const std::optional<int64_t> b = dash == std::string::npos ? a : study::ParseInteger(text.substr(dash + 1));
    // The upper limit also keeps both values within int for the casts below. On failure from and
    // to are left untouched.
    if (!a || !b || *a < 1 || *b < *a || *b > 1000000)
        return false;
    from = static_cast<int>(*a);
    to = static_cast<int>(*b);
    return true;
}

// A value given on the command line as a message shows it: at most 40
// characters (a range of 309 digits is not worth reading back), every byte
// outside printable ASCII as \xHH.
std::string ShownArgument(const std::string &value)
{
    // The cut is made before the escaping, so 40 counts bytes of the value, and the shown text can
    // be longer. A value of 40 bytes is shown whole, one of 41 loses its last byte and gets the
    // dots.
    constexpr size_t kShown = 40;
    return value.size() > kShown ? ShownText(value.substr(0, kShown)) + "..." : ShownText(value);
}

// The 1 it returns is the command's exit code; a newline is added only when the message does not
// end in one.
int Fail(const std::string &message)
{
    std::cerr << "kelmara-study run: " << message << (message.empty() || message.back() != '\n' ? "\n" : "");
    return 1;
}

} // namespace

int RunSweepCommand(int argc, char **argv)
{
    CLI::App app{"Runs the engine for every K from..to, R runs each, P at a time, each run with its own seed,\n"
                 "into DIR/K<k>_R<r>/; writes DIR/plan.tsv first and DIR/summary.tsv at the end.\n"
                 "Run it again with the same DIR to go on after a stop: finished runs are kept.\n"
                 "With --executor slurm the unfinished runs are submitted to Slurm as a job array instead,\n"
                 "followed by a job that writes the summary (the data file and DIR must be on storage the\n"
                 "nodes share).",
                 "kelmara-study run"};
    std::string data, kRange, dir, pseudoCount, executorName = "local", sbatchArgs;
    int64_t N = 0, A = 0, L = 0, rows = 0, columns = 0, iterations = 1000, threads = 0, starts = 0, seed = 0;
    int runs = 5, parallel = study::UsableCores(), maxRunning = 0;
    bool wait = false;
    app.add_option("DATA", data, "the data file (Structure layout)")->required();
    app.add_option("-N", N, "number of individuals")->required();
    app.add_option("-A", A, "ploidy")->required();
    app.add_option("-L", L, "number of loci")->required();
    app.add_option("-r", rows, "extra rows in the data file")->capture_default_str();
    app.add_option("-c", columns, "extra columns in the data file")->capture_default_str();
    app.add_option("-K", kRange, "numbers of clusters: K or from-to")->required();
    app.add_option("--runs", runs, "runs at each K")->capture_default_str();
    app.add_option("-I", iterations, "EM iterations of each run")->capture_default_str();
    // The Option pointers are kept because a value alone cannot tell "not given" from a default
    // typed out; count() can.
    CLI::Option *pOption = app.add_option("-p", pseudoCount, "the engine's pseudo-count (default: the engine's)");
    CLI::Option *tOption = app.add_option("-t", threads, "the engine's threads per run (default: the engine's)");
    CLI::Option *startsOption = app.add_option(
        "--starts", starts, "every run searches this many starts, drawn from its own seed (the engine's --starts)");
    int64_t folds = 0;
    CLI::Option *cvOption =
        app.add_option("--cv", folds, "every run's cross-validation error from this many folds, 2 to 100");
    CLI::Option *parallelOption =
        app.add_option("--parallel", parallel, "runs at a time (default: the cores this process may use)")
            ->capture_default_str();
    CLI::Option *seedOption =
        app.add_option("--seed", seed, "base seed: run i gets seed + i (default: from the system's random device)");
    app.add_option("--out", dir, "the sweep's folder")->required();
    app.add_option("--executor", executorName, "local: engine processes on this machine; slurm: a Slurm job array")
        ->check(CLI::IsMember({"local", "slurm"}))
        ->capture_default_str();
    CLI::Option *sbatchOption = app.add_option(
        "--sbatch-args", sbatchArgs,
        "slurm: options for sbatch, split as a shell splits words (quotes), without expanding anything");
    CLI::Option *maxRunningOption =
        app.add_option("--max-running", maxRunning, "slurm: runs at a time at most (default: as Slurm schedules)");
    CLI::Option *waitOption =
        app.add_flag("--wait", wait, "slurm: follow the jobs with a progress bar until the summary is written");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    (void)pOption;

    study::SweepSettings settings;
    std::error_code ec;
    // Stored as an absolute path, so that it names the same file from whatever directory it is
    // used.
    settings.DataPath = fs::absolute(data, ec).lexically_normal().string();
    // access asks whether this user may read the file, which is_regular_file does not tell. The
    // message repeats the path as it was typed.
    if (!fs::is_regular_file(settings.DataPath, ec) || access(settings.DataPath.c_str(), R_OK) != 0)
        return Fail("cannot read the data file " + data);
    settings.OutDir = SweepFolderPath(dir);
    settings.N = N;
    settings.A = A;
    settings.L = L;
    settings.ExtraRows = rows;
    settings.ExtraColumns = columns;
    if (!ParseKRange(kRange, settings.KFrom, settings.KTo))
        return Fail("-K must be a number of clusters from 1, or a range from-to with from <= to, not " +
                    ShownArgument(kRange));
    settings.Runs = runs;
    settings.Iterations = iterations;
    settings.PseudoCount = pseudoCount;
    // Threads, starts and folds are copied only when given; otherwise the settings keep their own
    // "not set" state. A typed "-t 0" is therefore passed on to the checks and not taken for a
    // missing option.
    if (tOption->count() > 0)
        settings.Threads = threads;
    if (startsOption->count() > 0)
        settings.Starts = starts;
    if (cvOption->count() > 0)
        settings.CvFolds = folds;
    const bool slurm = executorName == "slurm";
    if (parallel < 1)
        return Fail("--parallel must be at least 1");
    // parallel has a default, so only count() shows that the user asked for it. The default is
    // ignored with Slurm.
    if (slurm && parallelOption->count() > 0)
        return Fail("--parallel is for the local executor; with --executor slurm give --max-running");
    // The reverse case: the Slurm options are refused for a local sweep rather than silently
    // ignored.
    if (!slurm)
        for (const CLI::Option *option : {sbatchOption, maxRunningOption, waitOption})
            if (option->count() > 0)
                return Fail(option->get_name() + " is for --executor slurm");
    if (maxRunningOption->count() > 0 && maxRunning < 1)
        return Fail("--max-running must be at least 1");
    // Only tests that the text can be split; the words are dropped here, and the request further
    // down carries the string as typed.
    if (!ShellWords(sbatchArgs))
        return Fail("--sbatch-args has a quote that is not closed: " + ShownArgument(sbatchArgs));
    const bool seedGiven = seedOption->count() > 0;
    if (seedGiven) {
        // The range must be tested on the 64-bit value, before the cast to uint32_t could wrap a
        // large or negative seed into one that looks valid.
        if (seed < 1 || seed > kLargestSeed)
            return Fail("--seed must be a whole number from 1 to " + std::to_string(kLargestSeed) +
                        " (the engine's generator uses 31 bits of its seed)");
        settings.BaseSeed = static_cast<uint32_t>(seed);
    } else {
        settings.BaseSeed = DrawSeed();
    }

    const std::string engine = study::FindEngine();
    if (engine.empty())
        return Fail("the engine kelmara is neither beside kelmara-study nor on PATH");

    if (const std::string problem = study::CheckSweepSettings(settings); !problem.empty())
        return Fail(problem);
    // Declared at function level so that the claim on the folder lasts until the command returns,
    // through the runs and the writing of the summary.
    std::optional<study::SweepLock> lock;
    std::string note, claimError;
    const bool claimed = study::ClaimSweepFolder(settings.OutDir, lock, &note, &claimError);
    // The note is printed before the result is looked at, so it is seen whether or not the folder
    // could be claimed.
    if (!note.empty())
        std::cerr << "Note: " << note << ".\n";
    if (!claimed)
        return Fail(claimError);

    InstallStopHandlers();
    const study::PreparedSweep sweep = study::PrepareSweep(settings, seedGiven);
    if (!sweep.Error.empty())
        return Fail(sweep.Error);
    // For K 2-6 with 5 runs each, total is 25; with 7 rows unfinished, alreadyDone is 18.
    const int total = static_cast<int>(sweep.SweepPlan.Rows.size());
    const int alreadyDone = total - static_cast<int>(sweep.Unfinished.size());
    if (sweep.Reused)
        std::cerr << "Going on with the sweep in " << settings.OutDir << ": " << alreadyDone << " of " << total
                  << " runs finished before.\n";
    else
        std::cerr << "Planned " << total << " runs in " << settings.OutDir << "/plan.tsv (base seed "
                  << sweep.SweepPlan.Rows.front().Seed << ").\n";

    // Returns from inside the branch: the summary written at the end of this function belongs to
    // the local path alone.
    if (slurm) {
        SlurmRunRequest request;
        request.Dir = settings.OutDir;
        request.SbatchArgs = sbatchArgs;
        request.MaxRunning = maxRunning;
        request.Threads = settings.Threads;
        request.Wait = wait;
        return RunSweepOnSlurm(request, sweep, lock);
    }
    // A sweep with nothing left to do still passes through the executor, with Parallel at 1, and
    // on to the summary. Repeating the command on a finished sweep thus writes summary.tsv anew.
    study::LocalExecutorOptions options;
    options.Engine = engine;
    options.Dir = settings.OutDir;
    // Never more engines at once than runs to do; more than the cores this
    // process may use is allowed, but they share the cores, and a note says
    // so.
    options.Parallel = std::max(1, std::min(parallel, static_cast<int>(sweep.Unfinished.size())));
    if (const int cores = study::UsableCores(); options.Parallel > cores)
        std::cerr << "Note: " << options.Parallel << " runs at a time on the " << cores
                  << " cores this process may use: the runs share them and each takes longer.\n";
    // Asked by the executor while it works; the lambda captures nothing because the signal's
    // number is kept behind StopSignal().
    options.StopRequested = [] { return StopSignal() != 0; };
    study::LocalExecutor executor(options);
    study::ProgressDisplay display(std::cerr, isatty(STDERR_FILENO) == 1);
    const study::ExecutionResult result = executor.Execute(sweep.SweepPlan, sweep.Unfinished, alreadyDone, display);
    // Closes the progress display before any further message goes to the same stderr.
    display.Finish();

    // A signal that comes when the last run is already done does not count, and the summary is
    // still written. With 18 of 25 finished before and 4 more now, 22 is below 25, so the command
    // reports the stop and returns 128 plus the signal's number, 130 for SIGINT.
    if (StopSignal() != 0 && (result.Stopped || alreadyDone + result.Finished() < total)) {
        const int done = alreadyDone + result.Finished();
        std::cerr << "Stopped by signal " << StopSignal() << ": " << done << " of " << total
                  << " runs finished and kept; the unfinished ones were removed.\n"
                  << "Run the same command again to go on.\n";
        return 128 + StopSignal();
    }

    // Built from the folder and not from result, so runs finished by earlier calls are part of the
    // table.
    const study::StudyReport report = study::SummariseStudy(settings.OutDir);
    const study::StudySummary &summary = report.Summary;
    // Memberships that cannot be compared, and runs left out, are only reported; the table is
    // still written unless summary.Error is set.
    if (!report.ComparisonProblem.empty())
        std::cerr << "The runs' memberships could not be compared: " << report.ComparisonProblem << "\n";
    const std::string problems = study::DescribeRunProblems(summary.Set);
    if (!problems.empty())
        std::cerr << "Runs left out of the statistics:\n" << problems;
    if (!summary.Error.empty())
        return Fail(summary.Error);
    const std::string table = settings.OutDir + "/summary.tsv";
    std::string error;
    if (!study::WriteFileAtomically(table, study::FormatSummaryTable(summary.Table), &error))
        return Fail(error);
    std::cerr << "Wrote " << table << "\n";
    // Failed runs make the exit code 1 even though the summary has been written, so a script can
    // notice them.
    return result.Failed() > 0 ? 1 : 0;
}
