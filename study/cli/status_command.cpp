/*
 * Prints how a sweep stands from one snapshot: ReadSweepStatus is called once, and the counts per
 * state, the Slurm part and the list of failed runs all come from its result. Only the summary
 * table and the logs are looked up on disk afterwards. The snapshot's Rows run parallel to the
 * plan's rows, so one index serves both. The exit code tells whether the status could be read, not
 * how the runs fared: a sweep with failed runs still returns 0.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "study/slurm_jobs.h"
#include "study/sweep_status.h"

namespace fs = std::filesystem;

namespace {

// At most this many run names after a count; the rest as "...".
constexpr size_t kNamesShown = 8;

// Lines taken from the end of a failed run's engine.log.
constexpr size_t kLogLinesShown = 5;

} // namespace

int StatusCommand(int argc, char **argv)
{
    CLI::App app{"Shows how the runs of a sweep stand: finished, running, waiting, failed or not run, from the\n"
                 "run folders and, for a sweep submitted with --executor slurm, from squeue; with the\n"
                 "engine's last messages of every failed run (kept in its folder, engine.log).",
                 "kelmara-study status"};
    std::string dir;
    app.add_option("DIR", dir, "the sweep's folder")->required();
    // CLI11 throws for --help as well as for a wrong argument; app.exit prints the fitting text
    // and gives the code to return, 0 for help.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    dir = SweepFolderPath(dir);
    // Passed to fs::exists below so that a path that cannot be examined counts as absent instead
    // of throwing; its value is not read.
    std::error_code ec;
    const study::SweepStatus status = study::ReadSweepStatus(dir);
    if (!status.Error.empty()) {
        std::cerr << "kelmara-study status: " << status.Error << "\n";
        return 1;
    }

    const std::vector<study::PlanRow> &rows = status.SweepPlan.Rows;
    std::cout << "Sweep in " << dir << ": " << rows.size() << (rows.size() == 1 ? " run\n" : " runs\n");
    // One pass over the rows for each state keeps the lines in this order, and a state without
    // runs still shows its 0.
    for (study::RowState state : {study::RowState::Finished, study::RowState::Running, study::RowState::Waiting,
                                  study::RowState::Failed, study::RowState::NotRun}) {
        std::vector<std::string> names;
        for (size_t i = 0; i < rows.size(); ++i)
            if (status.Rows[i].State == state)
                names.push_back(rows[i].Folder);
        std::string label = study::RowStateName(state);
        // Pads the name so that the counts line up; a name of more than ten characters would be
        // cut.
        label.resize(10, ' ');
        std::cout << "  " << label << names.size();
        // Finished runs are what is expected: only the others are named.
        if (state != study::RowState::Finished && !names.empty()) {
            std::cout << "  ";
            // Of 11 names the first 8 are printed and "..." follows; exactly 8 are printed without
            // it.
            for (size_t i = 0; i < names.size() && i < kNamesShown; ++i)
                std::cout << (i > 0 ? " " : "") << names[i];
            if (names.size() > kNamesShown)
                std::cout << " ...";
        }
        std::cout << "\n";
    }

    if (status.LocalSweepRunning)
        std::cout << "A kelmara-study run holds the sweep now (running it here, or submitting it).\n";
    if (status.Submission) {
        const study::SlurmSubmission &s = *status.Submission;
        std::cout << "Slurm: submission " << s.Number << " of " << s.Submitted << ": array job " << s.ArrayJob
                  << " (" << s.Rows.size() << (s.Rows.size() == 1 ? " run" : " runs") << "), summary job "
                  << s.SummaryJob;
        // Answered is tested first, because an empty SummaryJobState means that the job has left
        // the queue only when squeue replied. Each branch also ends the line left open above.
        if (!status.Queue.Answered)
            std::cout << "\n  squeue could not be asked (" << status.Queue.Error
                      << "): runs of the submission that run or wait show as not run\n";
        else if (status.SummaryJobState.empty())
            std::cout << ": ended (Slurm no longer lists it)\n";
        else
            std::cout << ": " << status.SummaryJobState << "\n";
    }
    const std::string table = dir + "/summary.tsv";
    std::cout << "Summary table: " << (fs::exists(table, ec) ? table : "not written yet") << "\n";

    bool header = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (status.Rows[i].State != study::RowState::Failed)
            continue;
        if (!header)
            std::cout << "\nFailed runs:\n";
        header = true;
        const study::PlanRow &row = rows[i];
        std::cout << row.Folder << " (row " << row.Index << ", K = " << row.K << ", seed " << row.Seed
                  << "): " << status.Rows[i].Problem << "\n";
        const std::string engineLog = dir + "/" + row.Folder + "/engine.log";
        const std::vector<std::string> lines = study::LastLines(engineLog, kLogLinesShown);
        if (!lines.empty()) {
            std::cout << "  " << engineLog << ":\n";
            for (const std::string &line : lines)
                std::cout << "    " << line << "\n";
        }
        if (status.Submission) {
            // A task's number is the position of the row's Index within the submission, not within
            // the plan: if rows 3, 7 and 9 were submitted, row 7 is task 1. A row outside this
            // submission stays at -1 and shows no task output.
            int task = -1;
            for (size_t t = 0; t < status.Submission->Rows.size(); ++t)
                if (status.Submission->Rows[t] == row.Index)
                    task = static_cast<int>(t);
            const std::string taskLog = study::TaskLogPath(dir, status.Submission->ArrayJob, task);
            if (task >= 0 && fs::exists(taskLog, ec))
                std::cout << "  its Slurm task's output: " << taskLog << "\n";
        }
    }
    return 0;
}
