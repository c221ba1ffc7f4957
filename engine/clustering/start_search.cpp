#include "clustering/start_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "io/partition_score.h"

namespace {

// A seed of 1 .. 2^31 - 1 from two draws (the generator gives 24 bits a
// draw): the range in which every seed has a stream of its own.
unsigned long DrawSeed(RandomSource &rng)
{
    const unsigned long high = rng.UniformInt(1UL << 16);
    const unsigned long low = rng.UniformInt(1UL << 15);
    return (high << 15 | low) % 2147483647UL + 1;
}

// Runs work(part) for part 0 .. parts - 1, parts - 1 of them on threads of
// their own; the first exception any of them throws is thrown here after all
// have ended.
template <class Work>
void RunParts(int parts, const char *routine, Work work)
{
    std::exception_ptr failure;
    std::mutex lock;
    const auto guarded = [&](int part) {
        try {
            work(part);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (int part = 1; part < parts; ++part)
                helpers.emplace_back(guarded, part);
        } catch (const std::system_error &) {
            helpers.clear();
            FailRun("Cannot start " + std::to_string(parts) + " threads - " + routine);
        }
        guarded(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The copies of every individual as allele indices (each plus its locus's
// offset), -1 for missing.
class CopyTable {
public:
    explicit CopyTable(const GenotypeArray &X)
        : alleles_(X), A_(X.A()), L_(X.L()), cells_(static_cast<size_t>(X.N()) * A_ * L_)
    {
        for (int i = 0; i < X.N(); ++i)
            for (int a = 0; a < A_; ++a)
                alleles_.Row(i, a, &cells_[(static_cast<size_t>(i) * A_ + a) * L_]);
    }
    int32_t operator()(int i, int a, int l) const { return cells_[(static_cast<size_t>(i) * A_ + a) * L_ + l]; }
    const CopyAlleles &Alleles() const { return alleles_; }

private:
    const CopyAlleles alleles_;
    const int A_, L_;
    std::vector<int32_t> cells_;
};

// Consumes the distances.
Vctr1DInt WardCut(DistanceArray &distances, int N, int K)
{
    Vctr1DInt first, second;
    HClusteringEngine(N, distances, kWard, first, second);
    return CutTree(first, second, K);
}

// The memberships of one start, before its short fit.
void DrawStart(const GenotypeArray &X, int K, int L, const SearchedStart &start, const Vctr1DInt &hierarchicalCut,
               const Vctr1DInt *profileCuts, Vctr2DDbl &P)
{
    switch (start.kind) {
    case StartKind::Hierarchical:
    case StartKind::Random:
    case StartKind::Dirichlet: {
        RandomSource rng(start.seed);
        const EmStart method = start.kind == StartKind::Hierarchical ? EmStart::Hierarchical
                               : start.kind == StartKind::Random     ? EmStart::Random
                                                                     : EmStart::Dirichlet;
        StartMemberships(X, K, L, method, rng, P, &hierarchicalCut);
        break;
    }
    case StartKind::Profile2:
    case StartKind::Profile3:
    case StartKind::Profile4:
        StartMatrixFromLabels(profileCuts[static_cast<int>(start.kind) - static_cast<int>(StartKind::Profile2)], P);
        break;
    }
}

}  // namespace

namespace {

int Climb(const CopyTable &copies, int N, int A, int L, Vctr1DInt &labels, int K, int sweeps)
{
    if (N < 2 || K < 2)
        return 0;
    const size_t alleles = copies.Alleles().Alleles();
    std::vector<int64_t> counts(static_cast<size_t>(K) * alleles, 0), typed(static_cast<size_t>(K) * L, 0),
        members(static_cast<size_t>(K), 0);
    for (int i = 0; i < N; ++i) {
        const size_t k = static_cast<size_t>(labels[i]);
        ++members[k];
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l)
                if (const int32_t x = copies(i, a, l); x >= 0) {
                    ++counts[k * alleles + x];
                    ++typed[k * L + l];
                }
    }
    // h(n) = n ln n for every count a table can reach.
    std::vector<double> h(static_cast<size_t>(N) * A + 2, 0.0);
    for (size_t n = 2; n < h.size(); ++n)
        h[n] = static_cast<double>(n) * std::log(static_cast<double>(n));
    // The change in the classification log-likelihood when individual i
    // leaves cluster k (sign -1) or joins it (+1): sum over its loci of the
    // change in sum_j h(n_j) - h(typed), and the change in h(members).
    std::vector<int> alleleCount(static_cast<size_t>(A));
    const auto change = [&](int i, size_t k, int sign) {
        double d = h[members[k] + sign] - h[members[k]];
        for (int l = 0; l < L; ++l) {
            int t = 0;
            for (int a = 0; a < A; ++a) {
                const int32_t x = copies(i, a, l);
                if (x < 0)
                    continue;
                ++t;
                // Each distinct allele of the individual once, with its copies.
                bool seen = false;
                for (int b = 0; b < a && !seen; ++b)
                    seen = copies(i, b, l) == x;
                if (seen)
                    continue;
                int c = 0;
                for (int b = a; b < A; ++b)
                    c += copies(i, b, l) == x;
                const int64_t n = counts[k * alleles + x];
                d += h[n + sign * c] - h[n];
            }
            if (t > 0) {
                const int64_t n = typed[k * L + l];
                d -= h[n + sign * t] - h[n];
            }
        }
        return d;
    };
    int moves = 0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        int moved = 0;
        for (int i = 0; i < N; ++i) {
            const size_t from = static_cast<size_t>(labels[i]);
            if (members[from] < 2)
                continue;
            const double leave = change(i, from, -1);
            size_t best = from;
            double bestGain = 1e-9 * std::max(1.0, std::fabs(leave));
            for (size_t k = 0; k < static_cast<size_t>(K); ++k) {
                if (k == from)
                    continue;
                const double gain = leave + change(i, k, +1);
                if (gain > bestGain) {
                    bestGain = gain;
                    best = k;
                }
            }
            if (best == from)
                continue;
            for (int a = 0; a < A; ++a)
                for (int l = 0; l < L; ++l)
                    if (const int32_t x = copies(i, a, l); x >= 0) {
                        --counts[from * alleles + x];
                        --typed[from * L + l];
                        ++counts[best * alleles + x];
                        ++typed[best * L + l];
                    }
            --members[from];
            ++members[best];
            labels[i] = static_cast<int32_t>(best);
            ++moved;
        }
        moves += moved;
        if (moved == 0)
            break;
    }
    return moves;
}

}  // namespace

int ClimbPartition(const GenotypeArray &X, Vctr1DInt &labels, int K, int sweeps)
{
    if (X.Empty())
        return 0;
    return Climb(CopyTable(X), X.N(), X.A(), X.L(), labels, K, sweeps);
}

const char *StartKindName(StartKind kind)
{
    switch (kind) {
    case StartKind::Hierarchical: return "c";
    case StartKind::Random: return "r";
    case StartKind::Dirichlet: return "d";
    case StartKind::Profile2: return "p2";
    case StartKind::Profile3: return "p3";
    case StartKind::Profile4: return "p4";
    }
    return "?";
}

std::vector<StartKind> SearchKinds(EmStart runStart, int n)
{
    std::vector<StartKind> kinds;
    const bool hierarchical = runStart == EmStart::Hierarchical;
    const StartKind own = hierarchical ? StartKind::Hierarchical
                          : runStart == EmStart::Random ? StartKind::Random
                                                        : StartKind::Dirichlet;
    std::vector<StartKind> fixed = {own};
    if (hierarchical)
        fixed.insert(fixed.end(), {StartKind::Profile2, StartKind::Profile3, StartKind::Profile4});
    std::vector<StartKind> turn = {StartKind::Random, StartKind::Dirichlet};
    if (hierarchical)
        turn.insert(turn.begin(), StartKind::Hierarchical);
    for (int s = 0; s < n; ++s)
        kinds.push_back(static_cast<size_t>(s) < fixed.size() ? fixed[s] : turn[(s - fixed.size()) % turn.size()]);
    return kinds;
}

namespace {

DistanceArray ProfileDistancesFrom(const GenotypeArray &X, const CopyTable &copies, int threads)
{
    const int N = X.N(), A = X.A(), L = X.L();
    if (N < 2)
        return DistanceArray();
    const CopyAlleles &alleles = copies.Alleles();

    // The mean profile of every locus, and its squared norm.
    std::vector<double> mean(alleles.Alleles(), 0.0), typedAll(static_cast<size_t>(L), 0.0);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l)
                if (const int32_t x = copies(i, a, l); x >= 0) {
                    mean[x] += 1.0;
                    typedAll[l] += 1.0;
                }
    std::vector<double> meanSquare(static_cast<size_t>(L), 0.0);
    for (int l = 0; l < L; ++l)
        for (size_t g = alleles.Offset(l); g < alleles.Offset(l + 1); ++g) {
            mean[g] = typedAll[l] > 0 ? A * mean[g] / typedAll[l] : 0.0;
            meanSquare[l] += mean[g] * mean[g];
        }

    // Per individual its squared norm, and the loci where a copy is missing
    // with the typed copies and the dot product with the mean profile there.
    struct Gap {
        int locus, typed;
        double withMean;
    };
    std::vector<std::vector<Gap>> gaps(static_cast<size_t>(N));
    std::vector<double> norm(static_cast<size_t>(N), 0.0);
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < L; ++l) {
            int n = 0, same = 0;
            double dot = 0.0;
            for (int a = 0; a < A; ++a) {
                const int32_t x = copies(i, a, l);
                if (x < 0)
                    continue;
                ++n;
                dot += mean[x];
                for (int b = 0; b < A; ++b)
                    same += x == copies(i, b, l);
            }
            if (n == 0) {
                gaps[i].push_back({l, 0, meanSquare[l]});
                norm[i] += meanSquare[l];
            } else {
                if (n < A)
                    gaps[i].push_back({l, n, dot * A / n});
                norm[i] += static_cast<double>(same) * A * A / (static_cast<double>(n) * n);
            }
        }

    // The dot product of two wholly typed profiles is the number of equal
    // copy pairs, which the allele-sharing distances hold; only the loci
    // where either individual misses a copy need more: there the equal raw
    // values the allele sharing counted (missing ones too) are replaced by
    // the profiles' own product.
    const auto correction = [&](int i, int k, int l, const Gap *gi, const Gap *gk) {
        int counted = 0, shared = 0;
        for (int a = 0; a < A; ++a)
            for (int b = 0; b < A; ++b) {
                counted += X.Value(i, a, l) == X.Value(k, b, l);
                const int32_t x = copies(i, a, l);
                shared += x >= 0 && x == copies(k, b, l);
            }
        const auto withMean = [&](int m, const Gap *g) {
            if (g)
                return g->withMean;
            double dot = 0.0;
            for (int a = 0; a < A; ++a)
                dot += mean[copies(m, a, l)];
            return dot;
        };
        double dot;
        if (gi && gi->typed == 0)
            dot = gk && gk->typed == 0 ? meanSquare[l] : withMean(k, gk);
        else if (gk && gk->typed == 0)
            dot = withMean(i, gi);
        else
            dot = static_cast<double>(shared) * A * A /
                  (static_cast<double>(gi ? gi->typed : A) * static_cast<double>(gk ? gk->typed : A));
        return dot - counted;
    };

    DistanceArray D = BuildDistanceMatrix(X, true);
    const double comparisons = static_cast<double>(L) * A * A;
    const int parts = std::clamp(ThreadsToUse(threads), 1, N - 1);
    // Rows dealt out in turn, as the rows shorten towards the end.
    RunParts(parts, "ProfileDistances", [&](int part) {
        for (int i = part; i + 1 < N; i += parts) {
            double *row = D.data() + PairPosition(static_cast<size_t>(N), static_cast<size_t>(i), static_cast<size_t>(i) + 1);
            for (int k = i + 1; k < N; ++k) {
                double dot = std::round((1.0 - row[k - i - 1]) * comparisons);
                const std::vector<Gap> &u = gaps[i], &v = gaps[k];
                size_t p = 0, q = 0;
                while (p < u.size() || q < v.size()) {
                    if (q == v.size() || (p < u.size() && u[p].locus < v[q].locus)) {
                        dot += correction(i, k, u[p].locus, &u[p], nullptr);
                        ++p;
                    } else if (p == u.size() || v[q].locus < u[p].locus) {
                        dot += correction(i, k, v[q].locus, nullptr, &v[q]);
                        ++q;
                    } else {
                        dot += correction(i, k, u[p].locus, &u[p], &v[q]);
                        ++p;
                        ++q;
                    }
                }
                row[k - i - 1] = std::max(norm[i] + norm[k] - 2.0 * dot, 0.0);
            }
        }
    });
    return D;
}

}  // namespace

