#include "clustering/em.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include "clustering/hclustering.h"
#include "base/errors.h"

// Every sum below runs in the order of the plain algorithm (individuals in
// order, copies then loci, clusters in order), so the fast layout changes
// where numbers live, not which numbers come out.

namespace {

constexpr double kLogFloor = -707.0;
constexpr double kExpCap = 707.0;
// exp() of anything below this is exactly 0 (the smallest subnormal is
// e^-744.4), so such terms need no call.
constexpr double kExpUnderflow = -746.0;

// Table rows hold the clusters padded to a multiple of this many columns.
constexpr int kLanes = 4;

inline double FloorLog(double logValue)
{
    return logValue < kLogFloor ? kLogFloor : logValue;
}

// A term below e^-38.2 times the largest term already added is below a
// quarter unit in the last place of the running sum (2^-55 of it, exp being
// within one unit of the truth), so adding it cannot change the sum.
constexpr double kAbsorbedBelow = 38.2;

// Posteriors of one individual from its scores s[0..K): p[k] = 1 / sum over
// k2 of e^min(s[k2] - s[k], 707), the diagonal term being e^0, summed over k2
// in order. Terms that cannot change the running sum (see kAbsorbedBelow,
// kExpUnderflow) are left out, which gives the same sum with fewer exp()
// calls. Returns the index of the first largest score and leaves that row's
// sum in *bestSum.
int Posterior(const double *s, double *p, int K, double expCapValue, double *bestSum)
{
    const double none = -std::numeric_limits<double>::infinity();
    int best = 0;
    for (int k = 1; k < K; ++k)
        if (s[k] > s[best])
            best = k;
    for (int k = 0; k < K; ++k) {
        double sum = 0.0;
        double absorbed = none;  // exponents below this change nothing
        const double sk = s[k];
        for (int k2 = 0; k2 < K; ++k2) {
            double d = k2 == k ? 0.0 : s[k2] - sk;
            if (d < absorbed || d < kExpUnderflow)
                continue;
            double term;
            if (d >= kExpCap) {
                d = kExpCap;
                term = expCapValue;
            } else {
                term = k2 == k ? 1.0 : std::exp(d);
            }
            sum += term;
            absorbed = std::max(absorbed, d - kAbsorbedBelow);
        }
        if (k == best)
            *bestSum = sum;
        p[k] = 1.0 / sum;
    }
    return best;
}

// Hot loops over table rows of W = B * kLanes columns (B = 0: the column
// count comes at run time), built for the baseline and for AVX2. The lanes
// hold different clusters, so no sum is reordered or contracted and both
// builds give the same numbers.
#define KELMARA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

// Vectors pass by reference: the baseline has no registers of this width.
inline void LoadLanes(Lanes &v, const double *p)
{
    std::memcpy(&v, p, sizeof v);
}

inline void StoreLanes(double *p, const Lanes &v)
{
    std::memcpy(p, &v, sizeof v);
}

// s[k] += table[rows[c] + k] for every c in order.
template <int B>
KELMARA_VECTOR_CLONES void AddRows(const uint32_t *rows, size_t count, const double *table, double *s, int columns)
{
    if constexpr (B > 0) {
        Lanes acc[B], t;
        for (int b = 0; b < B; ++b)
            LoadLanes(acc[b], s + b * kLanes);
        for (size_t c = 0; c < count; ++c)
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, table + rows[c] + b * kLanes);
                acc[b] += t;
            }
        for (int b = 0; b < B; ++b)
            StoreLanes(s + b * kLanes, acc[b]);
    } else {
        for (size_t c = 0; c < count; ++c) {
            const double *t = table + rows[c];
            for (int k = 0; k < columns; ++k)
                s[k] += t[k];
        }
    }
}

