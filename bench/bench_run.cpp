// Whole runs of the engine in load mode on a 2,000 x 200 diploid data set:
// wall time and peak resident size of the kelmara process, per K.
// Usage: bench_run [K ...]   (default 2 8 32); kelmara is taken from the
// folder of this program.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_data.h"
#include "io/structure_file.h"

namespace {

constexpr int kN = 2000, kA = 2, kL = 200, kI = 1000;

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> clusterCounts;
    for (int a = 1; a < argc; ++a)
        clusterCounts.push_back(std::atoi(argv[a]));
    if (clusterCounts.empty())
        clusterCounts = {2, 8, 32};

    // absolute() resolves argv[0] against the current directory and does no PATH search, so the
    // program has to be started by a path that leads to it.
    const std::filesystem::path self = std::filesystem::absolute(argv[0]);
    const std::string engine = (self.parent_path() / "kelmara").string();
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kelmara-bench-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Four populations, 2 % missing.
    SaveGenotypeDataToStructureFile((dir / "bench.txt").string(), StructuredGenotypes(kN, kA, kL, 4, 99, 0.02));

    for (const int K : clusterCounts) {
        const std::vector<std::string> args = {engine, "-Dl", "-Fbench.txt", "-N" + std::to_string(kN),
                                               "-A" + std::to_string(kA), "-L" + std::to_string(kL),
                                               "-K" + std::to_string(K), "-I" + std::to_string(kI),
                                               "-i" + dir.string(), "-o" + dir.string()};
        // Taken before the fork, so the wall time includes starting the process and loading the
        // program.
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            // Only standard output is silenced; what the child writes to standard error still
            // appears.
            dup2(quiet, 1);
            // execv wants a null-terminated array of char pointers. They point into the strings of
            // args, which stay alive until the exec replaces the process.
            std::vector<char *> cargs;
            for (const auto &s : args)
                cargs.push_back(const_cast<char *>(s.c_str()));
            cargs.push_back(nullptr);
            execv(cargs[0], cargs.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A run that was killed by a signal, exited non-zero or never started (127) is marked
        // FAILED in its line, and the loop goes on with the next K.
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Sums the processor time of all the child's threads, so it can exceed the wall time.
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        std::printf("run kelmara -Dl N=%d L=%d A=%d K=%d I=%d: %s wall %.2f s, CPU %.2f s, peak RSS %.1f MiB\n", kN, kL,
                    kA, K, kI, ok ? "exit 0," : "FAILED,", seconds, cpu, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
