/*
 * Turns the membership matrices of many runs into column orders, modes and consensus matrices.
 * AlignStudy checks the input, sorts it by K, aligns each K on its own and then links each K to
 * the one before. Both stages rest on MatchColumns, which solves an assignment over squared column
 * distances. An order lists source columns, entry j naming the column that lands at j; orders are
 * chained with Compose, so the runs' own matrices are never rewritten, only the consensus matrices
 * are.
 */
#include "study/align.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

#include "study/assignment.h"

namespace study {

namespace {

std::vector<int> Identity(int k)
{
    std::vector<int> order(k);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Rows of non-negative memberships that sum to 1 differ by at most 2 in squared distance, as (1,
// 0) and (0, 1) do, so 2n is the largest total and the result runs from 0 to 1. For n = 2 and a
// squared distance of 1 it is 1 - 1/2 = 0.5. Without individuals there is nothing to divide by,
// and the matrices count as equal.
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
    for (int i = 0; i < a.N; ++i)
        for (std::size_t j = 0; j < orderA.size(); ++j) {
            const double d = a.At(i, orderA[j]) - b.At(i, orderB[j]);
            sum += d * d;
        }
    return sum;
}

// The one reordering that does what reordering by inner and then by outer
// does: PermuteColumns(PermuteColumns(q, inner), outer).
std::vector<int> Compose(const std::vector<int> &inner, const std::vector<int> &outer)
{
    std::vector<int> order(outer.size());
    // The argument order matters. With inner {2, 0, 1} and outer {1, 2, 0}, position 0 takes
    // inner[1] = 0, and the whole result is {0, 1, 2}.
    for (std::size_t j = 0; j < outer.size(); ++j)
        order[j] = inner[outer[j]];
    return order;
}

// Unknown (NaN) log-likelihoods rank below every known one.
double RankKey(double averageLogLikelihood)
{
    // NaN compares false with everything, which would break the ordering the sort relies on; minus
    // infinity gives unknown runs a definite place at the end.
    return std::isnan(averageLogLikelihood) ? -std::numeric_limits<double>::infinity() : averageLogLikelihood;
}

} // namespace

double Similarity(const MembershipMatrix &a, const MembershipMatrix &b)
{
    assert(a.N == b.N && a.K == b.K);
    return SimilarityFromSquaredDistance(SquaredDistance(a, Identity(a.K), b, Identity(b.K)), a.N);
}

std::vector<double> ColumnDistances(const MembershipMatrix &reference, const MembershipMatrix &other)
{
    assert(reference.N == other.N);
    const std::size_t kr = static_cast<std::size_t>(reference.K);
    const std::size_t ko = static_cast<std::size_t>(other.K);
    std::vector<double> distances(kr * ko, 0.0);
    for (int i = 0; i < reference.N; ++i) {
        // Both matrices are row-major, so one individual's memberships lie side by side. Each
        // individual adds its share to all column pairs, with pair (a, b) kept at a * ko + b.
        const double *r = reference.Values.data() + static_cast<std::size_t>(i) * kr;
        const double *o = other.Values.data() + static_cast<std::size_t>(i) * ko;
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
    assert(reference.N == other.N && reference.K <= other.K);
    // Squared distances rather than the overlaps trace(Q1^T Q2 P): for a
    // square matrix both give the same optimum, but when fewer columns are
    // matched than there are, overlaps would favour columns of large total
    // membership over columns that are close.
    const std::vector<double> distances = ColumnDistances(reference, other);
    // Entry a is the column of other given to reference column a, each column used at most once.
    // This needs at least as many columns as rows, hence the assertion on K.
    const std::vector<int> columnOf = MinCostAssignment(distances, reference.K, other.K);

    ColumnMatch match;
    match.Order = columnOf;
    std::vector<char> used(other.K, 0);
    double squared = 0.0;
    for (int a = 0; a < reference.K; ++a) {
        used[columnOf[a]] = 1;
        // Only matched columns are summed, so a column left over when other has more clusters does
        // not lower the similarity.
        squared += distances[a * other.K + columnOf[a]];
    }
    // Unmatched columns go to the end to make Order a full permutation: matches {2, 0} out of
    // three columns become {2, 0, 1}.
    for (int b = 0; b < other.K; ++b)
        if (!used[b])
            match.Order.push_back(b);
    match.Similarity = SimilarityFromSquaredDistance(squared, reference.N);
    return match;
}

KAlignment AlignWithinK(const std::vector<RunMembership> &runs, double threshold)
{
    assert(!runs.empty());
    const int k = runs.front().Q.K;
    const int n = runs.front().Q.N;

    std::vector<int> ranked(runs.size());
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) {
        return RankKey(runs[a].AverageLogLikelihood) >
               RankKey(runs[b].AverageLogLikelihood);
    });

