// Time and peak memory of aligning the runs of one K: 20 runs of N = 20,000
// individuals and K = 10 clusters, made from two base matrices (a major mode
// of 14 runs and a minor one of 6), each run a random column permutation of
// its base with a little membership moved between clusters. Then the time to
// write every run's aligned Q file and the consensus of each mode.
//
//   bench_align [N] [K] [runs]       (defaults 20000 10 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "study/align.h"
#include "study/qfile.h"

using namespace study;

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

MembershipMatrix Base(int n, int k, std::mt19937 &gen)
{
    std::gamma_distribution<double> gamma(0.3, 1.0);
    MembershipMatrix q = ZeroMembership(n, k);
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k; ++j)
            sum += q.At(i, j) = gamma(gen) + (j == i % k ? 1.0 : 0.0);
        for (int j = 0; j < k; ++j)
            q.At(i, j) /= sum;
    }
    return q;
}

MembershipMatrix Replicate(const MembershipMatrix &base, std::mt19937 &gen)
{
    std::vector<int> p(static_cast<std::size_t>(base.K));
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), gen);
    MembershipMatrix q = PermuteColumns(base, p);
    std::uniform_int_distribution<int> cluster(0, q.K - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < q.N; ++i) {
        const int from = cluster(gen);
        const int to = cluster(gen);
        const double moved = std::min(q.At(i, from), 0.03 * unit(gen));
        q.At(i, from) -= moved;
        q.At(i, to) += moved;
    }
    return q;
}

// "K10_R3.Q" and the like, built by appending: GCC 12 warns falsely
// (-Wrestrict) on a literal added to a temporary string.
std::string FileName(int k, char kind, std::size_t index)
{
    std::string name = "K";
    name += std::to_string(k);
    name += '_';
    name += kind;
    name += std::to_string(index);
    name += ".Q";
    return name;
}

}  // namespace

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int k = argc > 2 ? std::atoi(argv[2]) : 10;
    const int count = argc > 3 ? std::atoi(argv[3]) : 20;

    std::mt19937 gen(2024);
    const MembershipMatrix major = Base(n, k, gen);
    const MembershipMatrix minor = Base(n, k, gen);
    std::vector<std::vector<RunMembership>> runsByK(1);
    std::uniform_real_distribution<double> al(-1000.0, -900.0);
    for (int r = 0; r < count; ++r) {
        std::string name = "R";
        name += std::to_string(r + 1);
        runsByK[0].push_back({name, al(gen), Replicate(r % 10 < 7 ? major : minor, gen)});
    }
    const double inputMegabytes = count * static_cast<double>(n) * k * sizeof(double) / (1024.0 * 1024.0);
    const double peakBefore = PeakMegabytes();

    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = CpuSeconds();
    std::vector<KAlignment> aligned;
    std::string error;
    if (!AlignStudy(runsByK, kDefaultModeThreshold, aligned, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double cpu = CpuSeconds() - cpuBegin;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double peakAfter = PeakMegabytes();

    std::string folderName = "kelmara-bench-align-";
    folderName += std::to_string(::getpid());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    const auto writeBegin = std::chrono::steady_clock::now();
    const KAlignment &a = aligned.front();
    std::uintmax_t bytes = 0;
    for (std::size_t r = 0; r < a.Runs.size(); ++r) {
        const std::string path = (folder / FileName(k, 'R', r + 1)).string();
        if (!WriteQFile(path, PermuteColumns(runsByK[0][r].Q, a.Runs[r].Order), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        bytes += std::filesystem::file_size(path);
    }
    for (std::size_t m = 0; m < a.Modes.size(); ++m) {
        const std::string path = (folder / FileName(k, 'M', m + 1)).string();
        if (!WriteQFile(path, a.Modes[m].Consensus, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        bytes += std::filesystem::file_size(path);
    }
    const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - writeBegin).count();
    std::filesystem::remove_all(folder);

    std::printf("align %d runs, N=%d, K=%d: wall %.3f s, CPU %.3f s; modes", count, n, k, seconds, cpu);
    for (const Mode &mode : a.Modes)
        std::printf(" %zu (mean S %.4f)", mode.Runs.size(), mode.MeanSimilarity);
    std::printf("\n  peak %.1f MB (%.1f MB before aligning; the runs' matrices hold %.1f MB)\n", PeakMegabytes(),
                peakBefore, inputMegabytes);
    std::printf("  peak during alignment %.1f MB; writing %zu Q files (%.1f MB): %.3f s\n", peakAfter,
                a.Runs.size() + a.Modes.size(), bytes / (1024.0 * 1024.0), writeSeconds);
    return 0;
}
