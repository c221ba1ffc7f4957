#include "study/sweep.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "study/executor.h"
#include "study/run_set.h"
#include "study/text_util.h"

namespace fs = std::filesystem;

namespace study {

SweepLock::SweepLock(const std::string &dir, bool exclusive)
{
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + dir + ": " + std::strerror(errno);
        return;
    }
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? "another kelmara-study is running the sweep in " + dir
                                      : "cannot lock " + dir + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
    }
}

SweepLock::~SweepLock()
{
    if (fd_ >= 0)
        close(fd_);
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
        const std::string planned = FormatPlan(sweep.SweepPlan);
        if (planned != FormatPlan(*existing)) {
            std::string difference;
            const size_t common = std::min(existing->Rows.size(), sweep.SweepPlan.Rows.size());
            for (size_t i = 0; i < common && difference.empty(); ++i)
                if (existing->Rows[i].Command != sweep.SweepPlan.Rows[i].Command)
                    difference = "run " + std::to_string(i) + " was planned as\n  " +
                                 JoinCommand(existing->Rows[i].Command) + "\nand would now be\n  " +
                                 JoinCommand(sweep.SweepPlan.Rows[i].Command);
            if (difference.empty())
                difference = "the plan has " + std::to_string(existing->Rows.size()) + " runs, this command plans " +
                             std::to_string(sweep.SweepPlan.Rows.size());
            sweep.Error = settings.OutDir + " holds a sweep made by a different command (" + difference +
                          ").\nRun the same command to go on with it, or give another --out folder.";
            return sweep;
        }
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

    for (const PlanRow &row : sweep.SweepPlan.Rows)
        if (!IsRowFinished(settings.OutDir, row))
            sweep.Unfinished.push_back(row.Index);
    return sweep;
}

} // namespace study
