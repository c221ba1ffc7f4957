#pragma once
// Helpers of the study tests: scratch folders, files, and fixtures of engine
// run folders written the way the engine writes them.

#include <string>
#include <sys/types.h>
#include <vector>

namespace study_test {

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

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);

// TR.txt of a run as the engine writes it: K clusters, N samples, and the
// given number of alleles at each locus.
std::string TextResults(int K, int N, const std::vector<int> &allelesPerLocus);

// A run folder dir/name holding data + "TR.txt" and data + "AL.txt" and,
// when record is not empty, data + "Run.txt" with it.
struct RunFixture {
    std::string Name;
    int K = 2;
    std::string AverageLogLikelihood = "-100";
    std::string Record; // the record's text; empty: no record
    int N = 4;
    std::vector<int> Alleles = {3, 2};
};
void WriteRun(const std::string &dir, const std::string &data, const RunFixture &run);

// A record with the engine's keys; extra lines are appended (a later key
// with the same name is a bad line, so change values with Replace).
std::string Record(int K, const std::string &average, unsigned seed, const std::string &extra = "");
std::string Replace(std::string text, const std::string &from, const std::string &to);

struct ProcessResult {
    int ExitCode = -1; // 128 + signal when killed
    std::string Out;
    std::string Err;
};

// Runs argv to its end, capturing both streams.
ProcessResult RunProcess(const std::vector<std::string> &argv);

// Starts argv with standard output and error into files of scratch; the
// caller waits with WaitProcess.
pid_t StartProcess(const std::vector<std::string> &argv, const std::string &outPath, const std::string &errPath);
int WaitProcess(pid_t pid);

} // namespace study_test
