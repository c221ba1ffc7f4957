#include "align.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

#include "assignment.h"

namespace {

std::vector<int> Identity(int k)
{
    std::vector<int> order(static_cast<std::size_t>(k));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

double SimilarityFromSquaredDistance(double squared, int n)
{
    if (n == 0)
        return 1.0;
    return 1.0 - std::sqrt(squared) / std::sqrt(2.0 * n);
}

// ||a[:, orderA] - b[:, orderB]||_F^2 without making the reordered copies.
double SquaredDistance(const MembershipMatrix &a, const std::vector<int> &orderA, const MembershipMatrix &b,
                       const std::vector<int> &orderB)
{
    double sum = 0.0;
    for (int i = 0; i < a.n; ++i)
        for (std::size_t j = 0; j < orderA.size(); ++j) {
            const double d = a.At(i, orderA[j]) - b.At(i, orderB[j]);
            sum += d * d;
        }
    return sum;
}

// Composition of reorderings: applying inner, then outer, to a run's columns.
std::vector<int> Compose(const std::vector<int> &inner, const std::vector<int> &outer)
{
    std::vector<int> order(outer.size());
    for (std::size_t j = 0; j < outer.size(); ++j)
        order[j] = inner[static_cast<std::size_t>(outer[j])];
    return order;
}

// Unknown (NaN) log-likelihoods rank below every known one.
double RankKey(double averageLogLikelihood)
{
    return std::isnan(averageLogLikelihood) ? -std::numeric_limits<double>::infinity() : averageLogLikelihood;
}

}  // namespace

double Similarity(const MembershipMatrix &a, const MembershipMatrix &b)
{
    assert(a.n == b.n && a.k == b.k);
    return SimilarityFromSquaredDistance(SquaredDistance(a, Identity(a.k), b, Identity(b.k)), a.n);
}

std::vector<double> ColumnDistances(const MembershipMatrix &reference, const MembershipMatrix &other)
{
    assert(reference.n == other.n);
    const std::size_t kr = static_cast<std::size_t>(reference.k);
    const std::size_t ko = static_cast<std::size_t>(other.k);
    std::vector<double> distances(kr * ko, 0.0);
    for (int i = 0; i < reference.n; ++i) {
        const double *r = reference.values.data() + static_cast<std::size_t>(i) * kr;
        const double *o = other.values.data() + static_cast<std::size_t>(i) * ko;
        for (std::size_t a = 0; a < kr; ++a)
            for (std::size_t b = 0; b < ko; ++b) {
                const double d = r[a] - o[b];
                distances[a * ko + b] += d * d;
            }
    }
    return distances;
}

ColumnMatch MatchColumns(const MembershipMatrix &reference, const MembershipMatrix &other)
{
    assert(reference.n == other.n && reference.k <= other.k);
    // Squared distances rather than the overlaps trace(Q1^T Q2 P): for a
    // square matrix both give the same optimum, but when fewer columns are
    // matched than there are, overlaps would favour columns of large total
    // membership over columns that are close.
    const std::vector<double> distances = ColumnDistances(reference, other);
    const std::vector<int> columnOf = MinCostAssignment(distances, reference.k, other.k);

    ColumnMatch match;
    match.order = columnOf;
    std::vector<char> used(static_cast<std::size_t>(other.k), 0);
    double squared = 0.0;
    for (int a = 0; a < reference.k; ++a) {
        used[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(a)])] = 1;
        squared += distances[static_cast<std::size_t>(a) * static_cast<std::size_t>(other.k) +
                             static_cast<std::size_t>(columnOf[static_cast<std::size_t>(a)])];
    }
    for (int b = 0; b < other.k; ++b)
        if (!used[static_cast<std::size_t>(b)])
            match.order.push_back(b);
    match.similarity = SimilarityFromSquaredDistance(squared, reference.n);
    return match;
}