    KAlignment result;
    result.K = k;
    // This run also comes first in the loop below, finds no mode to join and opens the first one,
    // so it is always that mode's best run.
    result.Reference = ranked.front();
    result.Runs.resize(runs.size());
    result.FromPreviousK = Identity(k);

    // Group: each run against the best run of every mode opened so far. Here
    // the orders map a run onto its mode's best run.
    std::vector<Mode> opened;
    for (int run : ranked) {
        const MembershipMatrix &q = runs[run].Q;
        int chosen = -1;
        ColumnMatch best;
        for (std::size_t m = 0; m < opened.size(); ++m) {
            ColumnMatch match = MatchColumns(runs[opened[m].BestRun()].Q, q);
            // The strict comparison keeps the earlier mode when two match equally well. With a
            // threshold of 0.97, similarities of 0.975 and 0.98 choose the second mode, while 0.96
            // alone opens a new one.
            if (match.Similarity >= threshold && (chosen < 0 || match.Similarity > best.Similarity)) {
                chosen = static_cast<int>(m);
                best = std::move(match);
            }
        }
        AlignedRun &aligned = result.Runs[run];
        if (chosen < 0) {
            chosen = static_cast<int>(opened.size());
            opened.emplace_back();
            aligned.Order = Identity(k);
            aligned.Similarity = 1.0;
        } else {
            aligned.Order = std::move(best.Order);
            aligned.Similarity = best.Similarity;
        }
        aligned.ModeIndex = chosen;
        // Runs arrive in ranked order, so the one that opened the mode stays at the front.
        // BestRun() depends on this.
        opened[chosen].Runs.push_back(run);
    }

    // Mean similarity, taken while the members are still in their best run's
    // colours (any common colouring gives the same distances).
    for (Mode &mode : opened) {
        const std::size_t members = mode.Runs.size();
        if (members < 2) {
            mode.MeanSimilarity = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        double sum = 0.0;
        for (std::size_t a = 0; a < members; ++a)
            for (std::size_t b = a + 1; b < members; ++b) {
                const int ra = mode.Runs[a];
                const int rb = mode.Runs[b];
                sum += SimilarityFromSquaredDistance(
                    SquaredDistance(runs[ra].Q, result.Runs[ra].Order,
                                    runs[rb].Q, result.Runs[rb].Order),
                    n);
            }
        // The divisor is the number of unordered pairs: 4 members make 4 * 3 / 2 = 6.
        mode.MeanSimilarity = sum / (static_cast<double>(members) * static_cast<double>(members - 1) / 2.0);
    }

    // Agreement of the whole K: every pair at its own best permutation, so
    // that runs of different modes count by how far apart they really are.
    if (runs.size() < 2) {
        result.MeanSimilarityAllRuns = std::numeric_limits<double>::quiet_NaN();
    } else {
        double sum = 0.0;
        // Solves one assignment per pair, so the work grows with the square of the number of runs:
        // 100 runs need 4950.
        for (std::size_t a = 0; a < runs.size(); ++a)
            for (std::size_t b = a + 1; b < runs.size(); ++b)
                sum += MatchColumns(runs[a].Q, runs[b].Q).Similarity;
        const double pairs = static_cast<double>(runs.size()) * static_cast<double>(runs.size() - 1) / 2.0;
        result.MeanSimilarityAllRuns = sum / pairs;
    }

    // Into the reference's colours: each best run is aligned to the
    // reference and its members follow it.
    const MembershipMatrix &reference = runs[result.Reference].Q;
    for (Mode &mode : opened) {
        const int best = mode.BestRun();
        const std::vector<int> bestOrder =
            best == result.Reference ? Identity(k) : MatchColumns(reference, runs[best].Q).Order;
        for (int run : mode.Runs) {
            AlignedRun &aligned = result.Runs[run];
            // The stored order leads from the run to its mode's best run, and bestOrder from there
            // to the reference, so it must be applied second. The best run starts from the
            // identity and ends with bestOrder itself.
            aligned.Order = Compose(aligned.Order, bestOrder);
        }
        mode.Consensus = ZeroMembership(n, k);
        // Summed after the orders have been updated, so the consensus is already in the
        // reference's colours.
        for (int run : mode.Runs) {
            const MembershipMatrix &q = runs[run].Q;
            const std::vector<int> &order = result.Runs[run].Order;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < k; ++j)
                    mode.Consensus.At(i, j) += q.At(i, order[j]);
        }
        const double members = static_cast<double>(mode.Runs.size());
        for (double &v : mode.Consensus.Values)
            v /= members;
    }

