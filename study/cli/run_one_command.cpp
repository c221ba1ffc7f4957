/*
 * Carries out a single row of a saved sweep plan, using the same executor as a local sweep but
 * with one engine at a time. The plan is read, then the index and the row's folder are checked,
 * and a finished row ends the command with success. Only after that are the engine looked up, the
 * sweep's lock taken and the row executed.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "stop_signals.h"
#include "study/engine_process.h"
#include "study/executor.h"
#include "study/progress.h"
#include "study/sweep.h"

namespace fs = std::filesystem;

int RunOneCommand(int argc, char **argv)
{
    CLI::App app{"Runs row INDEX (from 0) of DIR/plan.tsv into its folder, exactly as `run` does: the folder\n"
                 "is made afresh, the engine's output goes to engine.log, and its run record marks it\n"
                 "finished. A finished row is left alone.",
                 "kelmara-study run-one"};
    std::string dir;
    int index = -1;
    app.add_option("DIR", dir, "the sweep's folder")->required();
    app.add_option("INDEX", index, "the plan's row, from 0")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }

    auto fail = [](const std::string &message) {
        std::cerr << "kelmara-study run-one: " << message << '\n';
        return 1;
    };
    std::string error;
    const std::optional<study::Plan> plan = study::ReadPlan(dir, &error);
    if (!plan)
        return fail(error);
    if (index < 0 || index >= static_cast<int>(plan->Rows.size()))
        return fail("INDEX must be from 0 to " + std::to_string(plan->Rows.size() - 1));
    // A reference into plan, which is const and lives until the command returns; the index was
    // checked just above.
    const study::PlanRow &row = plan->Rows[static_cast<size_t>(index)];

    // The engine writes where the plan says; that must be this folder's run
    // folder, or the record would never appear here.
    std::error_code ec;
    // weakly_canonical resolves symbolic links in the part of a path that exists and accepts a
    // rest that does not. A run folder not made yet can thus be compared, and a sweep reached
    // through a link still matches its plan.
    const fs::path expected = fs::weakly_canonical(fs::absolute(dir, ec) / row.Folder, ec);
    const fs::path planned = fs::weakly_canonical(row.OutputFolder, ec);
    if (expected != planned)
        return fail("row " + std::to_string(index) + " writes to " + row.OutputFolder + ", not to " +
                    expected.string() + " (was the folder moved? plan the sweep again in a new folder)");
    // Tested before the engine and the lock, so repeating a finished job succeeds even where no
    // engine is found.
    if (study::IsRowFinished(dir, row)) {
        std::cerr << row.Folder << " is finished already.\n";
        return 0;
    }
    const std::string engine = study::FindEngine();
    if (engine.empty())
        return fail("the engine kelmara is neither beside kelmara-study nor on PATH");

    // A local object, so the lock is kept until the command returns, after the executor is done.
    const study::SweepLock lock(dir, false);
    if (!lock.Held())
        return fail(lock.Error());

    InstallStopHandlers();
    study::LocalExecutorOptions options;
    options.Engine = engine;
    options.Dir = dir;
    options.Parallel = 1;
    options.StopRequested = [] { return StopSignal() != 0; };
    study::LocalExecutor executor(options);
    study::ProgressDisplay display(std::cerr, false);
    // Finished rows of the whole plan are counted, so the progress shown is that of the sweep and
    // not of this one row.
    int alreadyDone = 0;
    for (const study::PlanRow &other : plan->Rows)
        alreadyDone += study::IsRowFinished(dir, other) ? 1 : 0;
    const study::ExecutionResult result = executor.Execute(*plan, {index}, alreadyDone, display);
    // A signal matters only if the row did not finish: SIGTERM then gives 128 + 15 = 143, while a
    // run that finished despite the signal returns 0.
    if (StopSignal() != 0 && result.Finished() == 0) {
        std::cerr << row.Folder << " stopped by signal " << StopSignal() << "; its folder was removed.\n";
        return 128 + StopSignal();
    }
    return result.Finished() == 1 ? 0 : 1;
}
