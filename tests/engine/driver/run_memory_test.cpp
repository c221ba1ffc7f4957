// A run that cannot fit in memory is refused at its start with one line that
// names what drives it, not after filling the machine, and not by a kill
// without a word.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_memory.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

RunSettings Settings(RunMode mode, int N, int A, int L, int K, int I, EmStart start = EmStart::Hierarchical)
{
    RunSettings s;
    s.StartMethod = start;
    s.Mode = mode;
    s.N = N;
    s.A = A;
    s.L = L;
    s.K = K;
    s.I = I;
    return s;
}

TEST(RunMemory, EstimateFollowsTheFigureThatDrivesIt)
{
    const struct {
        RunSettings settings;
        double alleles;
        const char *largest;
        double atLeast, atMost;  // bytes at the peak
        int mostAlleles = 2;     // at one locus
    } cases[] = {
        // The shipped example: the charts' raster is the largest part.
        {Settings(RunMode::Load, 150, 2, 10, 3, 1000), 100, "the charts", 55e6, 58e6},
        // 10,000 individuals: the distance matrix of the hierarchical start,
        // N(N-1)/2 doubles, 400 MB.
        {Settings(RunMode::Load, 10000, 2, 100, 3, 1000), 1000,
         "the distance matrix of the hierarchical start (N(N-1)/2 for N = 10000)", 4.0e8, 4.4e8},
        {Settings(RunMode::Load, 150, 2, 10, 3, 2147483647), 100, "the log-likelihood history (I = 2147483647)",
         5.1e10, 5.2e10},
        {Settings(RunMode::Load, 150, 2, 10, 2000000000, 10), 0,
         "the membership probabilities (N x K = 150 x 2000000000)", 7.3e12, 7.5e12},
        // Without the hierarchical start the genotypes (a byte per copy)
        // and the EM's row of every copy lead: one byte each for loci of at
        // most 254 alleles, four above.
        {Settings(RunMode::Load, 20000, 2, 1000, 2, 10, EmStart::Random), 20000,
         "the genotype data (N x A x L = 20000 x 2 x 1000)", 1.1e8, 1.3e8},
        {Settings(RunMode::Load, 20000, 2, 1000, 2, 10, EmStart::Random), 20000,
         "the genotype data (N x A x L = 20000 x 2 x 1000)", 1.1e8, 1.3e8, 254},
        {Settings(RunMode::Load, 20000, 2, 1000, 2, 10, EmStart::Random), 20000,
         "the genotype data (N x A x L = 20000 x 2 x 1000)", 2.9e8, 3.2e8, 255},
        {Settings(RunMode::Load, 100, 2, 10, 1000, 10), 1e6, "the allele frequency tables (alleles x K = 1000000 x 1000)",
         4.0e10, 5.0e10},
    };
    for (const auto &c : cases) {
        const MemoryEstimate e = EstimateRunMemory(c.settings, c.alleles, c.mostAlleles);
        EXPECT_EQ(e.largest.what, c.largest);
        EXPECT_GE(e.bytes, c.atLeast) << c.largest;
        EXPECT_LE(e.bytes, c.atMost) << c.largest;
    }

    // Cross-validation holds a fold's masked copy of the genotypes and the
    // fold of every genotype beside the data and the EM's rows.
    RunSettings folds = Settings(RunMode::Load, 20000, 2, 1000, 2, 10, EmStart::Random);
    folds.CrossValidationFolds = 5;
    const MemoryEstimate withFolds = EstimateRunMemory(folds, 20000, 2);
    EXPECT_EQ(withFolds.largest.what, "the genotype data (N x A x L = 20000 x 2 x 1000)");
    EXPECT_GE(withFolds.bytes, 1.75e8);
    EXPECT_LE(withFolds.bytes, 1.95e8);
    // A start search after the hierarchical start holds two matrices of
    // distances at once; its short fits, one set of tables per thread.
    RunSettings search = Settings(RunMode::Load, 10000, 2, 100, 3, 1000);
    search.Starts = 20;
    MemoryEstimate e = EstimateRunMemory(search, 1000);
    EXPECT_EQ(e.largest.what, "the distance matrices of the start search (2 x N(N-1)/2 for N = 10000)");
    EXPECT_GE(e.bytes, 8.0e8);
    EXPECT_LE(e.bytes, 8.4e8);
    search.StartMethod = EmStart::Random;
    search.K = 200;
    search.Threads = 4;
    e = EstimateRunMemory(search, 100000);
    EXPECT_EQ(e.largest.what, "the start search's tables (alleles x K = 100000 x 200, 4 at a time)");
    search.Starts = 1;
    EXPECT_NE(EstimateRunMemory(search, 100000).largest.what.rfind("the start search", 0), 0u)
        << "one start is no search";

    // Simulation: the frequencies K x L x j; mode o does not iterate.
    RunSettings simulate = Settings(RunMode::SimulateOnly, 150, 2, 10, 3, 2147483647);
    simulate.SimAlleles = 2147483647;
    EXPECT_EQ(EstimateRunMemory(simulate, 0).largest.what,
              "the simulated allele frequencies (K x L x j = 3 x 10 x 2147483647)");
    simulate.SimAlleles = 10;
    EXPECT_LT(EstimateRunMemory(simulate, 0).bytes, 17e6);
}

