// EM iterations alone: nanoseconds per unit of work, one unit being one
// (individual x copy x locus x cluster x iteration).
// Usage: bench_em [N] [L] [A] [K] [I] [start] [variant]
//        (defaults 2000 200 2 8 1000 c c)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>

#include "clustering/em.h"

namespace {

// K0 populations with their own biallelic frequencies.
Vctr3DInt StructuredData(int N, int A, int L, int populations, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<double>> freq(static_cast<size_t>(populations), std::vector<double>(static_cast<size_t>(L)));
    for (auto &pop : freq)
        for (double &f : pop)
            f = 0.05 + 0.9 * unit(gen);
    Vctr3DInt X;
    InitVctr3D(X, N, A, L, 0);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l)
                X[i][a][l] = unit(gen) < freq[i % populations][l] ? 1 : 2;
    return X;
}

}  // namespace

int main(int argc, char **argv)
{
    const int N = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int L = argc > 2 ? std::atoi(argv[2]) : 200;
    const int A = argc > 3 ? std::atoi(argv[3]) : 2;
    const int K = argc > 4 ? std::atoi(argv[4]) : 8;
    const int I = argc > 5 ? std::atoi(argv[5]) : 1000;
    const char start = argc > 6 ? argv[6][0] : 'c';
    const char variant = argc > 7 ? argv[7][0] : 'c';

    const Vctr3DInt X = StructuredData(N, A, L, K, 7);
    Vctr2DInt AlleleValues;
    Vctr1DInt J;
    RecodeAlleles(X, N, A, L, AlleleValues, J);
    RandomSource rng(1);
    EmEstimates em;
    StartEM(X, AlleleValues, K, I, start, rng, em);

    std::cout.setstate(std::ios::failbit);  // no progress lines among the figures
    const auto begin = std::chrono::steady_clock::now();
    IterateEM(X, AlleleValues, K, I, variant, rng, em);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout.clear();

    const double units = static_cast<double>(N) * A * L * K * I;
    std::printf("em N=%d L=%d A=%d K=%d I=%d start %c variant %c: %.2f s, %.3f ns per "
                "(individual x copy x locus x cluster x iteration), final log-likelihood %.6f\n",
                N, L, A, K, I, start, variant, seconds, seconds * 1e9 / units, em.LogLikHistory.back());
    return 0;
}
