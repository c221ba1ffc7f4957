// Hierarchical clustering alone (distance matrix, Ward merges, cut), one N per
// process so that the peak resident size belongs to that N.
// Usage: bench_hclustering [N [L [A]]]   (defaults L = 100, A = 2; without
// arguments N = 2,000, 5,000 and 10,000, each in a process of its own)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_data.h"
#include "clustering/hclustering.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char **argv)
{
    // Without arguments the program starts itself once per size. Each child then has argc == 2 and
    // takes the measuring path below.
    if (argc < 2) {
        for (const char *n : {"2000", "5000", "10000"}) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/proc/self/exe", argv[0], n, static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            // The first size that fails ends the series, so larger ones are not tried.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 1;
        }
        return 0;
    }
    const int N = std::atoi(argv[1]);
    const int L = argc > 2 ? std::atoi(argv[2]) : 100;
    const int A = argc > 3 ? std::atoi(argv[3]) : 2;
    const GenotypeArray X = StructuredGenotypes(N, A, L, 3, 2024);

    const auto start = std::chrono::steady_clock::now();
    DistanceArray D = BuildDistanceMatrix(X, true);
    const double distanceSeconds = Seconds(start);
    const auto mergeStart = std::chrono::steady_clock::now();
    Vctr1DInt first, second;
    // The merges land in first and second, which CutTree needs below, so the cut can only follow
    // this call.
    HClusteringEngine(N, D, kWard, first, second);
    const double mergeSeconds = Seconds(mergeStart);
    const Vctr1DInt labels = CutTree(first, second, 3);
    // Includes the cut, so the total is slightly more than distances plus merges.
    const double totalSeconds = Seconds(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // One double per unordered pair: N = 10,000 gives 49,995,000 pairs, about 381.4 MiB. Casting N
    // first keeps the product out of int, which would overflow near N = 46,342.
    const double matrixMiB = static_cast<double>(N) * (N - 1) / 2 * sizeof(double) / (1024.0 * 1024.0);
    // User plus system time since the process began, so it also covers generating X, which the
    // wall time leaves out.
    const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("hclustering N=%d L=%d A=%d: wall %.2f s (distances %.2f s, merges %.2f s), process CPU %.2f s, "
                "peak RSS %.1f MiB = %.3f x distance matrix (%.1f MiB)\n",
                N, L, A, totalSeconds, distanceSeconds, mergeSeconds, cpuSeconds, peakMiB, peakMiB / matrixMiB,
                matrixMiB);
    return labels.empty() ? 1 : 0;
}
