#pragma once
// `run --executor slurm`: the sweep's unfinished runs submitted to Slurm,
// and, with --wait, followed to the end of the summary job.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "study/sweep.h"

struct SlurmRunRequest {
    std::string Dir;           // the sweep's folder, absolute
    std::string SbatchArgs;    // as given: split here like a shell's words, nothing expanded
    int MaxRunning = 0;        // 0: no limit of ours
    std::optional<int64_t> Threads; // the engine's -t, which sets the CPUs per task
    bool Wait = false;
};

// Submits the sweep's unfinished rows and reports the jobs; lock is the
// sweep's exclusive lock, released once the jobs are recorded (their tasks
// share the folder). Returns the process's exit code.
int RunSweepOnSlurm(const SlurmRunRequest &request, const study::PreparedSweep &sweep,
                    std::optional<study::SweepLock> &lock);