// AddRows for two individuals at once: two independent chains of additions
// keep the adder busy where one chain would wait on each sum.
template <int B>
KELMARA_VECTOR_CLONES void AddRowsTwo(const uint32_t *rowsA, const uint32_t *rowsB, size_t count,
                                      const double *table, double *sA, double *sB, int columns)
{
    if constexpr (B > 0) {
        Lanes accA[B], accB[B], t;
        for (int b = 0; b < B; ++b) {
            LoadLanes(accA[b], sA + b * kLanes);
            LoadLanes(accB[b], sB + b * kLanes);
        }
        for (size_t c = 0; c < count; ++c)
            for (int b = 0; b < B; ++b) {
                LoadLanes(t, table + rowsA[c] + b * kLanes);
                accA[b] += t;
                LoadLanes(t, table + rowsB[c] + b * kLanes);
                accB[b] += t;
            }
        for (int b = 0; b < B; ++b) {
            StoreLanes(sA + b * kLanes, accA[b]);
            StoreLanes(sB + b * kLanes, accB[b]);
        }
    } else {
        AddRows<0>(rowsA, count, table, sA, columns);
        AddRows<0>(rowsB, count, table, sB, columns);
    }
}

// c[k] += copies * p[k] over the W columns of one counts row.
template <int B>
inline void AddWeighted(double *c, double copies, const double *p, int columns)
{
    if constexpr (B > 0) {
        Lanes row, weight;
        for (int b = 0; b < B; ++b) {
            LoadLanes(row, c + b * kLanes);
            LoadLanes(weight, p + b * kLanes);
            row += copies * weight;
            StoreLanes(c + b * kLanes, row);
        }
    } else {
        for (int k = 0; k < columns; ++k)
            c[k] += copies * p[k];
    }
}

// M-step sums of one haploid individual: its weights onto its allele rows.
template <int B>
KELMARA_VECTOR_CLONES void AddHaploid(const uint32_t *rows, int L, const double *p, double *counts, int columns)
{
    for (int l = 0; l < L; ++l)
        AddWeighted<B>(counts + rows[l], 1.0, p, columns);
}

// M-step sums of one diploid individual. second[l] is the row of copy 1, or,
// when both copies carry the same allele, a spare row of the locus at or
// above firstSpareRow: then twice the weight goes onto the row of copy 0 in
// one addition (the count n = 2) and the weight once more onto the spare
// row, which nothing reads.
template <int B>
KELMARA_VECTOR_CLONES void AddDiploid(const uint32_t *first, const uint32_t *second, int L, uint32_t firstSpareRow,
                                      const double *p, double *counts, int columns)
{
    // Indexed, not branched on: homozygotes come in no predictable order.
    static constexpr double kCopies[2] = {1.0, 2.0};
    for (int l = 0; l < L; ++l) {
        AddWeighted<B>(counts + first[l], kCopies[second[l] >= firstSpareRow], p, columns);
        AddWeighted<B>(counts + second[l], 1.0, p, columns);
    }
}

// One allele of one individual at one locus with its copy count, for
// ploidies above 2.
struct CopyCount {
    uint32_t row;
    double copies;
};

template <int B>
KELMARA_VECTOR_CLONES void AddCopyCounts(const CopyCount *entries, size_t count, const double *p, double *counts,
                                         int columns)
{
    for (size_t e = 0; e < count; ++e)
        AddWeighted<B>(counts + entries[e].row, entries[e].copies, p, columns);
}

struct Kernels {
    decltype(&AddRows<0>) addRows;
    decltype(&AddRowsTwo<0>) addRowsTwo;
    decltype(&AddHaploid<0>) addHaploid;
    decltype(&AddDiploid<0>) addDiploid;
    decltype(&AddCopyCounts<0>) addCopyCounts;
};

template <int B>
Kernels KernelsOfWidth()
{
    return {AddRows<B>, AddRowsTwo<B>, AddHaploid<B>, AddDiploid<B>, AddCopyCounts<B>};
}

