// The EM on a data file with its arithmetic audited: the time of the
// iterations, whether the EM's own arithmetic met a subnormal number (the
// processor's denormal-operand and underflow flags, x86-64), how many calls
// into the C library got a subnormal argument or gave a subnormal result (log
// for the exact log-likelihood, exp in the rare exact prefix of a posterior
// sum, pow in annealing), and how many of the final memberships are
// subnormal. The start is the engine's default (hierarchical clustering and
// relabelling) seeded with the given number.
// Usage: bench_em_audit FILE N A L K [I] [threads] [seed]   (I 1000, 1 thread,
//        seed 1709290800: the second of 2024-03-01 11:00:00 UTC)

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "clustering/em.h"
#include "clustering/em_numerics.h"
#include "io/structure_file.h"

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_em_audit FILE N A L K [I] [threads] [seed]\n");
        return 1;
    }
    const std::string file = argv[1];
    const int N = std::atoi(argv[2]), A = std::atoi(argv[3]), L = std::atoi(argv[4]), K = std::atoi(argv[5]);
    const int I = argc > 6 ? std::atoi(argv[6]) : 1000;
    const int threads = argc > 7 ? std::atoi(argv[7]) : 1;
    const unsigned long seed = argc > 8 ? std::strtoul(argv[8], nullptr, 10) : 1709290800ul;

    GenotypeArray X(N, A, L);
    LoadGenotypeDataFromStructureFile(file, X, N, A, L, 0, 0);
    Vctr2DInt AlleleValues;
    Vctr1DInt J;
    RecodeAlleles(X, N, A, L, AlleleValues, J);
    RandomSource rng(seed);
    EmEstimates em;
    StartEM(X, AlleleValues, K, I, EmStart::Hierarchical, rng, em);

    em_numerics::FloatAudit audit;
    EmOptions options;
    options.threads = threads;
    options.audit = &audit;
    std::cout.setstate(std::ios::failbit); // no progress lines among the figures
    const auto begin = std::chrono::steady_clock::now();
    IterateEM(X, AlleleValues, K, I, EmVariant::Plain, rng, em, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout.clear();

    long subnormalMemberships = 0;
    for (const auto &row : em.ClusteringProb)
        for (double p : row)
            subnormalMemberships += p > 0.0 && p < DBL_MIN;
    std::printf("%s N=%d A=%d L=%d K=%d I=%d threads %d: iterations %.2f s; subnormal arithmetic in the EM: %s; "
                "library calls meeting a subnormal: %ld (%.1f per iteration); subnormal final memberships: %ld of %ld\n",
                file.c_str(), N, A, L, K, I, threads, seconds,
                em_numerics::FloatAudit::kFlagsReadable ? (audit.subnormalArithmetic ? "YES" : "none")
                                                         : "(flags not readable here)",
                audit.libraryCalls.load(), static_cast<double>(audit.libraryCalls.load()) / I, subnormalMemberships,
                static_cast<long>(N) * K);
    return 0;
}
