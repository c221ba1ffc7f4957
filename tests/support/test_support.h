#pragma once
// Helpers shared by the engine's and the study tool's tests: scratch folders,
// whole files, and programs run as whole processes.

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed when the
// object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &content);
bool FileExists(const std::string &path);
// Names of everything in a folder, hidden entries included.
std::set<std::string> FilesIn(const std::string &folder);

// Result of running a program as a whole process.
struct ProcessResult {
    int exitCode = -1; // 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH when it names no folder) with the arguments
// in argv, in folder cwd (empty: the current one), standard input empty,
// capturing standard output and standard error separately. With a non-empty
// fakeTime the process runs under faketime frozen at that UTC time
// ("2024-03-01 11:00:00"), without leak checks in sanitizer builds.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &cwd = "",
                         const std::string &fakeTime = "");

// Starts argv with standard output and error into the given files; the
// caller waits with WaitProcess, which gives the exit code (128 + signal when
// killed).
pid_t StartProcess(const std::vector<std::string> &argv, const std::string &outPath, const std::string &errPath);
int WaitProcess(pid_t pid);
