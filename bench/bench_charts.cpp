// Time and peak memory of the two charts: PlotAP at N = 2,000 and 20,000
// individuals (K = 8; images 60,100 and 600,100 pixels wide) and PlotLH at
// I = 100,000 iterations. Each case runs in a process of its own so that its
// peak resident size is its own.
//
//   bench_charts               runs every case and prints figures
//   bench_charts CASE DIR      runs one case (ap2000, ap20000, lh100000)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "charts/plots.h"

#include "process_usage.h"

namespace {

constexpr int K = 8;

// Soft memberships that vary from bar to bar, as after a real run.
Vctr2DDbl Memberships(int N)
{
    Vctr2DDbl p(N, Vctr1DDbl(K));
    for (int i = 0; i < N; ++i) {
        double sum = 0;
        for (int k = 0; k < K; ++k)
            sum += p[i][k] = 1 + std::sin(i * 0.37 + k * 1.3) + (k == i % K ? 4 : 0);
        for (double &x : p[i])
            x /= sum;
    }
    return p;
}

Vctr1DDbl History(int I)
{
    Vctr1DDbl h(I);
    for (int i = 0; i < I; ++i)
        h[i] = -2.4e6 + 1.3e6 * (1 - std::exp(-i / 40.0)) + 300 * std::sin(i * 0.7);
    return h;
}

int RunCase(const std::string &name, const std::string &dir)
{
    const std::string path = dir + "/" + name + ".png";
    const bool lh = name.rfind("lh", 0) == 0;
    const int size = std::atoi(name.c_str() + 2);
    if (size <= 0)
        return 2;
    Vctr2DDbl p;
    Vctr1DDbl h;
    if (lh)
        h = History(size);
    else
        p = Memberships(size);
    const double before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    if (lh)
        PlotLH(h, path);
    else
        PlotAP(p, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 1;
    std::printf("%-22s %7.3f s (CPU %7.3f s)   peak %6.1f MB (%5.1f MB before the chart)   PNG %7.1f KB\n",
                lh ? ("PlotLH I=" + std::to_string(size)).c_str()
                   : ("PlotAP N=" + std::to_string(size) + " K=" + std::to_string(K)).c_str(),
                seconds, cpu, PeakMegabytes(), before, bytes / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3)
        return RunCase(argv[1], argv[2]);
    const std::string dir = (std::filesystem::temp_directory_path() / ("kelmara-bench-charts-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    int status = 0;
    for (const char *name : {"ap2000", "ap20000", "lh100000"}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], name, dir.c_str(), static_cast<char *>(nullptr));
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
