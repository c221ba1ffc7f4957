#include "driver/run_memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "clustering/em.h"

#include <sys/resource.h>

#include "base/errors.h"

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// One nested row: the vector in its parent's array and the allocation's
// own overhead.
constexpr double kRowOverhead = 48;
// The engine's buffers (reader chunk, writer buffers), libraries and fonts.
constexpr double kFixed = 16e6;
// Band and tile of a chart being drawn.
constexpr double kChartRaster = 40e6;
// Columns of the EM's tables: the clusters rounded up to whole lanes of 4.
constexpr int kLanes = 4;

std::string Times(std::initializer_list<long long> sizes)
{
    std::string text;
    for (long long n : sizes)
        text += (text.empty() ? "" : " x ") + std::to_string(n);
    return text;
}

// The parts held together in one phase of a run; the peak is the largest
// phase.
struct Phase {
    std::vector<MemoryFigure> parts;
    double Total() const
    {
        double sum = kFixed;
        for (const MemoryFigure &p : parts)
            sum += p.bytes;
        return sum;
    }
};

// The first line of a file, or empty.
std::string FirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A number of bytes as cgroup files give it; "max" and the huge values of
// an unlimited v1 group are no limit.
double LimitValue(const std::string &text)
{
    if (text.empty() || text == "max")
        return kInfinite;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || value >= 1e18)
        return kInfinite;
    return value;
}

// The smallest memory limit of the cgroup of this process and its parents.
double CgroupLimit()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    double limit = kInfinite;
    while (std::getline(groups, line)) {
        // hierarchy-id:controllers:path
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string root, file;
        if (controllers.empty()) {
            root = "/sys/fs/cgroup";
            file = "memory.max";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            root = "/sys/fs/cgroup/memory";
            file = "memory.limit_in_bytes";
        } else {
            continue;
        }
        for (;;) {
            limit = std::min(limit, LimitValue(FirstLine(root + path + "/" + file)));
            if (path.empty() || path == "/")
                break;
            const size_t slash = path.rfind('/');
            path = slash == std::string::npos ? "" : path.substr(0, slash);
        }
    }
    return limit;
}

// A "Key:   123 kB" line of a /proc file, in bytes; infinite when absent.
double ProcKilobytes(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            std::istringstream fields(line.substr(key.size()));
            double kb = 0;
            if (fields >> kb)
                return kb * 1024;
        }
    }
    return kInfinite;
}

}  // namespace

std::string ReadableBytes(double bytes)
{
    const char *units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 6) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