Kernels PickKernels(int columns)
{
    switch (columns / kLanes) {
    case 1: return KernelsOfWidth<1>();
    case 2: return KernelsOfWidth<2>();
    case 3: return KernelsOfWidth<3>();
    case 4: return KernelsOfWidth<4>();
    case 5: return KernelsOfWidth<5>();
    case 6: return KernelsOfWidth<6>();
    case 7: return KernelsOfWidth<7>();
    case 8: return KernelsOfWidth<8>();
    default: return KernelsOfWidth<0>();
    }
}

class EmKernel {
public:
    EmKernel(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K)
        : N_(static_cast<int>(X.size())), A_(N_ > 0 ? static_cast<int>(X[0].size()) : 0),
          L_(static_cast<int>(AlleleValues.size())), K_(K), columns_((K + kLanes - 1) / kLanes * kLanes),
          kernels_(PickKernels(columns_))
    {
        rowOfLocus_.resize(static_cast<size_t>(L_) + 1);
        size_t rows = 0;
        for (int l = 0; l < L_; ++l) {
            rowOfLocus_[l] = rows;
            rows += AlleleValues[l].size();
        }
        rowOfLocus_[L_] = rows;
        rows_ = rows;
        // After the allele rows come, per locus, a row for missing copies
        // (zeros in the log tables; in the counts it gathers what missing
        // copies would add) and a spare row for homozygotes (AddDiploid).
        // One of each per locus keeps every M-step addition of an
        // individual on a row of its own, so none waits on the one before.
        const size_t tableSize = (rows_ + 2 * static_cast<size_t>(L_)) * static_cast<size_t>(columns_);
        if (tableSize > std::numeric_limits<uint32_t>::max())
            FailRun("Data Too Large - RunEM");
        auto missingRow = [&](int l) { return static_cast<uint32_t>((rows_ + l) * columns_); };
        firstSpareRow_ = static_cast<uint32_t>((rows_ + L_) * columns_);

        copyRow_.resize(static_cast<size_t>(N_) * A_ * L_);
        for (int l = 0; l < L_; ++l) {
            const Vctr1DInt &values = AlleleValues[l];
            const bool sorted = std::is_sorted(values.begin(), values.end());
            for (int i = 0; i < N_; ++i)
                for (int a = 0; a < A_; ++a) {
                    const int32_t x = X[i][a][l];
                    int j = -1;
                    if (x >= 0 && sorted) {
                        const auto it = std::lower_bound(values.begin(), values.end(), x);
                        if (it != values.end() && *it == x)
                            j = static_cast<int>(it - values.begin());
                    } else if (x >= 0) {
                        j = AlleleIndex(AlleleValues, l, x);
                    }
                    copyRow_[(static_cast<size_t>(i) * A_ + a) * L_ + l] =
                        j < 0 ? missingRow(l) : static_cast<uint32_t>((rowOfLocus_[l] + j) * columns_);
                }
        }
        if (A_ == 2) {
            secondCopyRow_.resize(static_cast<size_t>(N_) * L_);
            for (int i = 0; i < N_; ++i)
                for (int l = 0; l < L_; ++l) {
                    const uint32_t r0 = CopyRow(i, 0, l), r1 = CopyRow(i, 1, l);
                    secondCopyRow_[static_cast<size_t>(i) * L_ + l] =
                        r0 == r1 ? firstSpareRow_ + static_cast<uint32_t>(l * columns_) : r1;
                }
        }
        if (A_ > 2)
            BuildCopyCounts();

        prob_.assign(static_cast<size_t>(N_) * columns_, 0.0);
        counts_.assign(tableSize, 0.0);
        freq_.assign(rows_ * columns_, 0.0);
        flooredLog_.assign(tableSize, 0.0);
        plainLog_.assign(tableSize, 0.0);
        rowDiffMask_.assign(tableSize, 0);
        mixSum_.assign(columns_, 0.0);
        mix_.assign(columns_, 0.0);
        mixFlooredLog_.assign(columns_, 0.0);
        mixPlainLog_.assign(columns_, 0.0);
        scores_.assign(2 * static_cast<size_t>(columns_), 0.0);
        plainScores_.assign(columns_, 0.0);
        expCapValue_ = std::exp(kExpCap);
    }

