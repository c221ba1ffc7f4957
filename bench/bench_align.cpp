// Time and peak memory of aligning the runs of one K: 20 runs of N = 20,000
// individuals and K = 10 clusters, made from two base matrices (a mode of 14
// runs and one of 6), each run a random column permutation of its base with
// a little membership moved between clusters. Two cases, each in a process
// of its own so that its peak resident size is its own:
//
//   memory  the alignment of matrices already in memory (AlignStudy)
//   files   what `kelmara-study align` does: the runs' TR.txt files read
//           one K at a time, aligned, and every Q file and table written
//           (WriteAlignment); the TR.txt files are written first, untimed,
//           by the parent process
//
//   bench_align [N K runs]           runs both cases (defaults 20000 10 20)
//   bench_align CASE N K runs DIR    runs one case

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
#include <sys/wait.h>
#include <unistd.h>

#include "study/align.h"
#include "study/align_runs.h"

#include "process_usage.h"

using namespace study;

namespace {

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
    std::vector<int> p(base.K);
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

std::vector<RunMembership> MakeRuns(int n, int k, int count)
{
    std::mt19937 gen(2024);
    const MembershipMatrix major = Base(n, k, gen);
    const MembershipMatrix minor = Base(n, k, gen);
    std::uniform_real_distribution<double> al(-1000.0, -900.0);
    std::vector<RunMembership> runs;
    for (int r = 0; r < count; ++r) {
        std::string name = "R";
        name += std::to_string(r + 1);
        runs.push_back({name, al(gen), Replicate(r % 10 < 7 ? major : minor, gen)});
    }
    return runs;
}

// The memberships section of a TR.txt in the engine's layout.
void WriteTR(const std::string &path, const MembershipMatrix &q)
{
    FILE *out = std::fopen(path.c_str(), "w");
    std::fprintf(out, "Estimated Clustering Probabilities for Samples\nSample\t");
    for (int j = 0; j < q.K; ++j)
        std::fprintf(out, "***Cluster  %02d***\t", j + 1);
    std::fprintf(out, "\n");
    for (int i = 0; i < q.N; ++i) {
        std::fprintf(out, "%06d\t", i + 1);
        for (int j = 0; j < q.K; ++j)
            std::fprintf(out, "%017.15f\t", q.At(i, j));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n\n\nEstimated Allele Frequencies\n");
    std::fclose(out);
}

void PrintModes(const KAlignment &a)
{
    std::printf("modes");
    for (const Mode &mode : a.Modes)
        std::printf(" %zu (mean S %.4f)", mode.Runs.size(), mode.MeanSimilarity);
}

int RunInMemory(int n, int k, int count)
{
    std::vector<std::vector<RunMembership>> runsByK(1);
    runsByK[0] = MakeRuns(n, k, count);
    const double before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::vector<KAlignment> aligned;
    std::string error;
    if (!AlignStudy(runsByK, kDefaultModeThreshold, aligned, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::printf("align in memory, %d runs N=%d K=%d: %.3f s (CPU %.3f s); peak %.1f MB (%.1f MB before, the runs' "
                "matrices %.1f MB); ",
                count, n, k, seconds, cpu, PeakMegabytes(), before,
                count * static_cast<double>(n) * k * sizeof(double) / (1024.0 * 1024.0));
    PrintModes(aligned.front());
    std::printf("\n");
    return 0;
}

std::vector<AlignInput> Inputs(int k, int count, const std::string &dir)
{
    std::vector<AlignInput> inputs;
    for (int r = 0; r < count; ++r) {
        AlignInput input;
        input.K = k;
        input.Number = r + 1;
        input.Folder = dir + "/run" + std::to_string(r + 1);
        input.ResultsPath = input.Folder + "/dataTR.txt";
        inputs.push_back(input);
    }
    return inputs;
}

// Run in the parent, so that the case's peak is that of reading alone.
void WriteTRFiles(int n, int k, int count, const std::string &dir)
{
    const std::vector<RunMembership> runs = MakeRuns(n, k, count);
    const std::vector<AlignInput> inputs = Inputs(k, count, dir);
    for (int r = 0; r < count; ++r) {
        std::filesystem::create_directories(inputs[r].Folder);
        WriteTR(inputs[r].ResultsPath, runs[r].Q);
        std::FILE *al = std::fopen((inputs[r].Folder + "/al").c_str(), "w");
        std::fprintf(al, "%.17g\n", runs[r].AverageLogLikelihood);
        std::fclose(al);
    }
}

int RunFromFiles(int n, int k, int count, const std::string &dir)
{
    std::vector<AlignInput> inputs = Inputs(k, count, dir);
    for (AlignInput &input : inputs) {
        std::FILE *al = std::fopen((input.Folder + "/al").c_str(), "r");
        if (!al || std::fscanf(al, "%lf", &input.AverageLogLikelihood) != 1)
            return 1;
        std::fclose(al);
    }
    const double before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::string summary, error;
    if (!WriteAlignment(inputs, kDefaultModeThreshold, dir + "/aligned", &summary, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::uintmax_t read = 0, written = 0;
    for (const AlignInput &input : inputs)
        read += std::filesystem::file_size(input.ResultsPath);
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/aligned"))
        written += entry.file_size();
    std::printf("align from files, %d runs N=%d K=%d: %.3f s (CPU %.3f s); peak %.1f MB (%.1f MB before); read "
                "%.1f MB of TR.txt, wrote %.1f MB; %s",
                count, n, k, seconds, cpu, PeakMegabytes(), before, read / (1024.0 * 1024.0),
                written / (1024.0 * 1024.0), summary.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6) {
        const std::string which = argv[1];
        const int n = std::atoi(argv[2]), k = std::atoi(argv[3]), count = std::atoi(argv[4]);
        return which == "memory" ? RunInMemory(n, k, count) : RunFromFiles(n, k, count, argv[5]);
    }
    const std::string n = argc > 1 ? argv[1] : "20000";
    const std::string k = argc > 2 ? argv[2] : "10";
    const std::string count = argc > 3 ? argv[3] : "20";
    std::string dir = std::filesystem::temp_directory_path().string();
    dir += "/kelmara-bench-align-";
    dir += std::to_string(getpid());
    std::filesystem::create_directories(dir);
    WriteTRFiles(std::atoi(n.c_str()), std::atoi(k.c_str()), std::atoi(count.c_str()), dir);
    int status = 0;
    for (const char *name : {"memory", "files"}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], name, n.c_str(), k.c_str(), count.c_str(), dir.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            std::fprintf(stderr, "case %s failed\n", name);
            status = 1;
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