MemoryEstimate EstimateRunMemory(const RunSettings &s, double alleles, int mostAlleles, bool packed)
{
    const double N = s.N, A = s.A, L = s.L, K = s.K, I = s.I;
    const double columns = std::ceil(K / kLanes) * kLanes;
    const std::string sizes = "N x A x L = " + Times({s.N, s.A, s.L});

    // X, individual x copy x locus: a byte per copy in one block, and a
    // table index per locus. (Data with more than 256 values at a locus take
    // four bytes per copy; the estimate stays at what almost every run
    // takes, so that it never refuses a run that fits.) Packed: a row of two
    // bits per genotype, in whole words, per individual, and a genotype
    // table index per locus as well.
    const MemoryFigure genotypes =
        packed ? MemoryFigure{"the genotype data (" + sizes + ", two bits per genotype)",
                              N * std::max(std::ceil(L / 32) * 8, 8.0) + 8 * L}
               : MemoryFigure{"the genotype data (" + sizes + ")", N * A * L + 4 * L};
    std::vector<Phase> phases;

    if (s.Simulates()) {
        const double j = s.SimAlleles;
        phases.push_back({{genotypes,
                           {"the simulated allele frequencies (K x L x j = " + Times({s.K, s.L, s.SimAlleles}) + ")",
                            K * L * (8 * j + kRowOverhead) + L * (8 * j + kRowOverhead)}}});
    }
    if (s.Analyses()) {
        const std::string nk = "N x K = " + Times({s.N, s.K});
        const double memberships = N * (8 * K + kRowOverhead);
        const double history = 8 * std::max(I, 0.0);
        const std::string historyName = "the log-likelihood history (I = " + std::to_string(s.I) + ")";
        const std::string tablesName = "the allele frequency tables (alleles x K = " +
                                       std::to_string(static_cast<long long>(alleles)) + " x " +
                                       std::to_string(s.K) + ")";
        // Estimates: frequencies K x L x J[l].
        const double frequencies = K * (8 * alleles + kRowOverhead * L);

        // The hierarchical start: the condensed distance matrix, and the
        // byte codes of the genotypes it is computed from (packed rows are
        // compared as they are).
        if (s.StartMethod == EmStart::Hierarchical)
            phases.push_back({{genotypes,
                               {"the membership probabilities (" + nk + ")", memberships},
                               {"the distance matrix of the hierarchical start (N(N-1)/2 for N = " +
                                    std::to_string(s.N) + ")",
                                4 * N * (N - 1) + (packed ? 0 : N * A * L) + 64 * N}}});

        // The iterations: the EM's row offsets per copy (and its homozygote
        // rows for diploids; above two copies, a row and a count for every
        // copy of every individual and locus), its memberships, and its five
        // tables of (alleles + 2 L) x columns.
        // Packed genotypes are read as they are, and the fit holds a
        // frequency and a log row of K doubles per allele, per locus its
        // first row and pattern, and no nested frequencies.
        double perCopy = 0, fitMemberships = 0, fitTables = 0;
        if (packed) {
            fitMemberships = memberships + 16 * N * columns;
            fitTables = 16 * (alleles + 1) * K + 16 * L;
        } else {
            const double indexBytes = EmIndexBytes(static_cast<size_t>(std::max(mostAlleles, 0)));
            perCopy = indexBytes * N * A * L;
            if (s.A == 2)
                perCopy += indexBytes * N * L;
            else if (s.A > 2)
                perCopy += 16 * N * L * A;
            fitMemberships = memberships + 8 * N * columns;
            fitTables = frequencies + 5 * 8 * (alleles + 2 * L) * columns;
        }
        phases.push_back({{{genotypes.what, genotypes.bytes + perCopy},
                           {"the membership probabilities (" + nk + ")", fitMemberships},
                           {tablesName, fitTables},
                           {historyName, history}}});

        if (s.Starts > 1) {
            // The search: after a hierarchical start the profile distances
            // and a working copy of them; then as many short fits at a time
            // as threads, each an EM's tables and memberships and the counts
            // of its single moves; and the data are kept through the run's
            // own fit, for the score of its partition.
            if (s.StartMethod == EmStart::Hierarchical)
                phases.push_back({{genotypes,
                                   {"the distance matrices of the start search (2 x N(N-1)/2 for N = " +
                                        std::to_string(s.N) + ")",
                                    8 * N * (N - 1) + (packed ? 0 : N * A * L) + 64 * N}}});
            const double parts = std::min<double>(ThreadsToUse(s.Threads), s.Starts);
            const std::string atATime = std::to_string(static_cast<int>(parts)) + " at a time";
            phases.push_back({{{genotypes.what, genotypes.bytes + parts * perCopy},
                               {"the start search's memberships (" + nk + ", " + atATime + ")",
                                parts * (memberships + fitMemberships) + 4 * N},
                               {"the start search's tables (alleles x K = " +
                                    std::to_string(static_cast<long long>(alleles)) + " x " + std::to_string(s.K) +
                                    ", " + atATime + ")",
                                parts * (frequencies + fitTables + 24 * K * alleles + 16 * K * L + 24 * A * L)}}});
            phases.push_back({{{genotypes.what, genotypes.bytes + perCopy},
                               {"the membership probabilities (" + nk + ")", fitMemberships},
                               {tablesName, frequencies + fitTables},
                               {historyName, history}}});
        }

        // Cross-validation: beside the fit's estimates, a fold's masked copy
        // of the genotypes (one byte per copy, packed data too), the fold of
        // every genotype, the refit's estimates and the EM's tables once
        // more.
        if (s.CrossValidationFolds > 0) {
            const double indexBytes = EmIndexBytes(static_cast<size_t>(std::max(mostAlleles, 0)));
            double maskedPerCopy = indexBytes * N * A * L;
            if (s.A == 2)
                maskedPerCopy += indexBytes * N * L;
            else if (s.A > 2)
                maskedPerCopy += 16 * N * L * A;
            phases.push_back({{{genotypes.what, genotypes.bytes + N * A * L + 4 * L + N * L + maskedPerCopy},
                               {"the membership probabilities (" + nk + ")", 2 * memberships + 8 * N * columns},
                               {tablesName, 2 * frequencies + 5 * 8 * (alleles + 2 * L) * columns},
                               {historyName, history}}});
        }

        // The charts: the memberships once more by cluster, the history as
        // the line's data and its labels. The genotypes are gone by then.
        phases.push_back({{{"the membership probabilities (" + nk + ")", 2 * memberships + 8 * N},
                           {tablesName, frequencies},
                           {historyName, 3 * history},
                           {"the charts", kChartRaster}}});
    }

    MemoryEstimate estimate;
    for (const Phase &phase : phases) {
        const double total = phase.Total();
        if (total <= estimate.bytes)
            continue;
        estimate.bytes = total;
        estimate.largest = *std::max_element(phase.parts.begin(), phase.parts.end(),
                                             [](const MemoryFigure &a, const MemoryFigure &b) {
                                                 return a.bytes < b.bytes;
                                             });
    }
    return estimate;
}

MemoryLimit ProcessMemoryLimit()
{
    MemoryLimit limit{kInfinite, ""};
    auto consider = [&limit](double bytes, const char *what) {
        if (bytes < limit.bytes)
            limit = {bytes, what};
    };
    struct rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const double mapped = ProcKilobytes("/proc/self/status", "VmSize:");
        const double cap = static_cast<double>(as.rlim_cur);
        consider(std::isfinite(mapped) ? std::max(0.0, cap - mapped) : cap, "address-space limit");
    }
    consider(CgroupLimit(), "cgroup memory limit");
    consider(ProcKilobytes("/proc/meminfo", "MemAvailable:"), "memory available");
    return limit;
}

std::string RunSizeProblem(const RunSettings &s, double alleles, int mostAlleles, bool packed)
{
    // The EM's tables have the clusters rounded up to whole lanes as their
    // row length, an int.
    constexpr int kMaxClusters = INT_MAX / kLanes * kLanes;
    if (s.K > kMaxClusters)
        return "Number of Clusters (-K) must be at most " + std::to_string(kMaxClusters) + ", got " +
               std::to_string(s.K) + " - CheckRunSize";
    const MemoryEstimate need = EstimateRunMemory(s, alleles, mostAlleles, packed);
    const MemoryLimit limit = ProcessMemoryLimit();
    if (need.bytes <= limit.bytes)
        return {};
    return "Not enough memory: the run needs about " + ReadableBytes(need.bytes) + ", of which " +
           ReadableBytes(need.largest.bytes) + " for " + need.largest.what + ", but the process may use " +
           ReadableBytes(limit.bytes) + " (" + limit.what + ") - CheckRunSize";
}

void CheckRunSize(const RunSettings &s, double alleles, int mostAlleles, bool packed)
{
    const std::string problem = RunSizeProblem(s, alleles, mostAlleles, packed);
    if (!problem.empty())
        FailRun(problem);
}
