/*
 * Turns soft memberships into hard labels, scores a hard partition and improves one by single
 * moves. The score and the climb both decode genotypes into allele indices through AlleleRows and
 * keep flat tables, cluster after cluster, built afresh from the labels passed in. Those labels
 * index the tables unchecked, so they must lie in 0..K-1. The two optimise different sums: the
 * score adds up all clusters for an individual, the climb counts only its labelled cluster, so a
 * climb that gains need not raise the score.
 */
#include "clustering/partition_score.h"

#include "clustering/genotype_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

Vctr1DInt HardLabels(const Vctr2DDbl &P)
{
    Vctr1DInt labels(P.size(), 0);
    for (size_t i = 0; i < P.size(); ++i) {
        int best = 0;
        // An empty row, or one whose first entry is NaN, keeps label 0, as no comparison succeeds.
        for (size_t k = 1; k < P[i].size(); ++k)
            if (P[i][k] > P[i][best])
                best = static_cast<int>(k);
        labels[i] = best;
    }
    return labels;
}

double PartitionLogLikelihood(const GenotypeArray &X, const Vctr2DInt &AlleleValues, const Vctr1DInt &labels, int K)
{
    const int N = X.N(), A = X.A();
    const int L = static_cast<int>(AlleleValues.size());
    if (N < 1 || K < 1)
        return 0.0;
    // Start of each locus's alleles within a cluster's block: loci of 3 and 2 alleles give 0, 3,
    // 5, the last being the block's width.
    std::vector<size_t> offset(static_cast<size_t>(L) + 1, 0);
    for (int l = 0; l < L; ++l)
        offset[l + 1] = offset[l] + AlleleValues[l].size();
    const size_t alleles = offset[L];
    const size_t clusters = static_cast<size_t>(K);

    AlleleRows rows(X, AlleleValues);
    std::vector<int32_t> row(static_cast<size_t>(A) * L);
    std::vector<double> counts(clusters * alleles, 0.0), typed(clusters * L, 0.0), members(clusters, 0.0);
    for (int i = 0; i < N; ++i) {
        const size_t k = static_cast<size_t>(labels[i]);
        members[k] += 1.0;
        for (int a = 0; a < A; ++a) {
            rows.Row(i, a, row.data());
            for (int l = 0; l < L; ++l)
                if (row[l] >= 0) {
                    counts[k * alleles + offset[l] + row[l]] += 1.0;
                    typed[k * L + l] += 1.0;
                }
        }
    }
    // Stands for the log of a zero frequency. A positive count implies a positive typed total, so
    // the division below never meets zero.
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> logFreq(counts.size(), none);
    for (size_t k = 0; k < clusters; ++k)
        for (int l = 0; l < L; ++l)
            for (size_t g = offset[l]; g < offset[l + 1]; ++g)
                if (counts[k * alleles + g] > 0.0)
                    logFreq[k * alleles + g] = std::log(counts[k * alleles + g] / typed[k * L + l]);

    double total = 0.0;
    std::vector<double> terms(clusters);
    for (int i = 0; i < N; ++i) {
        // Now all A copies are held at once, copy a from a * L, because every cluster rereads
        // them.
        for (int a = 0; a < A; ++a)
            rows.Row(i, a, row.data() + static_cast<size_t>(a) * L);
        double best = none;
        for (size_t k = 0; k < clusters; ++k) {
            double s = members[k] > 0.0 ? std::log(members[k] / N) : none;
            const double *f = &logFreq[k * alleles];
            // Once one allele is absent from the cluster its product is zero, so the remaining
            // copies are skipped.
            for (int a = 0; a < A && s > none; ++a) {
                const int32_t *copies = row.data() + static_cast<size_t>(a) * L;
                for (int l = 0; l < L; ++l)
                    if (copies[l] >= 0)
                        s += f[offset[l] + copies[l]];
            }
            terms[k] = s;
            best = std::max(best, s);
        }
        if (best == none)
            return none;
        // Taking out the largest term avoids underflow: for terms -1000 and -1001 both
        // exponentials would be 0, but -1000 + ln(1 + 0.368) gives about -999.69.
        double sum = 0.0;
        for (size_t k = 0; k < clusters; ++k)
            if (terms[k] > none)
                sum += std::exp(terms[k] - best);
        total += best + std::log(sum);
    }
    return total;
}

