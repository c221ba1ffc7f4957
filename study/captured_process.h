#pragma once
// Running a short-lived program (a batch system's client such as sbatch or
// squeue) to its end and keeping what it printed, with no shell in between.

#include <string>
#include <vector>

namespace study {

struct CapturedRun {
    bool Started = false; // false: the program could not be started (Error says why)
    int ExitCode = -1;    // 128 + the signal when it was killed
    std::string Out;
    std::string Err;
    std::string Error;
    bool Succeeded() const { return Started && ExitCode == 0; }
    // The first line of what went wrong, for a message: the program's own
    // error output, else how it ended.
    std::string Describe() const;
};

// Runs argv (argv[0] is looked up on PATH when it holds no slash) with
// standard input from /dev/null, and waits for it. A signal that interrupts
// the wait does not abandon the child: it is waited for to its end.
CapturedRun RunCapturing(const std::vector<std::string> &argv);

} // namespace study
