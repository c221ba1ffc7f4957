/*
 * Guards a sweep's folder and settles which runs it holds. ClaimSweepFolder makes sure that no
 * Slurm jobs of the sweep are active and takes the SweepLock; PrepareSweep takes no lock itself,
 * and either writes a new plan or holds the existing one against the plan the settings give now.
 * Its list of unfinished rows is worked out from the run folders on each call, which is what lets
 * an interrupted sweep go on.
 */
#include "study/sweep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "io/run_contract.h"
#include "study/executor.h"
#include "study/run_set.h"
#include "study/slurm_jobs.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace study {
namespace {

// One run, planned alike: the same row and the engine's arguments in any
// order. A plan written by an earlier kelmara-study lists the seed after -p
// and -t, and may quote a name differently; it goes on as it is.
bool SameRun(const PlanRow &a, const PlanRow &b)
{
    // The row's own fields must match as they stand; only the order of the arguments is free.
    if (a.Index != b.Index || a.K != b.K || a.Replicate != b.Replicate || a.Seed != b.Seed || a.Folder != b.Folder)
        return false;
    std::vector<std::string> x = a.Command, y = b.Command;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

}  // namespace

SweepLock::SweepLock(const std::string &dir, bool exclusive)
{
    // A flock lock belongs to the open file and is shared by inherited descriptors. With O_CLOEXEC
    // a program started from here does not keep the folder locked after this process has let go.
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + dir + ": " + std::strerror(errno);
        return;
    }
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for the other
    // sweep to end, which could take very long.
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? "another kelmara-study is running the sweep in " + dir
                                      : "cannot lock " + dir + ": " + std::strerror(errno);
        close(fd_);
        // Held() goes by fd_, so it has to be reset here; it also keeps the destructor from
        // closing the number a second time.
        fd_ = -1;
    }
}

SweepLock::~SweepLock()
{
    // Closing the descriptor releases the lock; there is no separate unlock.
    if (fd_ >= 0)
        close(fd_);
}

bool ClaimSweepFolder(const std::string &dir, std::optional<SweepLock> &lock, std::string *note, std::string *error)
{
    // The result is not looked at here: a folder that could not be made shows when SweepLock fails
    // to open it.
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The running tasks of a submitted sweep hold the folder's lock too, so
    // the jobs are asked about first, for the message that explains.
    const ActiveJobs active = FindActiveJobs(dir);
    // No answer from Slurm is not taken for "no jobs": the claim is refused.
    if (!active.Known) {
        *error = active.Error;
        return false;
    }
    *note = active.Note;
    auto refuseActive = [&](const ActiveJobs &jobs) {
        *error = "the sweep in " + dir + " has Slurm jobs queued or running (" + JoinJobIds(jobs.Ids) +
                 "): follow them with `kelmara-study status " + dir + "`, or cancel them with `kelmara-study cancel " +
                 dir + "` first";
        return false;
    };
    if (!active.Ids.empty())
        return refuseActive(active);
    lock.emplace(dir, true);
    if (!lock->Held()) {
        *error = lock->Error();
        // On refusal the caller's optional is left empty, so a lock that has a value is one that
        // is held.
        lock.reset();
        return false;
    }
    // Submitted between the question and the lock: asked again under it.
    if (const ActiveJobs again = FindActiveJobs(dir); !again.Ids.empty()) {
        // Let go before refusing, so that the jobs' own tasks, which need the folder's lock, are
        // not kept out.
        lock.reset();
        return refuseActive(again);
    }
    return true;
}

std::optional<Plan> ReadPlan(const std::string &dir, std::string *error)
{
    const std::string path = (fs::path(dir) / "plan.tsv").string();
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string problem;
    std::optional<Plan> plan = ParsePlan(*text, &problem);
    if (!plan)
        *error = path + " is not a plan: " + problem;
    return plan;
}

// Goes through three cases: a folder with a plan must agree with the settings, a folder with other
// contents is refused, and a missing or empty one, such as ClaimSweepFolder has just made, gets a
// new plan. An empty Error means the sweep can go on, even when Unfinished is empty because every
// row has its record.
PreparedSweep PrepareSweep(SweepSettings settings, bool seedGiven)
{
    PreparedSweep sweep;
    const fs::path dir(settings.OutDir);
    const fs::path planPath = dir / "plan.tsv";
    std::error_code ec;
    const bool exists = fs::exists(planPath, ec);
    std::optional<Plan> existing;
    if (exists) {
        existing = ReadPlan(settings.OutDir, &sweep.Error);
        if (!existing)
            return sweep;
        // Must be set before MakePlan below, or the new plan would carry other seeds and be
        // refused as a different command. Row 0's seed serves as the base seed.
        if (!seedGiven)
            settings.BaseSeed = existing->Rows.front().Seed;
    } else if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
        sweep.Error = settings.OutDir + " is not empty and holds no plan.tsv: give a new or empty folder for a sweep";
        return sweep;
    }

    sweep.Error = CheckSweepSettings(settings);
    if (!sweep.Error.empty())
        return sweep;
    sweep.SweepPlan = MakePlan(settings);

    if (existing) {
        // The sizes are compared first because std::equal is given no end for the second list and
        // would read past it if that were shorter.
        const bool same =
            existing->Rows.size() == sweep.SweepPlan.Rows.size() &&
            std::equal(existing->Rows.begin(), existing->Rows.end(), sweep.SweepPlan.Rows.begin(), SameRun);
        if (!same) {
            std::string difference;
            const size_t common = std::min(existing->Rows.size(), sweep.SweepPlan.Rows.size());
            // Stops at the first row that differs, to keep the message short. If a plan of 6 runs
            // meets one of 8 and the first 6 are alike, no row differs and the counts are told
            // instead.
            for (size_t i = 0; i < common && difference.empty(); ++i)
                if (!SameRun(existing->Rows[i], sweep.SweepPlan.Rows[i]))
                    difference = "run " + std::to_string(i) + " was planned as\n  " +
                                 ShellCommandLine(existing->Rows[i].Command) + "\nand would now be\n  " +
                                 ShellCommandLine(sweep.SweepPlan.Rows[i].Command);
            if (difference.empty())
                difference = "the plan has " + std::to_string(existing->Rows.size()) + " runs, this command plans " +
                             std::to_string(sweep.SweepPlan.Rows.size());
            sweep.Error = settings.OutDir + " holds a sweep made by a different command (" + difference +
                          ").\nRun the same command to go on with it, or give another --out folder.";
            return sweep;
        }
        // What the folder's plan says is what runs.
        sweep.SweepPlan = std::move(*existing);
        sweep.Reused = true;
    } else {
        fs::create_directories(dir, ec);
        if (ec) {
            sweep.Error = "cannot make " + settings.OutDir + ": " + ec.message();
            return sweep;
        }
        if (!WriteFileAtomically(planPath.string(), FormatPlan(sweep.SweepPlan), &sweep.Error))
            return sweep;
    }

    // Holds the rows' Index values, to be matched with PlanRow::Index.
    for (const PlanRow &row : sweep.SweepPlan.Rows)
        if (!IsRowFinished(settings.OutDir, row))
            sweep.Unfinished.push_back(row.Index);
    return sweep;
}

} // namespace study
