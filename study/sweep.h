#pragma once
// Setting up a sweep's folder: the plan is written once, before any run, and
// a later `run` with the same folder must plan exactly the same runs.

#include <optional>
#include <string>
#include <vector>

#include "study/plan.h"

namespace study {

struct PreparedSweep {
    Plan SweepPlan;
    bool Reused = false;        // the folder already held this plan
    std::vector<int> Unfinished; // rows without their run record
    std::string Error;          // set when the sweep cannot go on
};

// Writes DIR/plan.tsv for the settings, or, when the folder holds a plan
// already, checks that the settings plan the same runs (without a seed given,
// the existing plan's base seed is taken). A folder that is not empty and
// holds no plan is refused: its contents are not a sweep's.
PreparedSweep PrepareSweep(SweepSettings settings, bool seedGiven);

// Holds a lock on a sweep's folder for as long as it lives, so that two
// processes never run the same sweep's rows at once (each would remove the
// other's unfinished folders). `run` takes it exclusively; `run-one` shares
// it with other run-one processes of the same folder. Error says why it was
// not taken.
class SweepLock {
public:
    SweepLock(const std::string &dir, bool exclusive);
    ~SweepLock();
    SweepLock(const SweepLock &) = delete;
    SweepLock &operator=(const SweepLock &) = delete;
    bool Held() const { return fd_ >= 0; }
    const std::string &Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// Claims a sweep's folder for running its rows here: makes it when missing,
// refuses it while Slurm jobs of the sweep are queued or running (a sweep
// submitted to Slurm is not run here as well, nor submitted twice: the tasks
// of both would remove each other's unfinished folders), and takes its lock
// exclusively. False with error saying why; note, when not empty, is to be
// told either way (the answer about Slurm was an assumption).
bool ClaimSweepFolder(const std::string &dir, std::optional<SweepLock> &lock, std::string *note, std::string *error);

// Reads DIR/plan.tsv.
std::optional<Plan> ReadPlan(const std::string &dir, std::string *error);

} // namespace study