    void LoadMemberships(const Vctr2DDbl &P)
    {
        for (int i = 0; i < N_; ++i)
            for (int k = 0; k < K_; ++k)
                prob_[static_cast<size_t>(i) * columns_ + k] = P[i][k];
    }

    void Run(int I, EmVariant updateVariant, RandomSource &rng, Vctr1DDbl &history)
    {
        const int early = static_cast<int>(I * 0.1);
        double exponent = std::pow(1.2, -early);
        ClearCounts();
        for (int i = 0; i < N_; ++i)
            AccumulateCounts(i);
        for (int t = 0; t < I; ++t) {
            FinishMStep();
            const bool last = t + 1 == I;
            if (!last)
                ClearCounts();
            const bool inEarlyPhase = t < early;
            double logLik = 0.0;
            double *scoresA = scores_.data();
            double *scoresB = scoresA + columns_;
            for (int i = 0; i < N_; i += 2) {
                const bool two = i + 1 < N_;
                Scores(i, two, scoresA, scoresB);
                for (int m = i; m <= i + (two ? 1 : 0); ++m) {
                    double *p = &prob_[static_cast<size_t>(m) * columns_];
                    logLik += EStep(m, m == i ? scoresA : scoresB, p);
                    if (inEarlyPhase && updateVariant == EmVariant::Annealed)
                        Anneal(p, exponent);
                    else if (inEarlyPhase && updateVariant == EmVariant::Stochastic)
                        Harden(p, rng);
                    if (!last)
                        AccumulateCounts(m);
                }
            }
            if (inEarlyPhase && updateVariant == EmVariant::Annealed)
                exponent *= 1.2;
            history[t] = logLik;
            if ((t + 1) % 100 == 0)
                std::cout << (t + 1) << " Iterations Completed" << std::endl;
        }
    }

    void StoreEstimates(EmEstimates &em) const
    {
        for (int i = 0; i < N_; ++i)
            for (int k = 0; k < K_; ++k)
                em.ClusteringProb[i][k] = prob_[static_cast<size_t>(i) * columns_ + k];
        for (int k = 0; k < K_; ++k) {
            em.MixingProp[k] = mix_[k];
            for (int l = 0; l < L_; ++l) {
                Vctr1DDbl &f = em.AlleleFreq[k][l];
                for (size_t j = 0; j < f.size(); ++j)
                    f[j] = freq_[(rowOfLocus_[l] + j) * columns_ + k];
            }
        }
    }

private:
    void BuildCopyCounts()
    {
        copyCountStart_.assign(static_cast<size_t>(N_) + 1, 0);
        for (int i = 0; i < N_; ++i) {
            copyCountStart_[i] = copyCounts_.size();
            for (int l = 0; l < L_; ++l)
                for (int a = 0; a < A_; ++a) {
                    const uint32_t row = CopyRow(i, a, l);
                    bool seen = row >= rows_ * columns_;  // missing
                    for (int b = 0; b < a && !seen; ++b)
                        seen = CopyRow(i, b, l) == row;
                    if (seen)
                        continue;
                    int copies = 0;
                    for (int b = a; b < A_; ++b)
                        copies += CopyRow(i, b, l) == row;
                    copyCounts_.push_back({row, static_cast<double>(copies)});
                }
        }
        copyCountStart_[N_] = copyCounts_.size();
    }

    uint32_t CopyRow(int i, int a, int l) const { return copyRow_[(static_cast<size_t>(i) * A_ + a) * L_ + l]; }