TEST(RunMemory, BytesForPeople)
{
    EXPECT_EQ(ReadableBytes(512), "512 B");
    EXPECT_EQ(ReadableBytes(1500), "1.5 kB");
    EXPECT_EQ(ReadableBytes(536870912), "536.9 MB");
    EXPECT_EQ(ReadableBytes(17.18e9), "17.2 GB");
    EXPECT_EQ(ReadableBytes(5.15e11), "515.0 GB");
}

TEST(RunMemory, LimitIsFoundOnThisMachine)
{
    const MemoryLimit limit = ProcessMemoryLimit();
    EXPECT_GT(limit.bytes, 0.0);
    EXPECT_FALSE(limit.what.empty());
}

struct RefusalCase {
    const char *name;
    std::vector<std::string> args;
    std::string start;  // the message's beginning
    std::string figure;
};

class MemoryRefusal : public testing::TestWithParam<RefusalCase> {};

// Whole runs, before any data are read (the data file does not even exist)
// and before anything is written.
TEST_P(MemoryRefusal, EndsTheRunAtItsStart)
{
    TempDir dir;
    std::vector<std::string> argv = {KELMARA_ENGINE, "-Fnone.txt", "-i" + dir.Path(), "-o" + dir.Path()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(GetParam().start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().figure), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryRefusal,
    testing::Values(
        RefusalCase{"ClustersBeyondTheTables", {"-Dl", "-N150", "-A2", "-L10", "-K2147483647", "-I10"},
                    "Number of Clusters (-K) must be at most 2147483644, got 2147483647 - CheckRunSize", ""},
        RefusalCase{"HugeClusterCount", {"-Dl", "-N150", "-A2", "-L10", "-K2000000000", "-I10"},
                    "Not enough memory: the run needs about ",
                    "for the membership probabilities (N x K = 150 x 2000000000), but the process may use "},
        RefusalCase{"HugeAlleleCountForTheSimulation", {"-Do", "-N150", "-A2", "-L10", "-K3", "-I10", "-j2147483647"},
                    "Not enough memory: the run needs about ",
                    "for the simulated allele frequencies (K x L x j = 3 x 10 x 2147483647)"},
        RefusalCase{"HugeSample", {"-Dl", "-N2000000", "-A2", "-L10", "-K3", "-I10"},
                    "Not enough memory: the run needs about ",
                    "for the distance matrix of the hierarchical start (N(N-1)/2 for N = 2000000)"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Under an address-space limit (ulimit -v) a run that would once fill 16 GB
// before its first iteration is refused naming the history and the limit.
// AddressSanitizer reserves terabytes of address space and cannot start
// under such a limit.
TEST(MemoryRefusal, AddressSpaceLimitIsHonoured)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not under AddressSanitizer";
#else
    TempDir dir;
    const ProcessResult r =
        RunProcess({"/bin/sh", "-c",
                    "ulimit -v 524288 && exec \"$0\" -Dl -Fnone.txt -N150 -A2 -L10 -K3 -I2147483647 -o\"$1\"",
                    KELMARA_ENGINE, dir.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("Not enough memory: the run needs about 51.6 GB, of which 51.5 GB for the log-likelihood "
                          "history (I = 2147483647), but the process may use ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(" (address-space limit) - CheckRunSize\n"), std::string::npos) << r.err;
#endif
}

// A VCF/BCF or PLINK file gives its own sizes: the run is checked with them
// as soon as the reader knows the samples and the ploidy, before it makes
// room for the genotypes, and the message names the file's sizes, never the
// defaults of options that were not given.
TEST(MemoryRefusal, FileSizesAreCheckedOnceTheReaderKnowsThem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not under AddressSanitizer";
#else
    TempDir dir;
    std::string samples, calls;
    for (int i = 0; i < 40000; ++i) {
        samples += "\tS" + std::to_string(i);
        calls += "\t0/1";
    }
    WriteWholeFile(dir.File("many.vcf"), "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                                         "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                                         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT" + samples +
                                         "\n1\t100\t.\tA\tG\t.\t.\t.\tGT" + calls + "\n");
    fs::create_directory(dir.File("out"));
    const struct {
        const char *options;
        const char *figure;
    } cases[] = {
        {"-Fmany.vcf -K2 -I10", "for the distance matrix of the hierarchical start (N(N-1)/2 for N = 40000)"},
        {"-Fmany.vcf -mr -L20000 -K2 -I10", "for the genotype data (N x A x L = 40000 x 2 x 20000)"},
    };
    for (const auto &c : cases) {
        const ProcessResult r = RunProcess({"/bin/sh", "-c", "ulimit -v 524288 && exec \"$0\" -Dl " +
                                                                 std::string(c.options) + " -i\"$1\" -o\"$1/out\"",
                                            KELMARA_ENGINE, dir.Path()});
        EXPECT_EQ(r.exitCode, 1) << c.options;
        EXPECT_EQ(r.err.rfind("Not enough memory: the run needs about ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.figure), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" (address-space limit) - CheckRunSize\n"), std::string::npos) << r.err;
        EXPECT_TRUE(FilesIn(dir.File("out")).empty()) << c.options;
    }
#endif
}

}  // namespace