int ClimbPartition(const GenotypeArray &X, const Vctr2DInt &AlleleValues, Vctr1DInt &labels, int K, int sweeps)
{
    const int N = X.N(), A = X.A();
    const int L = static_cast<int>(AlleleValues.size());
    if (N < 2 || K < 2)
        return 0;
    std::vector<size_t> offset(static_cast<size_t>(L) + 1, 0);
    for (int l = 0; l < L; ++l)
        offset[l + 1] = offset[l] + AlleleValues[l].size();
    const size_t alleles = offset[L];
    // Every individual's copies as allele indices, -1 for missing.
    AlleleRows decode(X, AlleleValues);
    std::vector<int32_t> copies(static_cast<size_t>(N) * A * L);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            decode.Row(i, a, &copies[(static_cast<size_t>(i) * A + a) * L]);
    std::vector<int64_t> counts(static_cast<size_t>(K) * alleles, 0), typed(static_cast<size_t>(K) * L, 0),
        members(static_cast<size_t>(K), 0);
    for (int i = 0; i < N; ++i) {
        const size_t k = static_cast<size_t>(labels[i]);
        ++members[k];
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l)
                if (const int32_t x = copies[(static_cast<size_t>(i) * A + a) * L + l]; x >= 0) {
                    ++counts[k * alleles + offset[l] + x];
                    ++typed[k * L + l];
                }
    }
    // h(n) = n ln n for every count a table can reach.
    std::vector<double> h(static_cast<size_t>(N) * A + 2, 0.0);
    // Starting at 2 leaves h(0) = h(1) = 0, the right limit, without taking ln 0.
    for (size_t n = 2; n < h.size(); ++n)
        h[n] = static_cast<double>(n) * std::log(static_cast<double>(n));
    // The change in the classification log-likelihood when individual i
    // leaves cluster k (sign -1) or joins it (+1): sum over its loci of the
    // change in sum_j h(n_j) - h(typed), and the change in h(members).
    std::vector<int> alleleCount(static_cast<size_t>(A));
    // The log-likelihood is a sum of h terms per cluster less the constant N ln N, so only the
    // terms the individual touches are needed. With sign -1 it must still be counted in k, or an
    // index could fall below 0.
    const auto change = [&](int i, size_t k, int sign) {
        double d = h[members[k] + sign] - h[members[k]];
        for (int l = 0; l < L; ++l) {
            int t = 0;
            for (int a = 0; a < A; ++a) {
                const int32_t x = copies[(static_cast<size_t>(i) * A + a) * L + l];
                if (x < 0)
                    continue;
                ++t;
                // Each distinct allele of the individual once, with its copies.
                bool seen = false;
                for (int b = 0; b < a && !seen; ++b)
                    seen = copies[(static_cast<size_t>(i) * A + b) * L + l] == x;
                if (seen)
                    continue;
                // Equal copies must go in together, since h is not linear: a homozygote raising a
                // count from 3 to 5 adds h(5) - h(3) = 4.75, not twice h(4) - h(3) = 4.50.
                int c = 0;
                for (int b = a; b < A; ++b)
                    c += copies[(static_cast<size_t>(i) * A + b) * L + l] == x;
                const int64_t n = counts[k * alleles + offset[l] + x];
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
            // A lone member stays put, though a cluster that starts empty can still be joined.
            if (members[from] < 2)
                continue;
            // Computed once for all targets: leaving does not alter another cluster's counts, so
            // the two changes simply add.
            const double leave = change(i, from, -1);
            size_t best = from;
            // The threshold scales with the rounding error, 5e-6 for a leave of -5000, so rounding
            // noise cannot shuttle an individual back and forth.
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
                    if (const int32_t x = copies[(static_cast<size_t>(i) * A + a) * L + l]; x >= 0) {
                        --counts[from * alleles + offset[l] + x];
                        --typed[from * L + l];
                        ++counts[best * alleles + offset[l] + x];
                        ++typed[best * L + l];
                    }
            --members[from];
            ++members[best];
            // The label must change along with the tables, as the next sweep reads it to know
            // which counts to take away.
            labels[i] = static_cast<int32_t>(best);
            ++moved;
        }
        moves += moved;
        // With the tables unchanged, another sweep would only repeat the same decisions.
        if (moved == 0)
            break;
    }
    return moves;
}
