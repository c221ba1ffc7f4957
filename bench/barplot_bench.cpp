// Time and peak memory of the study bar plot: N = 20,000 individuals in 40
// groups, five panels (K = 2..6), written as PNG (2,000 x 1,000 pixels and
// a print-size 8,000 x 4,000), SVG and PDF. The time covers ordering,
// layout, drawing and writing the file. Each case runs in a process of its
// own so that its peak resident size is its own.
//
//   barplot_bench               runs every case and prints figures
//   barplot_bench CASE DIR      runs one case (png, png-print, svg, pdf)

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bar_plot.h"

#include "process_usage.h"

namespace {

constexpr int N = 20000;
constexpr int kGroups = 40;

// Soft memberships that vary from individual to individual, each group
// leaning to one cluster, as after a real run.
barplot::BarPlotData Study()
{
    barplot::BarPlotData data;
    for (int K = 2; K <= 6; ++K) {
        barplot::Panel panel;
        panel.K = K;
        panel.q.resize(static_cast<size_t>(N) * K);
        for (int i = 0; i < N; ++i) {
            const int group = i * kGroups / N;
            double sum = 0;
            for (int k = 0; k < K; ++k)
                sum += panel.q[static_cast<size_t>(i) * K + k] =
                    1 + std::sin(i * 0.37 + k * 1.3) + (k == group % K ? 6 : 0);
            for (int k = 0; k < K; ++k)
                panel.q[static_cast<size_t>(i) * K + k] /= sum;
        }
        data.panels.push_back(std::move(panel));
    }
    for (int i = 0; i < N; ++i) {
        data.names.push_back("sample_" + std::to_string(i + 1));
        data.groups.push_back("population_" + std::to_string(i * kGroups / N + 1));
    }
    return data;
}

struct Case {
    const char *name;
    const char *file;
    int width;
    int height;
};

const Case kCases[] = {
    {"png", "plot.png", 2000, 1000},
    {"png-print", "plot-print.png", 8000, 4000},
    {"svg", "plot.svg", 2000, 1000},
    {"pdf", "plot.pdf", 2000, 1000},
};

int RunCase(const std::string &name, const std::string &dir, int argc, char **argv)
{
    const Case *c = nullptr;
    for (const Case &k : kCases)
        if (name == k.name)
            c = &k;
    if (!c)
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const barplot::BarPlotData data = Study();
    const std::string path = dir + "/" + c->file;
    const double before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    const barplot::BarPlotStyle style =
        c->width > 2000 ? barplot::BarPlotStyle().Scaled(c->width / 2000.0) : barplot::BarPlotStyle();
    QString error;
    if (!barplot::SaveBarPlot(QString::fromStdString(path), data, barplot::OrderIndividuals(data, {}),
                              QSize(c->width, c->height), style, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 1;
    std::printf("bar plot N=%d, 5 panels, %-4s %5d x %-5d %7.3f s (CPU %7.3f s)   peak %6.1f MB (%5.1f MB before)   "
                "file %8.1f KB\n",
                N, name == "png-print" ? "png" : c->name, c->width, c->height, seconds, cpu, PeakMegabytes(),
                before, bytes / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3)
        return RunCase(argv[1], argv[2], argc, argv);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("kelmara-bench-barplot-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    int status = 0;
    for (const Case &c : kCases) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], c.name, dir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
            std::fprintf(stderr, "case %s failed\n", c.name);
            status = 1;
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
