/*
 * Draws a genotype data set from a random mixture and writes that mixture to a text file. Cluster
 * weights are drawn, rounded to group sizes that sum to N and then replaced by the shares those
 * sizes give; allele frequencies follow per cluster and locus, and individuals are filled in group
 * by group. All draws come from one RandomSource, so changing their order changes the data it
 * yields. The ground-truth file is created after the draw has finished.
 */
#include "data/simulation.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "io/run_contract.h"

namespace {

const char *const kRoutineName = "SimulateGenotypeData";
const std::string kRoutine = std::string(" - ") + kRoutineName;

}  // namespace

void CorrectGroupSizes(Vctr1DInt &n, int N, RandomSource &rng)
{
    const int K = static_cast<int>(n.size());
    // Positive e is an excess, negative a shortfall: sizes 3, 3, 4 against N = 9 give e = 1.
    const int e = std::accumulate(n.begin(), n.end(), 0) - N;
    if (e > 0) {
        // The strict comparison leaves the reduced group at least one individual. Where no group
        // qualifies, sizes 1, 1, 1, 1 against N = 2 give e = 2 and end as 0, 0, 1, 1.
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

GroundTruth DrawFromRandomMixture(RandomSource &rng, int N, int A, int L, const Vctr1DInt &J, int K, GenotypeArray &X)
{
    // An empty J must stop here, since the largest allele count is later read through max_element,
    // which has nothing to point to in an empty range.
    if (J.empty() || X.Empty())
        FailRun("Initialize J and X first" + kRoutine);
    if (J.size() != static_cast<size_t>(L) || !X.IsShaped(N, A, L))
        FailRun("X is not shaped N x A x L or J has not L entries" + kRoutine);
    if (K < 1)
        FailRun("Number of Clusters must be at least 1, got " + std::to_string(K) + kRoutine);
    for (int l = 0; l < L; ++l)
        if (J[l] < 1)
            FailRun("Number of Alleles at Locus " + std::to_string(l + 1) + " must be at least 1, got " +
                    std::to_string(J[l]) + kRoutine);

    Vctr1DDbl w(static_cast<size_t>(K));
    // Equal parameters favour no cluster; at 8 the weights stay closer to 1 / K than they would at
    // 1.
    const Vctr1DDbl weightParams(static_cast<size_t>(K), 8.0);
    rng.Dirichlet(w.size(), weightParams.data(), w.data());

    Vctr1DInt n(static_cast<size_t>(K));
    // Adding 0.5 before the cut rounds to the nearest size: weight 0.26 with N = 10 gives 3.1,
    // hence 3. The rounded sizes need not sum to N, so CorrectGroupSizes follows.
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
            // B[l] holds 1 to J[l] in some order and is reshuffled in place for each cluster, so
            // clusters tend to favour different alleles. With the order 2, 3, 1 the expected
            // frequencies are 1/3, 1/2 and 1/6.
            rng.Shuffle(B[l].data(), B[l].size());
            rng.Dirichlet(B[l].size(), B[l].data(), P[k][l].data());
        }

    // The alleles 0 .. J[l] - 1 are their own codes; loci of one allele
    // count share their table (AddTable finds it).
    if (static_cast<size_t>(*std::max_element(J.begin(), J.end())) > GenotypeArray::kCodes) {
        // A single locus with more than kCodes alleles switches the whole array, which is why the
        // largest count decides.
        X.Widen();
    } else {
        Vctr1DInt alleles;
        for (int l = 0; l < L; ++l) {
            alleles.resize(static_cast<size_t>(J[l]));
            std::iota(alleles.begin(), alleles.end(), 0);
            X.SetTable(l, X.AddTable(alleles));
        }
    }

    int k = 0;
    int blockEnd = n[0];
    for (int i = 0; i < N; ++i) {
        // A loop rather than a single step, because groups may be empty: with sizes 2, 0, 3,
        // individual 2 moves k from 0 past 1 to 2. As the sizes sum to N, k stays below K.
        while (i >= blockEnd)
            blockEnd += n[++k];
        for (int a = 0; a < A; ++a) {
            if (X.Wide()) {
                int32_t *row = X.MutableRaw(i, a);
                for (int l = 0; l < L; ++l)
                    row[l] = DrawCategory(rng, P[k][l]);
            } else {
                uint8_t *row = X.MutableCodes(i, a);
                for (int l = 0; l < L; ++l)
                    row[l] = static_cast<uint8_t>(DrawCategory(rng, P[k][l]));
            }
        }
    }

    return {std::move(w), std::move(n), std::move(P)};
}

// Clusters, loci and alleles are numbered from 0 here, whereas the error messages of
// DrawFromRandomMixture count loci from 1.
void WriteGroundTruth(OutputTarget target, int N, int A, int L, const Vctr1DInt &J, int K, const GroundTruth &truth)
{
    FileWriter out(std::move(target), kRoutineName);
    auto line = [&out](std::string_view label, long long value) {
        out.Text(label);
        out.Integer(value);
        out.Char('\n');
    };
    line("Number of Individuals: ", N);
    line("A: ", A);
    line("Number of Loci: ", L);
    out.Text("Number of Alleles per Locus: \n");
    for (int l = 0; l < L; ++l) {
        out.Integer(J[l]);
        out.Char('\n');
    }
    line("Number of Clusters: ", K);
    out.Text("Weight of Clusters:\n");
    for (int k = 0; k < K; ++k) {
        out.Fixed(truth.Weights[k], 15);
        out.Char('\n');
    }
    out.Text("Number of Individuals in each Clusters:\n");
    for (int k = 0; k < K; ++k) {
        out.Padded(truth.GroupSizes[k], 4);
        out.Char('\n');
    }
    out.Text("Allele Frequencies:\n");
    for (int k = 0; k < K; ++k) {
        out.Text("Cluster ");
        out.Padded(k, 2);
        out.Char('\n');
        for (int l = 0; l < L; ++l) {
            out.Text("Locus ");
            out.Padded(l, 3);
            out.Char('\n');
            for (int a = 0; a < J[l]; ++a) {
                out.Text("Allele ");
                out.Padded(a, 3);
                out.Char('\t');
                out.Fixed(truth.AlleleFreq[k][l][a], 15);
                out.Char('\n');
            }
            out.Char('\n');
        }
        out.Char('\n');
    }
    out.Close();
}

void SimulateGenotypeData(const std::string &outputPrefix, RandomSource &rng, int N, int A, int L,
                          const Vctr1DInt &J, int K, GenotypeArray &X)
{
    const GroundTruth truth = DrawFromRandomMixture(rng, N, A, L, J, K, X);
    WriteGroundTruth(CreateOutputFile(outputPrefix + kGroundTruthSuffix, kRoutineName), N, A, L, J, K, truth);
}