DistanceArray ProfileDistances(const GenotypeArray &X, int threads)
{
    if (X.Empty())
        return DistanceArray();
    return ProfileDistancesFrom(X, CopyTable(X), threads);
}

SearchOutcome SearchStarts(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, EmStart runStart,
                           unsigned long runSeed, RandomSource &rng, const SearchSettings &settings, int threads)
{
    SearchOutcome outcome;
    const int n = settings.starts;
    const int N = X.N();
    const int L = static_cast<int>(AlleleValues.size());
    if (n < 1 || N < 1 || K < 1)
        return outcome;

    const std::vector<StartKind> kinds = SearchKinds(runStart, n);
    outcome.starts.resize(static_cast<size_t>(n));
    for (int s = 0; s < n; ++s) {
        SearchedStart &start = outcome.starts[s];
        start.kind = kinds[s];
        start.seeded = start.kind == StartKind::Hierarchical || start.kind == StartKind::Random ||
                       start.kind == StartKind::Dirichlet;
        if (start.seeded)
            start.seed = s == 0 ? runSeed : DrawSeed(rng);
    }

    // Every copy's allele index, for the profiles and the single moves.
    const CopyTable copies(X);

    // The Ward trees cost N^2 memory and time: each built once, for every
    // start that cuts it.
    const auto uses = [&](StartKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    Vctr1DInt hierarchicalCut;
    if (uses(StartKind::Hierarchical))
        hierarchicalCut = HClustering(X, kWard, K, true);
    Vctr1DInt profileCuts[3];
    if (uses(StartKind::Profile2)) {
        DistanceArray D = ProfileDistancesFrom(X, copies, threads);
        DistanceArray work = D;
        profileCuts[0] = WardCut(work, N, K);
        work = D;
        for (double &d : work)
            d *= std::sqrt(d);
        profileCuts[1] = WardCut(work, N, K);
        DistanceArray().swap(work);
        for (double &d : D)
            d *= d;
        profileCuts[2] = WardCut(D, N, K);
    }

    EmOptions options;
    options.threads = 1;
    options.pseudoCount = settings.pseudoCount;
    options.progressLines = false;
    std::mutex lock;
    std::atomic<int> next{0};
    const auto better = [&](int s, int than) {
        const double a = outcome.starts[s].partitionLogLikelihood, b = outcome.starts[than].partitionLogLikelihood;
        return a > b || (a == b && s < than) || (!std::isnan(a) && std::isnan(b));
    };
    const int parts = std::clamp(ThreadsToUse(threads), 1, n);
    RunParts(parts, "SearchStarts", [&](int) {
        for (int s; (s = next.fetch_add(1)) < n;) {
            SearchedStart &start = outcome.starts[s];
            EmEstimates em;
            CreateEstimates(N, AlleleValues, K, settings.iterations, em);
            DrawStart(X, K, L, start, hierarchicalCut, profileCuts, em.ClusteringProb);
            // The plain variant draws nothing; the generator is only passed on.
            RandomSource unused(start.seed);
            IterateEM(X, AlleleValues, K, settings.iterations, EmVariant::Plain, unused, em, options);
            start.logLikelihood = em.LogLikHistory.empty() ? std::nan("") : em.LogLikHistory.back();
            Vctr1DInt labels = HardLabels(em.ClusteringProb);
            start.moves = Climb(copies, N, X.A(), L, labels, K, settings.sweeps);
            start.partitionLogLikelihood = PartitionLogLikelihood(X, labels, K);
            const std::lock_guard<std::mutex> guard(lock);
            // Compared with every earlier one's result and ties going to the
            // earlier start, the winner does not depend on which thread
            // finished first.
            if (outcome.winner < 0 || better(s, outcome.winner)) {
                outcome.winner = s;
                outcome.labels = std::move(labels);
            }
        }
    });
    return outcome;
}