    void ClearCounts()
    {
        std::fill(counts_.begin(), counts_.end(), 0.0);
        std::fill(mixSum_.begin(), mixSum_.end(), 0.0);
    }

    // M-step sums: the weight of individual i in every cluster, times its
    // copy count, onto the rows of its alleles.
    void AccumulateCounts(int i)
    {
        const double *p = &prob_[static_cast<size_t>(i) * columns_];
        for (int k = 0; k < columns_; ++k)
            mixSum_[k] += p[k];
        const uint32_t *rows = &copyRow_[static_cast<size_t>(i) * A_ * L_];
        if (A_ == 1)
            kernels_.addHaploid(rows, L_, p, counts_.data(), columns_);
        else if (A_ == 2)
            kernels_.addDiploid(rows, &secondCopyRow_[static_cast<size_t>(i) * L_], L_, firstSpareRow_, p,
                                counts_.data(), columns_);
        else
            // Through data(): an individual with every copy missing has no
            // entry, and the list may be empty, so no element may be named.
            kernels_.addCopyCounts(copyCounts_.data() + copyCountStart_[i], copyCountStart_[i + 1] - copyCountStart_[i],
                                   p, counts_.data(), columns_);
    }

    // Mixing proportions, frequencies and their log tables from the sums.
    void FinishMStep()
    {
        const double invN = 1.0 / N_;
        mixDiffMask_ = 0;
        for (int k = 0; k < K_; ++k) {
            mix_[k] = invN * mixSum_[k];
            const double lv = std::log(mix_[k]);
            mixPlainLog_[k] = lv;
            mixFlooredLog_[k] = FloorLog(lv);
            if (lv < kLogFloor)
                mixDiffMask_ |= ClusterBit(k);
        }
        for (int l = 0; l < L_; ++l) {
            const size_t first = rowOfLocus_[l], end = rowOfLocus_[l + 1];
            for (int k = 0; k < K_; ++k) {
                double sum = 0.0;
                for (size_t g = first; g < end; ++g)
                    sum += counts_[g * columns_ + k];
                const double inv = 1.0 / sum;
                for (size_t g = first; g < end; ++g) {
                    const double c = counts_[g * columns_ + k];
                    // A cluster without weight here keeps 0 (no 0/0); a sum
                    // too small to invert divides instead.
                    freq_[g * columns_ + k] = sum == 0.0 ? 0.0 : (inv <= DBL_MAX ? c * inv : c / sum);
                }
            }
        }
        anyRowDiffers_ = false;
        for (size_t g = 0; g < rows_; ++g) {
            uint64_t differs = 0;
            for (int k = 0; k < K_; ++k) {
                const size_t at = g * columns_ + k;
                const double lv = std::log(freq_[at]);
                plainLog_[at] = lv;
                flooredLog_[at] = FloorLog(lv);
                if (lv < kLogFloor)
                    differs |= ClusterBit(k);
            }
            rowDiffMask_[g * columns_] = differs;
            anyRowDiffers_ |= differs != 0;
        }
    }

