/*
 * Cancels the jobs of a sweep that are still active and then polls until they are gone. The
 * recorded submissions only show whether the folder was ever submitted; the ids given to scancel
 * come from FindActiveJobs, which is asked again on every turn of the wait. Having nothing to
 * cancel counts as success, and so does running out of waiting time, since scancel has accepted
 * the request by then.
 */
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <thread>

#include "commands.h"
#include "io/run_contract.h"
#include "slurm_run.h"
#include "study/captured_process.h"
#include "study/slurm_jobs.h"

namespace {

int Fail(const std::string &message)
{
    std::cerr << "kelmara-study cancel: " << message << "\n";
    return 1;
}

// Long enough for tasks to stop their engines and remove their folders;
// Slurm itself kills what is left after its KillWait.
constexpr double kEndWaitSeconds = 60;

} // namespace

int CancelCommand(int argc, char **argv)
{
    CLI::App app{"Cancels the Slurm jobs of a sweep submitted with `run --executor slurm` (scancel on the job\n"
                 "ids recorded in DIR/slurm/jobs.tsv that are still queued or running) and waits until they\n"
                 "have ended. Running runs are stopped and their folders removed; finished runs are kept.",
                 "kelmara-study cancel"};
    std::string dir;
    app.add_option("DIR", dir, "the sweep's folder")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    dir = SweepFolderPath(dir);
    std::string error;
    const std::optional<std::vector<study::SlurmSubmission>> submissions = study::ReadSubmissions(dir, &error);
    if (!submissions)
        return Fail(error);
    if (submissions->empty())
        return Fail(dir + " holds no Slurm jobs (no slurm/jobs.tsv): it was never submitted with --executor slurm");

    study::ActiveJobs active = study::FindActiveJobs(dir);
    if (!active.Note.empty())
        return Fail("squeue is not on PATH: the jobs can only be cancelled where Slurm's commands are");
    // An unknown state must not be taken for an empty one, or the command would report that no job
    // is left.
    if (!active.Known)
        return Fail(active.Error);
    if (active.Ids.empty()) {
        std::cout << "No job of " << dir << " is queued or running.\n";
        return 0;
    }
    // Summary jobs come first: cancelling the array first would let its
    // dependent summary job start.
    std::vector<std::string> command = {"scancel"};
    // Keeps the ids in the order in which FindActiveJobs returned them.
    command.insert(command.end(), active.Ids.begin(), active.Ids.end());
    const study::CapturedRun cancel = study::RunCapturing(command);
    if (!cancel.Succeeded())
        return Fail("scancel " + ShellCommandLine(active.Ids) + ": " + cancel.Describe());
    std::cout << "Cancelled " << study::JoinJobIds(active.Ids) << ".\n";
    // Flushed so that the line appears before the wait, even when the output goes to a pipe or a
    // file.
    std::cout.flush();

    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    for (;;) {
        active = study::FindActiveJobs(dir);
        // An empty list counts only when the query worked. A failed query does not end the command
        // here; it is tried again until the time is up.
        if (active.Known && active.Ids.empty())
            break;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > kEndWaitSeconds) {
            std::cout << "Slurm is still ending " << study::JoinJobIds(active.Ids) << "; `kelmara-study status "
                      << ShellQuoted(dir) << "` shows when they are gone.\n";
            return 0;
        }
        // Shown once, and only after two seconds, so that a quick cancellation prints no extra
        // line.
        if (waited > 2 && !told) {
            std::cout << "Waiting for the running tasks to end...\n";
            std::cout.flush();
            told = true;
        }
        // Half a second between queries keeps the load on Slurm low.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::cout << "The jobs have ended; finished runs are kept. The same `kelmara-study run` command submits the rest "
                 "again.\n";
    return 0;
}
