#pragma once
// Shared helpers of the engine tests.

#include <set>
#include <string>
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
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments in argv, in folder cwd (empty: the current
// one), capturing standard output and standard error separately. With a
// non-empty fakeTime the process runs under faketime frozen at that UTC time
// ("2024-03-01 11:00:00"), without leak checks in sanitizer builds.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &cwd = "",
                         const std::string &fakeTime = "");