    // Floored log scores of individual i (and i + 1 when two).
    void Scores(int i, bool two, double *sA, double *sB) const
    {
        const size_t copies = static_cast<size_t>(A_) * L_;
        const uint32_t *rowsA = &copyRow_[static_cast<size_t>(i) * copies];
        std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sA);
        if (two) {
            std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sB);
            kernels_.addRowsTwo(rowsA, rowsA + copies, copies, flooredLog_.data(), sA, sB, columns_);
        } else {
            kernels_.addRows(rowsA, copies, flooredLog_.data(), sA, columns_);
        }
    }

    // Posteriors of individual i from its scores s into p; returns its
    // log-likelihood term.
    double EStep(int i, const double *s, double *p)
    {
        const size_t copies = static_cast<size_t>(A_) * L_;
        const uint32_t *rows = &copyRow_[static_cast<size_t>(i) * copies];
        double bestSum = 0.0;
        const int best = Posterior(s, p, K_, expCapValue_, &bestSum);
        if (!NeedsPlainLogs(rows, copies, s, best))
            return s[best] + std::log(bestSum);
        // Some parameter met by this individual is 0 or below e^-707: the
        // floored scores differ from the true ones, so form those.
        double *t = plainScores_.data();
        std::copy(mixPlainLog_.begin(), mixPlainLog_.end(), t);
        kernels_.addRows(rows, copies, plainLog_.data(), t, columns_);
        double m = t[0];
        for (int k = 1; k < K_; ++k)
            m = std::max(m, t[k]);
        if (m == -std::numeric_limits<double>::infinity())
            return m;
        double sum = 0.0;
        for (int k = 0; k < K_; ++k)
            sum += std::exp(t[k] - m);
        return m + std::log(sum);
    }

    // The floored and the plain scores differ only in clusters whose
    // parameters met here are 0 or below e^-707. When every such cluster
    // scores more than 746 below the best one, its term is exactly 0 in both
    // forms (the plain score is never above the floored one) and the best
    // cluster's row sum of the E-step is the plain sum.
    bool NeedsPlainLogs(const uint32_t *rows, size_t copies, const double *s, int best) const
    {
        if (mixDiffMask_ == 0 && !anyRowDiffers_)
            return false;
        uint64_t mask = mixDiffMask_;
        for (size_t c = 0; c < copies; ++c)
            mask |= rowDiffMask_[rows[c]];
        if (mask == 0)
            return false;
        if (K_ > 64 || (mask >> best & 1))
            return true;
        for (int k = 0; k < K_; ++k)
            if ((mask >> k & 1) && !(s[k] - s[best] < kExpUnderflow))
                return true;
        return false;
    }

    uint64_t ClusterBit(int k) const { return K_ > 64 ? ~uint64_t{0} : uint64_t{1} << k; }

    void Anneal(double *p, double exponent) const
    {
        double sum = 0.0;
        for (int k = 0; k < K_; ++k) {
            p[k] = std::pow(p[k], exponent);
            sum += p[k];
        }
        const double inv = 1.0 / sum;
        for (int k = 0; k < K_; ++k)
            p[k] *= inv;
    }

    void Harden(double *p, RandomSource &rng) const
    {
        const int chosen = DrawCategory(rng, p, static_cast<size_t>(K_));
        for (int k = 0; k < K_; ++k)
            p[k] = k == chosen ? 1.0 : 0.0;
    }

    const int N_, A_, L_, K_;
    const int columns_;
    const Kernels kernels_;
    size_t rows_ = 0;
    uint32_t firstSpareRow_ = 0;
    std::vector<uint32_t> secondCopyRow_;  // diploid: row of copy 1, or the locus's spare row for homozygotes
    std::vector<size_t> rowOfLocus_;
    std::vector<uint32_t> copyRow_;  // per individual, copy, locus: offset of the allele's table row
    std::vector<CopyCount> copyCounts_;
    std::vector<size_t> copyCountStart_;
    std::vector<double> prob_;
    std::vector<double> counts_;
    std::vector<double> freq_;
    std::vector<double> flooredLog_;
    std::vector<double> plainLog_;
    // Per table row (at the row's offset), the clusters whose entry there is 0
    // or below e^-707; all bits when K is above 64.
    std::vector<uint64_t> rowDiffMask_;
    bool anyRowDiffers_ = false;
    std::vector<double> mixSum_, mix_, mixFlooredLog_, mixPlainLog_;
    uint64_t mixDiffMask_ = 0;
    std::vector<double> scores_, plainScores_;
    double expCapValue_ = 0.0;
};

}  // namespace

double FlooredLog(double v)
{
    return v == 0.0 ? kLogFloor : FloorLog(std::log(v));
}

