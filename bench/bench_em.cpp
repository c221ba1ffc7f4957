// EM iterations alone: nanoseconds per unit of work, one unit being one
// (individual x copy x locus x cluster x iteration). This data reaches a fixed
// point of the memberships within a few iterations, after which a run fills
// the rest in; here every iteration is computed, for the cost of one, and the
// time of the run as the engine does it is printed beside.
// Usage: bench_em [N] [L] [A] [K] [I] [start] [variant] [form] [threads]
//        (defaults 2000 200 2 8 1000 c c b 1); form b keeps a byte per copy,
//        p packs the genotypes (two bits each; this data has four genotypes
//        per locus, both phases of the heterozygote)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <ctime>

#include "bench_data.h"
#include "clustering/em.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char **argv)
{
    const int N = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int L = argc > 2 ? std::atoi(argv[2]) : 200;
    const int A = argc > 3 ? std::atoi(argv[3]) : 2;
    const int K = argc > 4 ? std::atoi(argv[4]) : 8;
    const int I = argc > 5 ? std::atoi(argv[5]) : 1000;
    const auto start = static_cast<EmStart>(argc > 6 ? argv[6][0] : 'c');
    const auto variant = static_cast<EmVariant>(argc > 7 ? argv[7][0] : 'c');
    const bool packed = argc > 8 && argv[8][0] == 'p';
    const int threads = argc > 9 ? std::atoi(argv[9]) : 1;

    GenotypeArray X = StructuredGenotypes(N, A, L, K, 7);
    if (packed && !X.Pack()) {
        std::fprintf(stderr, "bench_em: these genotypes do not pack\n");
        return 1;
    }
    Vctr2DInt AlleleValues;
    Vctr1DInt J;
    RecodeAlleles(X, N, A, L, AlleleValues, J);
    RandomSource rng(1), settlingRng(1);
    EmEstimates em, settling;
    StartEM(X, AlleleValues, K, I, start, rng, em);
    StartEM(X, AlleleValues, K, I, start, settlingRng, settling);

    std::cout.setstate(std::ios::failbit);  // no progress lines among the figures
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = CpuSeconds();
    EmOptions every;
    every.computeSettled = true;
    every.threads = threads;
    IterateEM(X, AlleleValues, K, I, variant, rng, em, every);
    const double cpu = CpuSeconds() - cpuBegin;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    int computed = I;
    EmOptions usual;
    usual.iterationsComputed = &computed;
    usual.threads = threads;
    const auto settlingBegin = std::chrono::steady_clock::now();
    IterateEM(X, AlleleValues, K, I, variant, settlingRng, settling, usual);
    const double settlingSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - settlingBegin).count();
    std::cout.clear();

    // CPU time is the steadier figure on a shared machine.
    const double units = static_cast<double>(N) * A * L * K * I;
    std::printf("em N=%d L=%d A=%d K=%d I=%d start %c variant %c, %s, -t%d: wall %.2f s (%.3f ns per unit), CPU %.2f s "
                "(%.3f ns per unit); unit = individual x copy x locus x cluster x iteration; final log-likelihood "
                "%.6f\n",
                N, L, A, K, I, static_cast<char>(start), static_cast<char>(variant),
                packed ? "packed genotypes" : "a byte per copy", threads, seconds, seconds * 1e9 / units,
                cpu, cpu * 1e9 / units,
                em.LogLikHistory.back());
    std::printf("the same run as the engine does it: %d iterations computed, the rest filled in after a fixed point; "
                "wall %.3f s; same log-likelihood history: %s\n",
                computed, settlingSeconds, settling.LogLikHistory == em.LogLikHistory ? "yes" : "NO");
    return 0;
}
