// Time and peak memory to read a BCF and a PLINK .bed of 1,000 samples x
// 100,000 biallelic SNPs into the genotype array, against the time htslib's
// own `bcftools view` takes to pass the BCF through to /dev/null. Every
// reading runs in a process of its own so that its peak resident size is its
// own; each time is the least of several runs (the machine may be shared).
//
//   bench_formats [DIR]          makes the files in DIR (default: a folder
//                                under the temporary folder, kept for the
//                                next run) and prints the figures
//   bench_formats read FILE      reads one file and prints its figures
//   bench_formats read -         only sizes an array of the same shape and
//                                writes its codes once: the floor any reader
//                                into it pays
//
// The BCF is written with htslib's writer; the .bed is made from it by
// plink1.9 --keep-allele-order, which must be installed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <htslib/vcf.h>

#include "io/genotype_formats.h"

#include "process_usage.h"

namespace {

constexpr int kSamples = 1000, kSnps = 100000, kPopulations = 4, kRepeats = 3;
constexpr double kMissing = 0.01;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Four populations with their own allele frequencies, Hardy-Weinberg
// genotypes, 1% missing: compresses like real SNP data rather than noise.
bool WriteBcf(const std::string &path)
{
    htsFile *out = hts_open(path.c_str(), "wb");
    if (!out)
        return false;
    bcf_hdr_t *hdr = bcf_hdr_init("w");
    bcf_hdr_append(hdr, "##contig=<ID=1,length=1000000000>");
    bcf_hdr_append(hdr, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
    for (int i = 0; i < kSamples; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%04d", i + 1);
        bcf_hdr_add_sample(hdr, name);
    }
    bool ok = bcf_hdr_sync(hdr) == 0 && bcf_hdr_write(out, hdr) == 0;
    bcf1_t *rec = bcf_init();
    std::mt19937 gen(20240301);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int32_t> gt(2 * kSamples);
    for (int l = 0; ok && l < kSnps; ++l) {
        double freq[kPopulations];
        for (double &f : freq)
            f = 0.05 + 0.9 * unit(gen);
        for (int i = 0; i < kSamples; ++i)
            for (int a = 0; a < 2; ++a)
                gt[2 * i + a] = unit(gen) < kMissing ? bcf_gt_missing
                                                     : bcf_gt_unphased(unit(gen) < freq[i % kPopulations] ? 1 : 0);
        bcf_clear(rec);
        rec->rid = 0;
        rec->pos = 100 * static_cast<hts_pos_t>(l);
        ok = bcf_update_alleles_str(hdr, rec, "A,G") == 0 &&
             bcf_update_genotypes(hdr, rec, gt.data(), static_cast<int>(gt.size())) == 0 && bcf_write(out, hdr, rec) == 0;
    }
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    return hts_close(out) == 0 && ok;
}

int RunCommand(const std::vector<std::string> &argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double ChildCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The least wall time and the least CPU time (user + system) of kRepeats
// runs of a command.
std::pair<double, double> BestSeconds(const std::vector<std::string> &argv)
{
    double best = 1e30, bestCpu = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        const double cpuBefore = ChildCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (RunCommand(argv) != 0) {
            std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
            std::exit(1);
        }
        best = std::min(best, Seconds(start));
        bestCpu = std::min(bestCpu, ChildCpuSeconds() - cpuBefore);
    }
    return {best, bestCpu};
}

int ReadOne(const std::string &path)
{
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    GenotypeArray X;
    GenotypeFileInfo info;
    std::string error;
    if (path == "-") {
        info.N = kSamples;
        info.A = 2;
        info.L = kSnps;
        X = GenotypeArray(kSamples, 2, kSnps);
        // The pages are only promised until written.
        for (int i = 0; i < kSamples; ++i)
            for (int a = 0; a < 2; ++a)
                std::memset(X.MutableCodes(i, a), 0, kSnps);
    } else if (!ReadGenotypeFile(path, GenotypeFormatOfName(path), GenotypeSizes(), X, info, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double s = Seconds(start);
    const double cpu = CpuSeconds() - cpuBefore;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    long long checksum = 0;
    std::vector<int32_t> row(static_cast<size_t>(X.L()));
    for (int i = 0; i < X.N(); ++i)
        for (int a = 0; a < X.A(); ++a) {
            X.DecodeRow(i, a, row.data());
            for (int32_t v : row)
                checksum = checksum * 31 + v;
        }
    const double bytesPerCopy = X.Wide() ? 4.0 : 1.0;
    const double arrayMiB = bytesPerCopy * info.N * info.A * static_cast<double>(info.L) / (1 << 20);
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("%.3f %.3f %.1f %.1f %d %d %d %016llx\n", s, cpu, peakMiB, arrayMiB, info.N, info.A, info.L,
                static_cast<unsigned long long>(checksum));
    return 0;
}

struct ReadFigures {
    double seconds = 1e30;
    double cpu = 1e30;
    double peakMiB = 0;
    double arrayMiB = 0;
    std::string checksum;
};

ReadFigures TimeRead(const std::string &self, const std::string &path)
{
    ReadFigures f;
    for (int r = 0; r < kRepeats; ++r) {
        const std::string command = "'" + self + "' read '" + path + "'";
        std::FILE *pipe = popen(command.c_str(), "r");
        char line[256] = {};
        const bool got = pipe && std::fgets(line, sizeof line, pipe);
        if (!pipe || pclose(pipe) != 0 || !got) {
            std::fprintf(stderr, "reading %s failed\n", path.c_str());
            std::exit(1);
        }
        double s = 0, cpu = 0, peak = 0, array = 0;
        int n = 0, a = 0, l = 0;
        char sum[32] = {};
        std::sscanf(line, "%lf %lf %lf %lf %d %d %d %31s", &s, &cpu, &peak, &array, &n, &a, &l, sum);
        f.seconds = std::min(f.seconds, s);
        f.cpu = std::min(f.cpu, cpu);
        f.peakMiB = std::max(f.peakMiB, peak);
        f.arrayMiB = array;
        f.checksum = sum;
    }
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "read")
        return ReadOne(argv[2]);

    namespace fs = std::filesystem;
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kelmara-bench-formats";
    fs::create_directories(dir);
    const std::string bcf = (dir / "bench.bcf").string();
    const std::string prefix = (dir / "bench").string();
    if (!fs::exists(bcf)) {
        std::printf("making %s (%d samples x %d SNPs) ...\n", bcf.c_str(), kSamples, kSnps);
        if (!WriteBcf(bcf + ".part")) {
            std::fprintf(stderr, "cannot write %s\n", bcf.c_str());
            return 1;
        }
        fs::rename(bcf + ".part", bcf);
    }
    if (!fs::exists(prefix + ".bed")) {
        std::printf("making %s.bed with plink1.9 ...\n", prefix.c_str());
        if (RunCommand({"plink1.9", "--bcf", bcf, "--keep-allele-order", "--make-bed", "--allow-extra-chr",
                        "--silent", "--out", prefix}) != 0) {
            std::fprintf(stderr, "plink1.9 failed\n");
            return 1;
        }
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("%d samples x %d SNPs, diploid; BCF %.1f MB, .bed %.1f MB; least of %d runs each\n", kSamples, kSnps,
                static_cast<double>(fs::file_size(bcf)) / 1e6,
                static_cast<double>(fs::file_size(prefix + ".bed")) / 1e6, kRepeats);
    const auto [viewU, viewUCpu] = BestSeconds({"bcftools", "view", "-Ou", "-o", "/dev/null", bcf});
    const auto [viewV, viewVCpu] = BestSeconds({"bcftools", "view", "-Ov", "-o", "/dev/null", bcf});
    std::printf("%-38s %7.3f s wall  %7.3f s CPU\n", "bcftools view -Ou -o /dev/null", viewU, viewUCpu);
    std::printf("%-38s %7.3f s wall  %7.3f s CPU\n", "bcftools view -Ov -o /dev/null", viewV, viewVCpu);
    for (const std::string &path : {std::string("-"), bcf, prefix + ".bed"}) {
        const ReadFigures f = TimeRead(self, path);
        const std::string what = path == "-" ? "size the array only (zeros)" : "read " + fs::path(path).filename().string();
        std::printf("%-38s %7.3f s wall  %7.3f s CPU  (%.2f x bcftools -Ou CPU)  peak %.0f MiB = %.3f x the "
                    "genotype array (%.0f MiB)  checksum %s\n",
                    what.c_str(), f.seconds, f.cpu, f.cpu / viewUCpu, f.peakMiB, f.peakMiB / f.arrayMiB, f.arrayMiB,
                    f.checksum.c_str());
    }
    return 0;
}
