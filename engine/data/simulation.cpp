#include "data/simulation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "base/errors.h"

namespace {

const std::string kRoutine = " - SimulateGenotypeData";

void WriteGroundTruth(const std::string &path, int N, int A, int L, const Vctr1DInt &J, int K,
                      const Vctr1DDbl &w, const Vctr1DInt &n, const Vctr3DDbl &P)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        FailRun("Cannot open file " + path + kRoutine);
    std::fprintf(f, "Number of Individuals: %d\n", N);
    std::fprintf(f, "A: %d\n", A);
    std::fprintf(f, "Number of Loci: %d\n", L);
    std::fprintf(f, "Number of Alleles per Locus: \n");
    for (int l = 0; l < L; ++l)
        std::fprintf(f, "%d\n", J[l]);
    std::fprintf(f, "Number of Clusters: %d\n", K);
    std::fprintf(f, "Weight of Clusters:\n");
    for (int k = 0; k < K; ++k)
        std::fprintf(f, "%.15f\n", w[k]);
    std::fprintf(f, "Number of Individuals in each Clusters:\n");
    for (int k = 0; k < K; ++k)
        std::fprintf(f, "%04d\n", n[k]);
    std::fprintf(f, "Allele Frequencies:\n");
    for (int k = 0; k < K; ++k) {
        std::fprintf(f, "Cluster %02d\n", k);
        for (int l = 0; l < L; ++l) {
            std::fprintf(f, "Locus %03d\n", l);
            for (int a = 0; a < J[l]; ++a)
                std::fprintf(f, "Allele %03d\t%.15f\n", a, P[k][l][a]);
            std::fprintf(f, "\n");
        }
        std::fprintf(f, "\n");
    }
    const bool failed = std::fflush(f) != 0 || std::ferror(f);
    const int error = errno;
    if (std::fclose(f) != 0 || failed)
        FailRun("Cannot write file " + path + ": " + std::strerror(failed ? error : errno) + kRoutine);
}

}  // namespace

void CorrectGroupSizes(Vctr1DInt &n, int N, RandomSource &rng)
{
    const int K = static_cast<int>(n.size());
    const int e = std::accumulate(n.begin(), n.end(), 0) - N;
    if (e > 0) {
        if (std::any_of(n.begin(), n.end(), [e](int32_t size) { return size > e; })) {
            for (;;) {
                const int k = static_cast<int>(rng.UniformInt(static_cast<unsigned long>(K)));
                if (n[k] > e) {
                    n[k] -= e;
                    return;
                }
            }
        }
        // Every group is at most e (N small against K): the redrawing rule
        // would never end, so the excess leaves the largest groups one at
        // a time.
        for (int left = e; left > 0; --left)
            --*std::max_element(n.begin(), n.end());
    } else if (e < 0) {
        const int k = static_cast<int>(rng.UniformInt(static_cast<unsigned long>(K)));
        n[k] += -e;
    }
}

void SimulateGenotypeData(const std::string &outputPrefix, RandomSource &rng, int N, int A, int L,
                          const Vctr1DInt &J, int K, Vctr3DInt &X)
{
    if (J.empty() || X.empty())
        FailRun("Initialize J and X first" + kRoutine);
    if (J.size() != static_cast<size_t>(L) || !IsShaped(X, N, A, L))
        FailRun("X is not shaped N x A x L or J has not L entries" + kRoutine);
    if (K < 1)
        FailRun("Number of Clusters must be at least 1, got " + std::to_string(K) + kRoutine);
    for (int l = 0; l < L; ++l)
        if (J[l] < 1)
            FailRun("Number of Alleles at Locus " + std::to_string(l + 1) + " must be at least 1, got " +
                    std::to_string(J[l]) + kRoutine);

    Vctr1DDbl w(static_cast<size_t>(K));
    const Vctr1DDbl weightParams(static_cast<size_t>(K), 8.0);
    rng.Dirichlet(w.size(), weightParams.data(), w.data());

    Vctr1DInt n(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k)
        n[k] = static_cast<int32_t>(w[k] * N + 0.5);
    CorrectGroupSizes(n, N, rng);
    for (int k = 0; k < K; ++k)
        w[k] = static_cast<double>(n[k]) / N;

    Vctr2DDbl B(static_cast<size_t>(L));
    for (int l = 0; l < L; ++l) {
        B[l].resize(static_cast<size_t>(J[l]));
        std::iota(B[l].begin(), B[l].end(), 1.0);
    }
    Vctr3DDbl P;
    InitVctr3D(P, K, L, J, 0.0);
    for (int k = 0; k < K; ++k)
        for (int l = 0; l < L; ++l) {
            rng.Shuffle(B[l].data(), B[l].size());
            rng.Dirichlet(B[l].size(), B[l].data(), P[k][l].data());
        }

    int k = 0;
    int blockEnd = n[0];
    for (int i = 0; i < N; ++i) {
        while (i >= blockEnd)
            blockEnd += n[++k];
        for (int a = 0; a < A; ++a) {
            int32_t *row = X[i][a].data();
            for (int l = 0; l < L; ++l)
                row[l] = DrawCategory(rng, P[k][l]);
        }
    }

    WriteGroundTruth(outputPrefix + "GroundTruth.txt", N, A, L, J, K, w, n, P);
}