KAlignment AlignWithinK(const std::vector<RunMembership> &runs, double threshold)
{
    assert(!runs.empty());
    const int k = runs.front().q.k;
    const int n = runs.front().q.n;

    std::vector<int> ranked(runs.size());
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) {
        return RankKey(runs[static_cast<std::size_t>(a)].averageLogLikelihood) >
               RankKey(runs[static_cast<std::size_t>(b)].averageLogLikelihood);
    });

    KAlignment result;
    result.k = k;
    result.reference = ranked.front();
    result.runs.resize(runs.size());
    result.fromPreviousK = Identity(k);

    // Group: each run against the best run of every mode opened so far. Here
    // the orders map a run onto its mode's best run.
    std::vector<Mode> opened;
    for (int run : ranked) {
        const MembershipMatrix &q = runs[static_cast<std::size_t>(run)].q;
        int chosen = -1;
        ColumnMatch best;
        for (std::size_t m = 0; m < opened.size(); ++m) {
            ColumnMatch match = MatchColumns(runs[static_cast<std::size_t>(opened[m].BestRun())].q, q);
            if (match.similarity >= threshold && (chosen < 0 || match.similarity > best.similarity)) {
                chosen = static_cast<int>(m);
                best = std::move(match);
            }
        }
        AlignedRun &aligned = result.runs[static_cast<std::size_t>(run)];
        if (chosen < 0) {
            chosen = static_cast<int>(opened.size());
            opened.emplace_back();
            aligned.order = Identity(k);
            aligned.similarity = 1.0;
        } else {
            aligned.order = std::move(best.order);
            aligned.similarity = best.similarity;
        }
        aligned.mode = chosen;
        opened[static_cast<std::size_t>(chosen)].runs.push_back(run);
    }

    // Mean similarity, taken while the members are still in their best run's
    // colours (any common colouring gives the same distances).
    for (Mode &mode : opened) {
        const std::size_t members = mode.runs.size();
        if (members < 2)
            continue;
        double sum = 0.0;
        for (std::size_t a = 0; a < members; ++a)
            for (std::size_t b = a + 1; b < members; ++b) {
                const int ra = mode.runs[a];
                const int rb = mode.runs[b];
                sum += SimilarityFromSquaredDistance(
                    SquaredDistance(runs[static_cast<std::size_t>(ra)].q, result.runs[static_cast<std::size_t>(ra)].order,
                                    runs[static_cast<std::size_t>(rb)].q, result.runs[static_cast<std::size_t>(rb)].order),
                    n);
            }
        mode.meanSimilarity = sum / (static_cast<double>(members) * static_cast<double>(members - 1) / 2.0);
    }

    // Into the reference's colours: each best run is aligned to the
    // reference and its members follow it.
    const MembershipMatrix &reference = runs[static_cast<std::size_t>(result.reference)].q;
    for (Mode &mode : opened) {
        const int best = mode.BestRun();
        const std::vector<int> bestOrder =
            best == result.reference ? Identity(k) : MatchColumns(reference, runs[static_cast<std::size_t>(best)].q).order;
        for (int run : mode.runs) {
            AlignedRun &aligned = result.runs[static_cast<std::size_t>(run)];
            aligned.order = Compose(aligned.order, bestOrder);
        }
        mode.consensus = ZeroMembership(n, k);
        for (int run : mode.runs) {
            const MembershipMatrix &q = runs[static_cast<std::size_t>(run)].q;
            const std::vector<int> &order = result.runs[static_cast<std::size_t>(run)].order;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < k; ++j)
                    mode.consensus.At(i, j) += q.At(i, order[static_cast<std::size_t>(j)]);
        }
        const double members = static_cast<double>(mode.runs.size());
        for (double &v : mode.consensus.values)
            v /= members;
    }

    // Largest first; the stable sort keeps the opening order (decreasing
    // log-likelihood of the best run) among equal sizes.
    std::vector<int> modeOrder = Identity(static_cast<int>(opened.size()));
    std::stable_sort(modeOrder.begin(), modeOrder.end(), [&](int a, int b) {
        return opened[static_cast<std::size_t>(a)].runs.size() > opened[static_cast<std::size_t>(b)].runs.size();
    });
    std::vector<int> newIndex(opened.size());
    for (std::size_t m = 0; m < modeOrder.size(); ++m) {
        newIndex[static_cast<std::size_t>(modeOrder[m])] = static_cast<int>(m);
        result.modes.push_back(std::move(opened[static_cast<std::size_t>(modeOrder[m])]));
    }
    for (AlignedRun &aligned : result.runs)
        aligned.mode = newIndex[static_cast<std::size_t>(aligned.mode)];
    return result;
}

void AlignAcrossK(std::vector<KAlignment> &alignments)
{
    for (std::size_t i = 1; i < alignments.size(); ++i) {
        const KAlignment &previous = alignments[i - 1];
        KAlignment &current = alignments[i];
        assert(previous.k < current.k);
        const ColumnMatch match = MatchColumns(previous.modes.front().consensus, current.modes.front().consensus);
        current.fromPreviousK = match.order;
        current.similarityToPreviousK = match.similarity;
        for (AlignedRun &run : current.runs)
            run.order = Compose(run.order, match.order);
        for (Mode &mode : current.modes)
            mode.consensus = PermuteColumns(mode.consensus, match.order);
    }
}

bool AlignStudy(const std::vector<std::vector<RunMembership>> &runsByK, double threshold,
                std::vector<KAlignment> &alignments, std::string &error)
{
    alignments.clear();
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        std::ostringstream text;
        text << "the similarity threshold " << threshold << " is not between 0 and 1";
        error = text.str();
        return false;
    }
    const RunMembership *first = nullptr;
    for (const std::vector<RunMembership> &runs : runsByK) {
        if (runs.empty()) {
            error = "a K without runs";
            return false;
        }
        if (!first)
            first = &runs.front();
        const RunMembership &lead = runs.front();
        for (const RunMembership &run : runs) {
            if (run.q.k != lead.q.k) {
                error = "run " + run.name + " has " + std::to_string(run.q.k) + " clusters and run " + lead.name +
                        " of the same K has " + std::to_string(lead.q.k);
                return false;
            }
            if (run.q.n != first->q.n) {
                error = "run " + run.name + " (K = " + std::to_string(run.q.k) + ") has " + std::to_string(run.q.n) +
                        " individuals and run " + first->name + " (K = " + std::to_string(first->q.k) + ") has " +
                        std::to_string(first->q.n);
                return false;
            }
            assert(run.q.values.size() == static_cast<std::size_t>(run.q.n) * static_cast<std::size_t>(run.q.k));
        }
    }

    std::vector<std::size_t> byK(runsByK.size());
    std::iota(byK.begin(), byK.end(), 0);
    std::sort(byK.begin(), byK.end(), [&](std::size_t a, std::size_t b) {
        return runsByK[a].front().q.k < runsByK[b].front().q.k;
    });
    for (std::size_t i = 1; i < byK.size(); ++i)
        if (runsByK[byK[i]].front().q.k == runsByK[byK[i - 1]].front().q.k) {
            error = "K = " + std::to_string(runsByK[byK[i]].front().q.k) + " is given twice";
            return false;
        }

    for (std::size_t index : byK)
        alignments.push_back(AlignWithinK(runsByK[index], threshold));
    AlignAcrossK(alignments);
    return true;
}
