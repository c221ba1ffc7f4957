#pragma once
// Starting the engine as a child process, with no shell in between, and
// learning how it ended.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace study {

// The engine beside the running program first (a matching build), then on
// PATH; empty when neither has an executable kelmara.
std::string FindEngine();

struct ChildExit {
    bool Exited = false; // ended by exit(); otherwise killed by Signal
    int Code = 0;
    int Signal = 0;
    bool Succeeded() const { return Exited && Code == 0; }
    std::string Describe() const; // "exited with code 1", "was killed by signal 15"
};

// The standard streams of a child: input from /dev/null, output and error
// onto these descriptors of the parent (error onto output when -1).
struct ChildStreams {
    int Output = -1;
    int Error = -1;
};

// Starts argv as a child with the usual signal dispositions and no blocked
// signals, whatever the caller has set up for its own stop; the program is
// argv[0] looked up on PATH when searchPath, else `program`. The child gets
// SIGTERM when this process ends, however it ends (even by SIGKILL): an
// engine then removes its lock and temporaries instead of running on for
// nobody. Returns 0, or the errno of what failed (ENOENT: no such program).
int SpawnChild(pid_t *pid, const std::string &program, bool searchPath, const ChildStreams &streams,
               const std::vector<std::string> &argv);

// Starts program with argv (argv[0] is what the child sees as its name),
// standard input from /dev/null, standard output and error both into
// logPath (created or truncated). No value and an error text when it cannot
// start.
std::optional<pid_t> StartProcess(const std::string &program, const std::vector<std::string> &argv,
                                  const std::string &logPath, std::string *error);

// How the child ended, or no value while it runs. Reaps it.
std::optional<ChildExit> PollChild(pid_t pid);

void SignalChild(pid_t pid, int signal);

} // namespace study
