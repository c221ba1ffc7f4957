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

// One individual's copies as the single moves need them: each distinct
// allele of a locus once with its number of copies, and the loci where
// fewer than A copies are typed.
struct Decoded {
    std::vector<int32_t> rows;                    // A x L allele indices
    std::vector<std::pair<int32_t, int>> alleles; // index, copies
    std::vector<std::pair<int, int>> gaps;        // locus, typed copies

    void Read(const CopyAlleles &copies, int i, int A, int L)
    {
        rows.resize(static_cast<size_t>(A) * L);
        for (int a = 0; a < A; ++a)
            copies.Row(i, a, &rows[static_cast<size_t>(a) * L]);
        alleles.clear();
        gaps.clear();
        if (A == 2) {
            // The common case written out: a homozygote is one allele of two
            // copies.
            const int32_t *first = rows.data(), *second = first + L;
            for (int l = 0; l < L; ++l) {
                const int32_t x = first[l], y = second[l];
                if (x >= 0 && y >= 0) {
                    if (x == y) {
                        alleles.emplace_back(x, 2);
                    } else {
                        alleles.emplace_back(x, 1);
                        alleles.emplace_back(y, 1);
                    }
                } else {
                    gaps.emplace_back(l, (x >= 0) + (y >= 0));
                    if (x >= 0 || y >= 0)
                        alleles.emplace_back(x >= 0 ? x : y, 1);
                }
            }
            return;
        }
        for (int l = 0; l < L; ++l) {
            int typed = 0;
            for (int a = 0; a < A; ++a) {
                const int32_t x = rows[static_cast<size_t>(a) * L + l];
                if (x < 0)
                    continue;
                ++typed;
                bool seen = false;
                for (int b = 0; b < a && !seen; ++b)
                    seen = rows[static_cast<size_t>(b) * L + l] == x;
                if (seen)
                    continue;
                int c = 0;
                for (int b = a; b < A; ++b)
                    c += rows[static_cast<size_t>(b) * L + l] == x;
                alleles.emplace_back(x, c);
            }
            if (typed < A)
                gaps.emplace_back(l, typed);
        }
    }
};