void PosteriorFromScores(double *scores, int K)
{
    std::vector<double> p(static_cast<size_t>(std::max(K, 0)));
    double bestSum = 0.0;
    if (K > 0)
        Posterior(scores, p.data(), K, std::exp(kExpCap), &bestSum);
    std::copy(p.begin(), p.end(), scores);
}

void StartEM(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod, RandomSource &rng,
             EmEstimates &em)
{
    em = EmEstimates{};
    em.EarlyPhaseLength = static_cast<int>(I * 0.1);
    const int N = static_cast<int>(X.size());
    const int L = static_cast<int>(AlleleValues.size());
    const size_t clusters = static_cast<size_t>(std::max(K, 0));
    const Vctr1DDbl dirichletParams(clusters, 1.0);
    em.MixingProp.assign(clusters, 1.0 / K);
    InitVctr2D(em.ClusteringProb, N, K, 0.0);
    if (K >= 1) {
        switch (startMethod) {
        case EmStart::Random:
            for (int i = 0; i < N; ++i)
                em.ClusteringProb[i][DrawCategory(rng, em.MixingProp)] = 1.0;
            break;
        case EmStart::Dirichlet:
            for (int i = 0; i < N; ++i)
                rng.Dirichlet(clusters, dirichletParams.data(), em.ClusteringProb[i].data());
            break;
        case EmStart::Hierarchical: {
            Vctr1DInt labels = HClustering(X, kWard, K, true);
            RelabelClusters(labels, K, L, rng);
            StartMatrixFromLabels(labels, em.ClusteringProb);
            break;
        }
        }
    }
    Vctr1DInt J(static_cast<size_t>(L));
    for (int l = 0; l < L; ++l)
        J[l] = static_cast<int32_t>(AlleleValues[l].size());
    InitVctr3D(em.AlleleFreq, K, L, J, 0.0);
    em.LogLikHistory.assign(static_cast<size_t>(std::max(I, 0)), 0.0);
}

void IterateEM(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, int I, EmVariant updateVariant,
               RandomSource &rng, EmEstimates &em)
{
    if (X.empty() || K < 1 || I < 1)
        return;
    EmKernel kernel(X, AlleleValues, K);
    kernel.LoadMemberships(em.ClusteringProb);
    kernel.Run(I, updateVariant, rng, em.LogLikHistory);
    kernel.StoreEstimates(em);
}

void RunEM(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em)
{
    StartEM(X, AlleleValues, K, I, startMethod, rng, em);
    IterateEM(X, AlleleValues, K, I, updateVariant, rng, em);
}

void SmoothAlleleFreq(Vctr3DDbl &AlleleFreq, int largestAlleleCount, RandomSource &rng)
{
    const bool few = largestAlleleCount < 100;
    const double low = few ? 0.001 : 0.0001;
    const double mean = few ? 0.01 : 0.001;
    const double sd = few ? 0.001 : 0.0001;
    const double floor = few ? 0.002 : 0.0002;
    for (auto &cluster : AlleleFreq)
        for (auto &locus : cluster)
            for (double &f : locus) {
                if (f < low)
                    f = mean + rng.Gaussian(sd);
                if (f < floor)
                    f = floor;
            }
    for (auto &cluster : AlleleFreq)
        for (auto &locus : cluster) {
            double sum = 0.0;
            for (const double f : locus)
                sum += f;
            const double inv = 1.0 / sum;
            for (double &f : locus)
                f *= inv;
        }
}

double AverageLogLikelihood(const Vctr1DDbl &LogLikHistory, int earlyPhaseLength)
{
    if (LogLikHistory.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const size_t count = std::min(static_cast<size_t>(std::max(earlyPhaseLength, 1)), LogLikHistory.size());
    double sum = 0.0;
    for (size_t t = LogLikHistory.size() - count; t < LogLikHistory.size(); ++t)
        sum += LogLikHistory[t];
    return sum / static_cast<double>(count);
}
