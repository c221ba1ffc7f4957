// Time and peak memory to simulate, write and read a genotype file of
// N = 20,000 individuals, ploidy 2 and 1,000 loci. Each phase runs in a
// process of its own so that its peak resident size is its own.
//
//   bench_genotype_file            runs the three phases and prints figures
//   bench_genotype_file PHASE DIR  runs one phase (simulate, write, read)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/structure_file.h"
#include "base/random_source.h"
#include "data/simulation.h"

#include "process_usage.h"

namespace {

// N x A x L is 40,000,000 values, which still fits an int. The simulate, write and read phases
// share these constants, so the reader expects exactly the shape the writer produced.
constexpr int N = 20000, A = 2, L = 1000, K = 3, kAlleles = 10;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Folds the values in row order into one number with factor 31, so order counts: 1, 2 gives 33
// while 2, 1 gives 63. Unsigned arithmetic wraps on overflow by definition, and the cast keeps
// negative values well defined. Equal sums from the write and read phases show that the file round
// trip kept the values.
unsigned long long Checksum(const GenotypeArray &X)
{
    unsigned long long sum = 0;
    std::vector<int32_t> row(static_cast<size_t>(X.L()));
    for (int i = 0; i < X.N(); ++i)
        for (int a = 0; a < X.A(); ++a) {
            X.DecodeRow(i, a, row.data());
            for (int32_t v : row)
                sum = sum * 31 + static_cast<unsigned>(v);
        }
    return sum;
}

// The generator starts from the same fixed seed on each call, so the simulate and write processes
// work from the same random stream.
void Simulate(const std::string &prefix, GenotypeArray &X)
{
    RandomSource rng(20240301);
    X = GenotypeArray(N, A, L);
    SimulateGenotypeData(prefix, rng, N, A, L, Vctr1DInt(L, kAlleles), K, X);
}

int RunPhase(const std::string &phase, const std::string &dir)
{
    const std::string path = dir + "/bench.txt";
    GenotypeArray X;
    if (phase == "simulate") {
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = CpuSeconds();
        Simulate(path, X);
        std::printf("simulate  %7.3f s  (CPU %.3f s; sizing X, drawing, ground-truth file)\n", Seconds(start),
                    CpuSeconds() - cpuBefore);
    } else if (phase == "write") {
        // Drawing the data lies outside the timed span here, but it still counts towards this
        // process's peak memory.
        Simulate(path, X);
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = CpuSeconds();
        SaveGenotypeDataToStructureFile(path, X);
        const double s = Seconds(start);
        const double cpu = CpuSeconds() - cpuBefore;
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        // Checksum runs as an argument of the print, after both times are already stored, so its
        // cost is in neither figure.
        std::printf("write     %7.3f s  %7.1f MB/s  (CPU %.3f s, %.1f MB/s; %.1f MB file, checksum %016llx)\n", s,
                    mb / s, cpu, mb / cpu, mb, Checksum(X));
    } else if (phase == "read") {
        auto start = std::chrono::steady_clock::now();
        // X is sized and timed on its own first, so the read figure below covers the loader alone.
        X = GenotypeArray(N, A, L);
        std::printf("size X    %7.3f s  (N x A x L zeros, before the reader runs)\n", Seconds(start));
        const double cpuBefore = CpuSeconds();
        start = std::chrono::steady_clock::now();
        LoadGenotypeDataFromStructureFile(path, X, N, A, L, 0, 0);
        const double s = Seconds(start);
        const double cpu = CpuSeconds() - cpuBefore;
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        std::printf("read      %7.3f s  %7.1f MB/s  (CPU %.3f s, %.1f MB/s; %.1f MB file, checksum %016llx)\n", s,
                    mb / s, cpu, mb / cpu, mb, Checksum(X));
    } else {
        std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3)
        return RunPhase(argv[1], argv[2]);

    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/kelmara-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    // Counts one byte per value: 40,000,000 / 1,048,576 gives about 38.1 MiB, the base for the
    // ratios printed per phase.
    const double xMiB = static_cast<double>(N) * A * L / 1048576.0;
    std::printf("genotype file N = %d, A = %d, L = %d, j = %d, K = %d; X holds %.1f MiB of values\n", N, A, L,
                kAlleles, K, xMiB);
    // Without this flush a redirected stdout would hold the heading back until after the first
    // child's own output.
    std::fflush(stdout);
    int status = 0;
    // The order matters: read loads the bench.txt that write left in the shared folder.
    for (const char *phase : {"simulate", "write", "read"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], phase, dir.c_str(), static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit leaves the stdio buffers copied from the parent
            // unflushed, and 127 makes the parent count the phase as failed.
            _exit(127);
        }
        int childStatus = 0;
        struct rusage usage {};
        // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would give the largest
        // peak among the children so far.
        wait4(pid, &childStatus, 0, &usage);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
        std::printf("          peak memory of the %s phase: %.1f MiB (%.2f x X)\n", phase, usage.ru_maxrss / 1024.0,
                    usage.ru_maxrss / 1024.0 / xMiB);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return status;
}