int Climb(const CopyAlleles &copies, int N, int A, int L, Vctr1DInt &labels, int K, int sweeps)
{
    if (N < 2 || K < 2)
        return 0;
    const size_t alleles = copies.Alleles();
    const size_t loci = static_cast<size_t>(L);
    std::vector<int64_t> counts(static_cast<size_t>(K) * alleles, 0), typed(static_cast<size_t>(K) * loci, 0),
        members(static_cast<size_t>(K), 0);
    Decoded d;
    for (int i = 0; i < N; ++i) {
        const size_t k = static_cast<size_t>(labels[i]);
        ++members[k];
        d.Read(copies, i, A, L);
        for (const auto &[x, c] : d.alleles)
            counts[k * alleles + x] += c;
        for (int l = 0; l < L; ++l)
            typed[k * loci + l] += A;
        for (const auto &[l, t] : d.gaps)
            typed[k * loci + l] -= A - t;
    }
    // h(n) = n ln n for every count a table can reach (0 below 0, which
    // only the terms that cancel below ask for).
    std::vector<double> h(static_cast<size_t>(N) * A + 2, 0.0);
    for (size_t n = 2; n < h.size(); ++n)
        h[n] = static_cast<double>(n) * std::log(static_cast<double>(n));
    const auto H = [&h](int64_t n) { return n > 0 ? h[static_cast<size_t>(n)] : 0.0; };
    // Per cluster, the change in the sum over loci of h(typed) when an
    // individual typed at every locus joins (+) or leaves (-).
    std::vector<double> joinTyped(static_cast<size_t>(K)), leaveTyped(static_cast<size_t>(K));
    const auto sumTyped = [&](size_t k) {
        double join = 0.0, leave = 0.0;
        for (size_t l = 0; l < loci; ++l) {
            const int64_t n = typed[k * loci + l];
            join += H(n + A) - H(n);
            leave += H(n - A) - H(n);
        }
        joinTyped[k] = join;
        leaveTyped[k] = leave;
    };
    for (size_t k = 0; k < static_cast<size_t>(K); ++k)
        sumTyped(k);
    // The change in the classification log-likelihood when the individual
    // leaves cluster k (sign -1) or joins it (+1): in h(members), in the sum
    // over its alleles of h(count), and in the sum over loci of h(typed).
    const auto change = [&](size_t k, int sign) {
        double delta = H(members[k] + sign) - H(members[k]);
        const int64_t *n = &counts[k * alleles];
        for (const auto &[x, c] : d.alleles)
            delta += H(n[x] + sign * c) - H(n[x]);
        double typedChange = sign > 0 ? joinTyped[k] : leaveTyped[k];
        for (const auto &[l, t] : d.gaps) {
            const int64_t m = typed[k * loci + l];
            typedChange += (H(m + sign * t) - H(m)) - (H(m + sign * A) - H(m));
        }
        return delta - typedChange;
    };
    int moves = 0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        int moved = 0;
        for (int i = 0; i < N; ++i) {
            const size_t from = static_cast<size_t>(labels[i]);
            if (members[from] < 2)
                continue;
            d.Read(copies, i, A, L);
            const double leave = change(from, -1);
            size_t best = from;
            // A gain within rounding of the sums is none, so that no move
            // and its reverse can both count as gains.
            double bestGain = 1e-9 * std::max(1.0, std::fabs(leave));
            for (size_t k = 0; k < static_cast<size_t>(K); ++k) {
                if (k == from)
                    continue;
                const double gain = leave + change(k, +1);
                if (gain > bestGain) {
                    bestGain = gain;
                    best = k;
                }
            }
            if (best == from)
                continue;
            for (const auto &[x, c] : d.alleles) {
                counts[from * alleles + x] -= c;
                counts[best * alleles + x] += c;
            }
            for (int l = 0; l < L; ++l) {
                typed[from * loci + l] -= A;
                typed[best * loci + l] += A;
            }
            for (const auto &[l, t] : d.gaps) {
                typed[from * loci + l] += A - t;
                typed[best * loci + l] -= A - t;
            }
            sumTyped(from);
            sumTyped(best);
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

DistanceArray ProfileDistancesFrom(const GenotypeArray &X, const CopyAlleles &alleles, int threads)
{
    const int N = X.N(), A = X.A(), L = X.L();
    if (N < 2)
        return DistanceArray();
    const size_t copiesPerLocus = static_cast<size_t>(A);
    std::vector<int32_t> row(static_cast<size_t>(A) * L);
    const auto readRows = [&](int i) {
        for (int a = 0; a < A; ++a)
            alleles.Row(i, a, &row[static_cast<size_t>(a) * L]);
    };

    // The mean profile of every locus, and its squared norm.
    std::vector<double> mean(alleles.Alleles(), 0.0), typedAll(static_cast<size_t>(L), 0.0);
    for (int i = 0; i < N; ++i) {
        readRows(i);
        for (size_t c = 0; c < row.size(); ++c)
            if (row[c] >= 0) {
                mean[row[c]] += 1.0;
                typedAll[c % L] += 1.0;
            }
    }
    std::vector<double> meanSquare(static_cast<size_t>(L), 0.0);
    for (int l = 0; l < L; ++l)
        for (size_t g = alleles.Offset(l); g < alleles.Offset(l + 1); ++g) {
            mean[g] = typedAll[l] > 0 ? A * mean[g] / typedAll[l] : 0.0;
            meanSquare[l] += mean[g] * mean[g];
        }

    // Per individual its squared norm, and the loci where a copy is missing:
    // the typed copies, the dot product with the mean profile there, and the
    // copies' allele indices and raw values (at `at` in gapIndex, gapRaw).
    struct Gap {
        int locus, typed;
        double withMean;
        size_t at;
    };
    std::vector<std::vector<Gap>> gaps(static_cast<size_t>(N));
    std::vector<int32_t> gapIndex, gapRaw;
    std::vector<double> norm(static_cast<size_t>(N), 0.0);
    for (int i = 0; i < N; ++i) {
        readRows(i);
        for (int l = 0; l < L; ++l) {
            int n = 0, same = 0;
            double dot = 0.0;
            for (int a = 0; a < A; ++a) {
                const int32_t x = row[static_cast<size_t>(a) * L + l];
                if (x < 0)
                    continue;
                ++n;
                dot += mean[x];
                for (int b = 0; b < A; ++b)
                    same += x == row[static_cast<size_t>(b) * L + l];
            }
            norm[i] += n == 0 ? meanSquare[l] : static_cast<double>(same) * A * A / (static_cast<double>(n) * n);
            if (n == A)
                continue;
            gaps[i].push_back({l, n, n == 0 ? meanSquare[l] : dot * A / n, gapIndex.size()});
            for (int a = 0; a < A; ++a) {
                gapIndex.push_back(row[static_cast<size_t>(a) * L + l]);
                gapRaw.push_back(X.Value(i, a, l));
            }
        }
    }

    // The dot product of two wholly typed profiles is the number of equal
    // copy pairs, which the allele-sharing distances hold; only the loci
    // where either individual misses a copy need more: there the equal raw
    // values the allele sharing counted are replaced by the profiles' own
    // product. Where only one of them misses copies, the other's are all
    // typed, so the raw values counted equal are the equal alleles.
    const auto oneSided = [&](const Gap &g, int other) {
        double dot = 0.0;
        int shared = 0;
        for (size_t b = 0; b < copiesPerLocus; ++b) {
            const int32_t y = alleles.Index(other, static_cast<int>(b), g.locus);
            dot += mean[y];
            for (size_t a = 0; a < copiesPerLocus; ++a)
                shared += gapIndex[g.at + a] == y;
        }
        return g.typed == 0 ? dot : shared * (static_cast<double>(A) / g.typed - 1.0);
    };
    const auto twoSided = [&](const Gap &gi, const Gap &gk) {
        int counted = 0, shared = 0;
        for (size_t a = 0; a < copiesPerLocus; ++a)
            for (size_t b = 0; b < copiesPerLocus; ++b) {
                counted += gapRaw[gi.at + a] == gapRaw[gk.at + b];
                shared += gapIndex[gi.at + a] >= 0 && gapIndex[gi.at + a] == gapIndex[gk.at + b];
            }
        const double dot = gi.typed == 0   ? (gk.typed == 0 ? meanSquare[gi.locus] : gk.withMean)
                           : gk.typed == 0 ? gi.withMean
                                           : static_cast<double>(shared) * A * A / (static_cast<double>(gi.typed) * gk.typed);
        return dot - counted;
    };

    DistanceArray D = BuildDistanceMatrix(X, true);
    const double comparisons = static_cast<double>(L) * A * A;
    const int parts = std::clamp(ThreadsToUse(threads), 1, N - 1);
    // Rows dealt out in turn, as the rows shorten towards the end.
    RunParts(parts, "ProfileDistances", [&](int part) {
        for (int i = part; i + 1 < N; i += parts) {
            double *out = D.data() + PairPosition(static_cast<size_t>(N), static_cast<size_t>(i), static_cast<size_t>(i) + 1);
            for (int k = i + 1; k < N; ++k) {
                double dot = std::round((1.0 - out[k - i - 1]) * comparisons);
                const std::vector<Gap> &u = gaps[i], &v = gaps[k];
                size_t p = 0, q = 0;
                while (p < u.size() || q < v.size()) {
                    if (q == v.size() || (p < u.size() && u[p].locus < v[q].locus))
                        dot += oneSided(u[p++], k);
                    else if (p == u.size() || v[q].locus < u[p].locus)
                        dot += oneSided(v[q++], i);
                    else
                        dot += twoSided(u[p++], v[q++]);
                }
                out[k - i - 1] = std::max(norm[i] + norm[k] - 2.0 * dot, 0.0);
            }
        }
    });
    return D;
}

}  // namespace

int ClimbPartition(const GenotypeArray &X, Vctr1DInt &labels, int K, int sweeps)
{
    if (X.Empty())
        return 0;
    return Climb(CopyAlleles(X), X.N(), X.A(), X.L(), labels, K, sweeps);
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

DistanceArray ProfileDistances(const GenotypeArray &X, int threads)
{
    if (X.Empty())
        return DistanceArray();
    return ProfileDistancesFrom(X, CopyAlleles(X), threads);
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
    const CopyAlleles copies(X);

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
        const auto score = [&](int t) {
            const double v = outcome.starts[t].partitionLogLikelihood;
            return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
        };
        return score(s) > score(than) || (score(s) == score(than) && s < than);
    };
    const int parts = std::clamp(ThreadsToUse(threads), 1, n);
    RunParts(parts, "SearchStarts", [&](int) {
        for (int s; (s = next.fetch_add(1)) < n;) {
            SearchedStart &start = outcome.starts[s];
            EmEstimates em;
            CreateEstimates(N, K, settings.iterations, em);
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
