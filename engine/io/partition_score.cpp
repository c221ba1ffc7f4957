/*
 * Scores a hard partition by counting alleles per cluster and then summing each individual's
 * mixture likelihood in logs. CopyAlleles first gives every locus its own stretch of one running
 * index, so a cluster's counts and log frequencies are flat rows that the output of Row() indexes
 * directly. PartitionLogLikelihood goes through the individuals twice, once to count and once to
 * score. CopyAlleles keeps a reference to X, which must outlive it and stay unchanged.
 */
#include "io/partition_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

CopyAlleles::CopyAlleles(const GenotypeArray &X) : X_(X)
{
    const int L = X.Empty() ? 0 : X.L();
    // One entry more than there are loci, so an empty X still has the single offset 0 and
    // Alleles() returns 0.
    offset_.assign(static_cast<size_t>(L) + 1, 0);
    if (!X.Wide()) {
        // Locus l's codes take the places offset_[l] + code; the missing
        // values' places stay unused.
        for (int l = 0; l < L; ++l) {
            const Vctr1DInt &table = X.Table(l);
            // Tables {-9, 0, 1} and {-9, 0, 1, 2} give offsets 0, 3, 7, so code 2 at the second
            // locus becomes 3 + 2 = 5. Any negative value, not just -9, maps to -1.
            for (size_t c = 0; c < table.size(); ++c)
                codeIndex_.push_back(table[c] < 0 ? -1 : static_cast<int32_t>(offset_[l] + c));
            offset_[l + 1] = offset_[l] + table.size();
        }
        return;
    }
    values_.resize(static_cast<size_t>(L));
    for (int l = 0; l < L; ++l) {
        Vctr1DInt &values = values_[l];
        for (int i = 0; i < X.N(); ++i)
            for (int a = 0; a < X.A(); ++a)
                if (const int32_t x = X.Raw(i, a)[l]; x >= 0)
                    values.push_back(x);
        // unique() drops only equal neighbours, so the sort must come first; WideIndex's binary
        // search relies on the same order.
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        offset_[l + 1] = offset_[l] + values.size();
    }
}

void CopyAlleles::Row(int i, int a, int32_t *out) const
{
    const int L = static_cast<int>(offset_.size()) - 1;
    if (X_.Packed()) {
        for (int l = 0; l < L; ++l)
            out[l] = codeIndex_[offset_[l] + Code(i, a, l)];
        return;
    }
    if (!X_.Wide()) {
        const uint8_t *codes = X_.Codes(i, a);
        for (int l = 0; l < L; ++l)
            out[l] = codeIndex_[offset_[l] + codes[l]];
        return;
    }
    const int32_t *raw = X_.Raw(i, a);
    for (int l = 0; l < L; ++l)
        out[l] = WideIndex(l, raw[l]);
}

int32_t CopyAlleles::WideIndex(int l, int32_t value) const
{
    if (value < 0)
        return -1;
    const Vctr1DInt &values = values_[static_cast<size_t>(l)];
    // The value comes from X, so it is present and lower_bound lands exactly on it. With values
    // {100, 104, 110} and offset 3, 104 has rank 1 and gives 4.
    const auto at = std::lower_bound(values.begin(), values.end(), value);
    return static_cast<int32_t>(offset_[static_cast<size_t>(l)] + static_cast<size_t>(at - values.begin()));
}

int HardLabel(const double *row, int K)
{
    int best = 0;
    // The strict comparison keeps the first of equal values: {0.4, 0.4, 0.2} gives 0.
    for (int k = 1; k < K; ++k)
        if (row[k] > row[best])
            best = k;
    return best;
}

Vctr1DInt HardLabels(const Vctr2DDbl &P)
{
    Vctr1DInt labels(P.size(), 0);
    for (size_t i = 0; i < P.size(); ++i)
        labels[i] = HardLabel(P[i].data(), static_cast<int>(P[i].size()));
    return labels;
}

double PartitionLogLikelihood(const GenotypeArray &X, const Vctr1DInt &labels, int K)
{
    if (X.Empty() || K < 1)
        return 0.0;
    const int N = X.N(), A = X.A(), L = X.L();
    const CopyAlleles alleles(X);
    const size_t width = alleles.Alleles();
    const size_t clusters = static_cast<size_t>(K);
    std::vector<int32_t> rows(static_cast<size_t>(A) * L);
    std::vector<double> counts(clusters * width, 0.0), typed(clusters * L, 0.0), members(clusters, 0.0);
    for (int i = 0; i < N; ++i) {
        // The label is used directly as an index, so labels needs an entry in 0 .. K - 1 for each
        // of the N individuals.
        const size_t k = static_cast<size_t>(labels[i]);
        members[k] += 1.0;
        for (int a = 0; a < A; ++a) {
            alleles.Row(i, a, rows.data());
            for (int l = 0; l < L; ++l)
                if (rows[l] >= 0) {
                    counts[k * width + rows[l]] += 1.0;
                    typed[k * L + l] += 1.0;
                }
        }
    }
    const double none = -std::numeric_limits<double>::infinity();
    // Alleles a cluster lacks keep minus infinity, the log of 0. Where a count is positive its
    // typed count is too, so the division below never has a zero divisor.
    std::vector<double> logFreq(counts.size(), none);
    for (size_t k = 0; k < clusters; ++k)
        for (int l = 0; l < L; ++l)
            for (size_t g = alleles.Offset(l); g < alleles.Offset(l + 1); ++g)
                if (counts[k * width + g] > 0.0)
                    logFreq[k * width + g] = std::log(counts[k * width + g] / typed[k * L + l]);

    double total = 0.0;
    std::vector<double> terms(clusters);
    for (int i = 0; i < N; ++i) {
        for (int a = 0; a < A; ++a)
            alleles.Row(i, a, rows.data() + static_cast<size_t>(a) * L);
        double best = none;
        for (size_t k = 0; k < clusters; ++k) {
            // An empty cluster starts at minus infinity and the loop below is skipped. A missing
            // copy adds nothing to s, which amounts to a factor of 1.
            double s = members[k] > 0.0 ? std::log(members[k] / N) : none;
            const double *f = &logFreq[k * width];
            for (size_t c = 0; c < rows.size() && s > none; ++c)
                if (rows[c] >= 0)
                    s += f[rows[c]];
            terms[k] = s;
            best = std::max(best, s);
        }
        if (best == none)
            return none;
        // Sums the clusters relative to the best one, because exp of a large negative log would
        // underflow to 0. Two terms of -1000 give exp(0) + exp(0) = 2, so the individual adds
        // -1000 + ln 2, about -999.31.
        double sum = 0.0;
        for (size_t k = 0; k < clusters; ++k)
            if (terms[k] > none)
                sum += std::exp(terms[k] - best);
        total += best + std::log(sum);
    }
    return total;
}