    // Largest first; the stable sort keeps the opening order (decreasing
    // log-likelihood of the best run) among equal sizes.
    std::vector<int> modeOrder = Identity(static_cast<int>(opened.size()));
    std::stable_sort(modeOrder.begin(), modeOrder.end(), [&](int a, int b) {
        return opened[a].Runs.size() > opened[b].Runs.size();
    });
    // The inverse of modeOrder. Modes of sizes 2, 1 and 4 give modeOrder {2, 0, 1} and newIndex
    // {1, 2, 0}: old mode 2 becomes mode 0. The runs still hold opening indices and are translated
    // once all modes have moved.
    std::vector<int> newIndex(opened.size());
    for (std::size_t m = 0; m < modeOrder.size(); ++m) {
        newIndex[modeOrder[m]] = static_cast<int>(m);
        result.Modes.push_back(std::move(opened[modeOrder[m]]));
    }
    for (AlignedRun &aligned : result.Runs)
        aligned.ModeIndex = newIndex[aligned.ModeIndex];
    return result;
}

void AlignToPreviousK(const KAlignment &previous, KAlignment &current)
{
    assert(previous.K < current.K);
    // Only the two major modes are compared, but the resulting order is applied to every run and
    // consensus of the current K. One shared permutation leaves the modes aligned to one another
    // as before.
    const ColumnMatch match = MatchColumns(previous.Modes.front().Consensus, current.Modes.front().Consensus);
    current.FromPreviousK = Compose(current.FromPreviousK, match.Order);
    current.SimilarityToPreviousK = match.Similarity;
    for (AlignedRun &run : current.Runs)
        run.Order = Compose(run.Order, match.Order);
    for (Mode &mode : current.Modes)
        mode.Consensus = PermuteColumns(mode.Consensus, match.Order);
}

void AlignAcrossK(std::vector<KAlignment> &alignments)
{
    // Ascending order is essential: alignments[i - 1] has already been renumbered when the next K
    // is matched to it, so the numbering of the smallest K carries through to the largest.
    for (std::size_t i = 1; i < alignments.size(); ++i)
        AlignToPreviousK(alignments[i - 1], alignments[i]);
}

// Takes the first run as the model for the others. On failure the message is written through
// error, which must point to a string.
bool CheckRunsOfK(const std::vector<RunMembership> &runs, int n, std::string *error)
{
    if (runs.empty()) {
        *error = "a K without runs";
        return false;
    }
    const RunMembership &lead = runs.front();
    if (n < 0)
        n = lead.Q.N;
    for (const RunMembership &run : runs) {
        if (run.Q.K != lead.Q.K) {
            *error = "run " + run.Name + " has " + std::to_string(run.Q.K) + " clusters and run " + lead.Name +
                     " of the same K has " + std::to_string(lead.Q.K);
            return false;
        }
        if (run.Q.N != n) {
            *error = "run " + run.Name + " (K = " + std::to_string(run.Q.K) + ") has " + std::to_string(run.Q.N) +
                     " individuals where the others have " + std::to_string(n);
            return false;
        }
        assert(run.Q.Values.size() == static_cast<std::size_t>(run.Q.N) * static_cast<std::size_t>(run.Q.K));
    }
    return true;
}

bool AlignStudy(const std::vector<std::vector<RunMembership>> &runsByK, double threshold,
                std::vector<KAlignment> &alignments, std::string *error)
{
    alignments.clear();
    // Written as a negated range test so that a NaN threshold is rejected too. The result was
    // cleared beforehand, so a failed check leaves it empty.
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        std::ostringstream text;
        text << "the similarity threshold " << threshold << " is not between 0 and 1";
        *error = text.str();
        return false;
    }
    int n = -1;
    for (const std::vector<RunMembership> &runs : runsByK) {
        if (!CheckRunsOfK(runs, n, error))
            return false;
        // The first K sets the number of individuals, and every later K is held to it.
        n = runs.front().Q.N;
    }

    // Sorts indices, leaving the caller's runs in place. Reading front() is valid here because the
    // checks above have refused any K without runs.
    std::vector<std::size_t> byK(runsByK.size());
    std::iota(byK.begin(), byK.end(), 0);
    std::sort(byK.begin(), byK.end(), [&](std::size_t a, std::size_t b) {
        return runsByK[a].front().Q.K < runsByK[b].front().Q.K;
    });
    // After sorting, equal Ks are neighbours, so comparing adjacent entries finds every repeat.
    // AlignToPreviousK needs strictly growing Ks.
    for (std::size_t i = 1; i < byK.size(); ++i)
        if (runsByK[byK[i]].front().Q.K == runsByK[byK[i - 1]].front().Q.K) {
            *error = "K = " + std::to_string(runsByK[byK[i]].front().Q.K) + " is given twice";
            return false;
        }

    for (std::size_t index : byK)
        alignments.push_back(AlignWithinK(runsByK[index], threshold));
    AlignAcrossK(alignments);
    return true;
}

} // namespace study
