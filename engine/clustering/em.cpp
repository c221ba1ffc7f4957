#include "clustering/em.h"

#include <sched.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "clustering/em_kernels.h"
#include "clustering/em_numerics.h"
#include "clustering/hclustering.h"

// The iterations compute exactly what the plain algorithm computes: every sum
// runs in its order (individuals in order, copies then loci, clusters in
// order), and memberships are held times 2^kScale so that nothing is ever
// subnormal (em_numerics.h). The fast layout and the threads change where and
// when numbers are formed, not which numbers come out.

using namespace em_numerics;

namespace {

constexpr double kLogFloor = -707.0;
constexpr int kMaxThreads = 1024;

inline double FloorLog(double logValue)
{
    return logValue < kLogFloor ? kLogFloor : logValue;
}

// Frequencies below this have a logarithm below -707 whatever the last bit of
// exp and log: their floored logarithm is -707 without calling log.
const double kSurelyFlooredScaled = std::exp(kLogFloor) * (1.0 - 0x1p-40) * kUp;

// The plain 1.0 / sum, times 2^kScale, is finite exactly when this is.
constexpr double kLargestFiniteInverse = std::numeric_limits<double>::max() * kDown;

// Tables whose rows of 8 doubles fill one cache line each.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T *p, size_t) noexcept { ::operator delete(p, std::align_val_t{64}); }
    friend bool operator==(const CacheLineAllocator &, const CacheLineAllocator &) { return true; }
};

using Table = std::vector<double, CacheLineAllocator<double>>;

struct Range {
    int begin = 0, end = 0;
};

Range PartOf(int count, int part, int parts)
{
    const auto at = [&](int p) { return static_cast<int>(static_cast<long long>(count) * p / parts); };
    return {at(part), at(part + 1)};
}

// The whole state of the iterations: the recoded genotypes as table rows, the
// scaled memberships, the count, frequency and log tables, and the threads'
// scratch space.
class EmWorkspace {
public:
    EmWorkspace(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, const EmOptions &options);

    void LoadMemberships(const Vctr2DDbl &P);
    void Iterate(int I, EmVariant updateVariant, RandomSource &rng, Vctr1DDbl &history);
    void StoreEstimates(EmEstimates &em) const;

private:
    struct PartScratch {
        std::vector<double> scoresA, scoresB, exponents, plainScores, powers;
        bool anyRowFlagged = false;
    };

    // Layout
    void IndexCopies(const Vctr3DInt &X, const Vctr2DInt &AlleleValues);
    uint32_t CopyRow(int i, int a, int l) const { return copyRow_[(static_cast<size_t>(i) * A_ + a) * L_ + l]; }
    double *Membership(int i) { return prob_.data() + static_cast<size_t>(i) * W_; }
    uint64_t ClusterBit(int k) const { return K_ > 64 ? ~uint64_t{0} : uint64_t{1} << k; }

    // M-step
    void SumMemberships();
    void AccumulateCounts(int part);
    void FinishMixing();
    void FinishFrequencies(int part);
    void StoreFrequency(size_t at, double scaled, uint64_t &flags, int k);

    // E-step
    void EStep(int part, int t);
    void Scores(int i, bool two, double *sA, double *sB) const;
    double Posterior(int i, const double *s, PartScratch &scratch);
    void Anneal(int i, PartScratch &scratch);
    void DrawHardMemberships(RandomSource &rng);

    // Log-likelihood
    double LogLikelihood(int i, const double *s, const int *order, double bestSum, PartScratch &scratch) const;
    double PlainScore(int i, int k) const;

    // Iterations
    void Work(int part);
    void Sync();
    void SerialStep();
    void AfterEStep(int t);

    const int N_, A_, L_, K_;
    const int W_; // table row width: K padded to whole lanes
    const TableKernels kernels_;
    const OrderedExpSum expSum_;
    std::vector<double> cappedMembership_; // [m]: scaled 1 / (e^707 added m times)
    const double pseudoScaled_;
    FloatAudit *const audit_;
    int parts_ = 1;

    size_t rows_ = 0; // allele rows; then one missing-copy row and one spare row per locus
    std::vector<size_t> rowOfLocus_;
    std::vector<uint32_t> copyRow_;      // per individual, copy, locus: row of the allele
    std::vector<uint32_t> secondCopyRow_; // diploid: row of copy 1, or the locus's spare row for homozygotes
    std::vector<CopyCount> copyCounts_;  // ploidy > 2: per individual and locus, A entries
    uint32_t firstSpareRow_ = 0;

    Table prob_;       // N x W memberships times 2^kScale
    Table counts_;     // raw counts times 2^kScale
    Table freq_;       // plain frequencies (subnormals held as their bits)
    Table flooredLog_; // floored logarithms; zeros in the missing-copy rows
    std::vector<uint64_t> rowFlags_; // per row: clusters whose frequency has a logarithm below -707
    Table mixSum_;
    std::vector<double> mix_, mixFlooredLog_, mixPlainLog_;
    uint64_t mixFlags_ = 0;
    bool anyFlagged_ = false;
    std::vector<double> logLikTerm_; // per individual, summed in order
    std::vector<int> scoreOrder_;    // per individual: its clusters by score, highest first
    std::vector<PartScratch> scratch_;

    // The run of Iterate
    int I_ = 0, early_ = 0;
    EmVariant variant_ = EmVariant::Plain;
    RandomSource *rng_ = nullptr;
    Vctr1DDbl *history_ = nullptr;
    double exponent_ = 1.0;
    long serialSteps_ = 0;
    struct SerialCompletion {
        EmWorkspace *workspace;
        void operator()() noexcept { workspace->SerialStep(); }
    };
    std::barrier<SerialCompletion> *sync_ = nullptr;
};

// ---------------------------------------------------------------------------
// Layout

EmWorkspace::EmWorkspace(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, const EmOptions &options)
    : N_(static_cast<int>(X.size())), A_(N_ > 0 ? static_cast<int>(X[0].size()) : 0),
      L_(static_cast<int>(AlleleValues.size())), K_(K), W_((K + kLanes - 1) / kLanes * kLanes),
      kernels_(KernelsForColumns(W_)), expSum_(K), pseudoScaled_(ScaleUp(options.pseudoCount)),
      audit_(options.audit)
{
    cappedMembership_.resize(static_cast<size_t>(K_) + 1);
    for (int m = 1; m <= K_; ++m)
        cappedMembership_[m] = ScaledReciprocal(expSum_.CappedSum(m));
    parts_ = std::clamp(std::min(ThreadsToUse(options.threads), N_), 1, kMaxThreads);
    rowOfLocus_.resize(static_cast<size_t>(L_) + 1);
    for (int l = 0; l < L_; ++l) {
        rowOfLocus_[l] = rows_;
        rows_ += AlleleValues[l].size();
    }
    rowOfLocus_[L_] = rows_;
    const size_t countRows = rows_ + 2 * static_cast<size_t>(L_);
    if (countRows > std::numeric_limits<uint32_t>::max())
        FailRun("Data Too Large - RunEM");
    firstSpareRow_ = static_cast<uint32_t>(rows_ + L_);
    IndexCopies(X, AlleleValues);

    const size_t W = static_cast<size_t>(W_);
    prob_.assign(static_cast<size_t>(N_) * W, 0.0);
    counts_.assign(countRows * W, 0.0);
    freq_.assign(rows_ * W, 0.0);
    flooredLog_.assign((rows_ + L_) * W, 0.0);
    rowFlags_.assign(rows_ + L_, 0);
    mixSum_.assign(W, 0.0);
    mix_.assign(K_, 0.0);
    mixFlooredLog_.assign(W, 0.0);
    mixPlainLog_.assign(K_, 0.0);
    logLikTerm_.assign(N_, 0.0);
    scoreOrder_.resize(static_cast<size_t>(N_) * K_);
    for (size_t at = 0; at < scoreOrder_.size(); ++at)
        scoreOrder_[at] = static_cast<int>(at % K_);
    scratch_.resize(parts_);
    for (PartScratch &s : scratch_) {
        s.scoresA.assign(W, 0.0);
        s.scoresB.assign(W, 0.0);
        s.exponents.assign(K_, 0.0);
        s.plainScores.assign(K_, 0.0);
        s.powers.assign(K_, 0.0);
    }
}

// Every copy of every individual as the table row of its allele (the locus's
// missing-copy row for a missing value); for diploids the second copy's row
// or the spare row, for higher ploidies each allele once with its count.
void EmWorkspace::IndexCopies(const Vctr3DInt &X, const Vctr2DInt &AlleleValues)
{
    copyRow_.resize(static_cast<size_t>(N_) * A_ * L_);
    for (int l = 0; l < L_; ++l) {
        const Vctr1DInt &values = AlleleValues[l];
        const bool sorted = std::is_sorted(values.begin(), values.end());
        const auto missingRow = static_cast<uint32_t>(rows_ + l);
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
                    j < 0 ? missingRow : static_cast<uint32_t>(rowOfLocus_[l] + j);
            }
    }
    if (A_ == 2) {
        secondCopyRow_.resize(static_cast<size_t>(N_) * L_);
        for (int i = 0; i < N_; ++i)
            for (int l = 0; l < L_; ++l) {
                const uint32_t r0 = CopyRow(i, 0, l), r1 = CopyRow(i, 1, l);
                secondCopyRow_[static_cast<size_t>(i) * L_ + l] = r0 == r1 ? firstSpareRow_ + l : r1;
            }
    }
    if (A_ > 2) {
        // A entries per individual and locus, unused ones adding nothing
        // onto the missing-copy row.
        copyCounts_.assign(static_cast<size_t>(N_) * L_ * A_, CopyCount{0, 0.0});
        for (int i = 0; i < N_; ++i)
            for (int l = 0; l < L_; ++l) {
                CopyCount *entry = &copyCounts_[(static_cast<size_t>(i) * L_ + l) * A_];
                const auto missingRow = static_cast<uint32_t>(rows_ + l);
                for (int a = 0; a < A_; ++a)
                    entry[a] = {missingRow, 0.0};
                int used = 0;
                for (int a = 0; a < A_; ++a) {
                    const uint32_t row = CopyRow(i, a, l);
                    bool seen = row == missingRow;
                    for (int b = 0; b < a && !seen; ++b)
                        seen = CopyRow(i, b, l) == row;
                    if (seen)
                        continue;
                    int copies = 0;
                    for (int b = a; b < A_; ++b)
                        copies += CopyRow(i, b, l) == row;
                    entry[used++] = {row, static_cast<double>(copies)};
                }
            }
    }
}

void EmWorkspace::LoadMemberships(const Vctr2DDbl &P)
{
    for (int i = 0; i < N_; ++i)
        for (int k = 0; k < K_; ++k)
            Membership(i)[k] = ScaleUp(P[i][k]);
}

void EmWorkspace::StoreEstimates(EmEstimates &em) const
{
    for (int i = 0; i < N_; ++i)
        for (int k = 0; k < K_; ++k)
            em.ClusteringProb[i][k] = ScaleDown(prob_[static_cast<size_t>(i) * W_ + k]);
    for (int k = 0; k < K_; ++k) {
        em.MixingProp[k] = mix_[k];
        for (int l = 0; l < L_; ++l) {
            Vctr1DDbl &f = em.AlleleFreq[k][l];
            for (size_t j = 0; j < f.size(); ++j)
                f[j] = freq_[(rowOfLocus_[l] + j) * W_ + k];
        }
    }
}

// ---------------------------------------------------------------------------
// M-step: sums of the memberships, then mixing proportions and frequencies
// with their logarithms.

void EmWorkspace::SumMemberships()
{
    std::fill(mixSum_.begin(), mixSum_.end(), 0.0);
    for (int i = 0; i < N_; ++i) {
        const double *p = Membership(i);
        for (int k = 0; k < W_; ++k)
            mixSum_[k] += p[k];
    }
}

// The raw counts of the loci of one part: each count sums over all
// individuals in order, whichever part does it.
void EmWorkspace::AccumulateCounts(int part)
{
    const Range loci = PartOf(L_, part, parts_);
    if (loci.begin == loci.end)
        return;
    const size_t W = static_cast<size_t>(W_);
    const auto clearRows = [&](size_t first, size_t end) {
        std::fill(counts_.begin() + static_cast<ptrdiff_t>(first * W), counts_.begin() + static_cast<ptrdiff_t>(end * W),
                  0.0);
    };
    clearRows(rowOfLocus_[loci.begin], rowOfLocus_[loci.end]);
    clearRows(rows_ + loci.begin, rows_ + loci.end);
    clearRows(firstSpareRow_ + loci.begin, firstSpareRow_ + loci.end);
    const size_t count = static_cast<size_t>(loci.end - loci.begin);
    for (int i = 0; i < N_; ++i) {
        const double *p = Membership(i);
        const size_t at = static_cast<size_t>(i) * L_ + loci.begin;
        if (A_ == 1)
            kernels_.addHaploid(&copyRow_[at], count, p, counts_.data(), W_);
        else if (A_ == 2)
            kernels_.addDiploid(&copyRow_[static_cast<size_t>(i) * 2 * L_ + loci.begin], &secondCopyRow_[at], count,
                                firstSpareRow_, p, counts_.data(), W_);
        else
            kernels_.addCopyCounts(&copyCounts_[at * A_], count * A_, p, counts_.data(), W_);
    }
}

void EmWorkspace::FinishMixing()
{
    const double invN = 1.0 / N_;
    mixFlags_ = 0;
    for (int k = 0; k < K_; ++k) {
        const double scaled = ScaledProduct(invN, mixSum_[k]);
        mix_[k] = ScaleDown(scaled);
        const double lv = scaled >= kNormalScaled ? std::log(mix_[k]) : LibraryLog(mix_[k]);
        mixPlainLog_[k] = lv;
        mixFlooredLog_[k] = FloorLog(lv);
        if (lv < kLogFloor)
            mixFlags_ |= ClusterBit(k);
    }
    anyFlagged_ = mixFlags_ != 0;
    for (const PartScratch &s : scratch_)
        anyFlagged_ |= s.anyRowFlagged;
}

// Frequencies of the loci of one part: per cluster and locus the raw counts
// times 1 over their sum (the quotient where that inverse is infinite), or
// with a pseudo-count p, (c + p) / (sum + J p).
void EmWorkspace::FinishFrequencies(int part)
{
    const Range loci = PartOf(L_, part, parts_);
    bool anyRowFlagged = false;
    for (int l = loci.begin; l < loci.end; ++l) {
        const size_t first = rowOfLocus_[l], end = rowOfLocus_[l + 1];
        std::vector<uint64_t>::iterator flags = rowFlags_.begin() + static_cast<ptrdiff_t>(first);
        std::fill(flags, flags + static_cast<ptrdiff_t>(end - first), 0);
        for (int k = 0; k < K_; ++k) {
            double sum = 0.0;
            for (size_t g = first; g < end; ++g)
                sum += counts_[g * W_ + k];
            if (pseudoScaled_ > 0.0) {
                const double denominator = sum + static_cast<double>(end - first) * pseudoScaled_;
                for (size_t g = first; g < end; ++g)
                    StoreFrequency(g, ScaledQuotient((counts_[g * W_ + k] + pseudoScaled_) * kUp, denominator),
                                   flags[g - first], k);
            } else if (sum == 0.0) {
                for (size_t g = first; g < end; ++g)
                    StoreFrequency(g, 0.0, flags[g - first], k);
            } else if (const double inverse = 1.0 / sum; inverse <= kLargestFiniteInverse) {
                for (size_t g = first; g < end; ++g)
                    StoreFrequency(g, ScaledProduct(inverse, counts_[g * W_ + k] * kUp), flags[g - first], k);
            } else {
                for (size_t g = first; g < end; ++g)
                    StoreFrequency(g, counts_[g * W_ + k] / sum * kUp, flags[g - first], k);
            }
        }
        for (size_t g = first; g < end; ++g)
            anyRowFlagged |= rowFlags_[g] != 0;
    }
    scratch_[part].anyRowFlagged = anyRowFlagged;
}

void EmWorkspace::StoreFrequency(size_t row, double scaled, uint64_t &flags, int k)
{
    const size_t at = row * W_ + k;
    const double f = ScaleDown(scaled);
    freq_[at] = f;
    const double lv = scaled >= kSurelyFlooredScaled ? std::log(f) : kLogFloor - 1.0;
    flooredLog_[at] = FloorLog(lv);
    if (lv < kLogFloor)
        flags |= ClusterBit(k);
}

// ---------------------------------------------------------------------------
// E-step: floored log scores, posteriors, the update variant.

void EmWorkspace::EStep(int part, int t)
{
    const Range individuals = PartOf(N_, part, parts_);
    PartScratch &scratch = scratch_[part];
    const bool anneal = t < early_ && variant_ == EmVariant::Annealed;
    double *sA = scratch.scoresA.data(), *sB = scratch.scoresB.data();
    for (int i = individuals.begin; i < individuals.end; i += 2) {
        const bool two = i + 1 < individuals.end;
        Scores(i, two, sA, sB);
        for (int m = i; m <= i + (two ? 1 : 0); ++m) {
            logLikTerm_[m] = Posterior(m, m == i ? sA : sB, scratch);
            if (anneal)
                Anneal(m, scratch);
        }
    }
}

// Floored log scores of individual i (and i + 1 when two).
void EmWorkspace::Scores(int i, bool two, double *sA, double *sB) const
{
    const size_t copies = static_cast<size_t>(A_) * L_;
    const uint32_t *rowsA = &copyRow_[static_cast<size_t>(i) * copies];
    std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sA);
    if (two) {
        std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sB);
        kernels_.addRowsTwo(rowsA, rowsA + copies, copies, flooredLog_.data(), sA, sB, W_);
    } else {
        kernels_.addRows(rowsA, copies, flooredLog_.data(), sA, W_);
    }
}

// Membership k = 1 / the sum over k2 of e^min(s[k2] - s[k], 707), the
// diagonal term being e^0; returns individual i's log-likelihood term.
// Rows go from the highest score down. A row more than 707 below the best
// whose terms are all e^707 or negligible sums m terms e^707 (m being those
// 707 or more above it), m only growing down the rows: its membership comes
// from a table.
double EmWorkspace::Posterior(int i, const double *s, PartScratch &scratch)
{
    double *p = Membership(i);
    // From the last iteration's order, nearly right: an insertion sort.
    int *order = &scoreOrder_[static_cast<size_t>(i) * K_];
    const auto before = [s](int a, int b) { return s[a] > s[b] || (s[a] == s[b] && a < b); };
    for (int c = 1; c < K_; ++c) {
        const int k = order[c];
        int at = c;
        for (; at > 0 && before(k, order[at - 1]); --at)
            order[at] = order[at - 1];
        order[at] = k;
    }
    const int best = order[0];
    const double sBest = s[best];
    const double nearCapped = kExpCap - expSum_.NegligibleGap();
    double bestSum = 0.0;
    int capped = 0;
    for (int r = 0; r < K_; ++r) {
        const int k = order[r];
        const double sk = s[k];
        if (sBest - sk >= kExpCap && K_ <= 64) {
            while (capped < K_ && s[order[capped]] - sk >= kExpCap)
                ++capped;
            if (capped == K_ || s[order[capped]] - sk < nearCapped) {
                p[k] = cappedMembership_[capped];
                continue;
            }
        }
        const double sum =
            expSum_([s, sk](int j) { return std::min(s[j] - sk, kExpCap); }, order, scratch.exponents.data());
        if (k == best)
            bestSum = sum;
        p[k] = ScaledReciprocal(sum);
    }
    return LogLikelihood(i, s, order, bestSum, scratch);
}

// Each membership raised to the annealing exponent, the row divided by its
// sum (multiplied by 1 over it).
void EmWorkspace::Anneal(int i, PartScratch &scratch)
{
    double *p = Membership(i);
    double *powers = scratch.powers.data();
    double sum = 0.0;
    for (int k = 0; k < K_; ++k) {
        const double v = ScaleDown(p[k]);
        powers[k] = p[k] >= kNormalScaled ? std::pow(v, exponent_) : LibraryPow(v, exponent_);
        sum += powers[k];
    }
    const double inv = 1.0 / sum;
    for (int k = 0; k < K_; ++k)
        p[k] = powers[k] * inv * kUp;
}

// The stochastic variant: for every individual in order, one categorical
// draw over its row, which becomes 1 there and 0 elsewhere. The walk over the
// scaled row meets the scaled draw exactly where the plain walk meets the
// draw.
void EmWorkspace::DrawHardMemberships(RandomSource &rng)
{
    for (int i = 0; i < N_; ++i) {
        double *p = Membership(i);
        const int chosen = CategoryOfDraw(rng.Uniform() * kUp, p, static_cast<size_t>(K_));
        for (int k = 0; k < K_; ++k)
            p[k] = k == chosen ? kUp : 0.0;
    }
}

// ---------------------------------------------------------------------------
// Log-likelihood of individual i: ln sum over k of MixingProp[k] times the
// product of its frequencies, in log space without the floor. Where no
// parameter it meets has a logarithm below -707 in a cluster that counts,
// that is the best score plus the log of the best row's posterior sum.

double EmWorkspace::LogLikelihood(int i, const double *s, const int *order, double bestSum,
                                  PartScratch &scratch) const
{
    const int best = order[0];
    const double fast = s[best] + std::log(bestSum);
    if (!anyFlagged_)
        return fast;
    const size_t copies = static_cast<size_t>(A_) * L_;
    const uint32_t *rows = &copyRow_[static_cast<size_t>(i) * copies];
    uint64_t mask = mixFlags_;
    for (size_t c = 0; c < copies; ++c)
        mask |= rowFlags_[rows[c]];
    if (mask == 0)
        return fast;
    // The plain score of a cluster is never above its floored one, so a
    // flagged cluster more than 746 below the best (not flagged) has a term
    // of exactly 0 either way.
    bool plain = K_ > 64 || (mask >> best & 1) != 0;
    for (int k = 0; k < K_ && !plain; ++k)
        plain = (mask >> k & 1) != 0 && !(s[k] - s[best] < kExpZeroBelow);
    if (!plain)
        return fast;

    // The plain scores: equal to the floored ones outside the mask; inside it
    // formed cluster by cluster from the highest floored score down, until
    // the rest lie more than 746 below a plain score already known.
    double *t = scratch.plainScores.data();
    const double none = -std::numeric_limits<double>::infinity();
    double known = none;
    for (int k = 0; k < K_; ++k)
        if (!(mask & ClusterBit(k))) {
            t[k] = s[k];
            known = std::max(known, s[k]);
        } else {
            t[k] = none;
        }
    for (int c = 0; c < K_; ++c) {
        const int k = order[c];
        if (!(mask & ClusterBit(k)))
            continue;
        if (s[k] - known < kExpZeroBelow)
            break;
        t[k] = PlainScore(i, k);
        known = std::max(known, t[k]);
    }
    double m = t[0];
    for (int k = 1; k < K_; ++k)
        m = std::max(m, t[k]);
    if (m == none)
        return m;
    double *x = scratch.exponents.data();
    for (int k = 0; k < K_; ++k)
        x[k] = t[k] - m;
    return m + std::log(expSum_(x));
}

// ln MixingProp[k] + the sum over individual i's copies and loci of ln f, in
// order; equal to the floored score except where a logarithm is below -707.
double EmWorkspace::PlainScore(int i, int k) const
{
    const size_t copies = static_cast<size_t>(A_) * L_;
    const uint32_t *rows = &copyRow_[static_cast<size_t>(i) * copies];
    double t = mixPlainLog_[k];
    for (size_t c = 0; c < copies; ++c) {
        const size_t at = static_cast<size_t>(rows[c]) * W_ + k;
        const double floored = flooredLog_[at];
        t += floored == kLogFloor ? LibraryLog(freq_[at]) : floored;
    }
    return t;
}

// ---------------------------------------------------------------------------
// Iterations: each part (thread) finishes the frequencies of its loci, meets
// the others while one of them finishes the mixing proportions, runs the
// E-step of its individuals, meets them again while one draws the stochastic
// variant, sums the log-likelihood and the memberships in order, and then
// accumulates the counts of its loci.

void EmWorkspace::Iterate(int I, EmVariant updateVariant, RandomSource &rng, Vctr1DDbl &history)
{
    I_ = I;
    early_ = static_cast<int>(I * 0.1);
    exponent_ = std::pow(1.2, -early_);
    variant_ = updateVariant;
    rng_ = &rng;
    history_ = &history;
    serialSteps_ = 0;
    SumMemberships();
    if (parts_ == 1) {
        Work(0);
        return;
    }
    std::barrier<SerialCompletion> sync(parts_, SerialCompletion{this});
    sync_ = &sync;
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<size_t>(parts_) - 1);
    try {
        for (int part = 1; part < parts_; ++part)
            helpers.emplace_back([this, part] { Work(part); });
    } catch (const std::system_error &) {
        FailRun("Cannot start " + std::to_string(parts_) + " threads - RunEM");
    }
    Work(0);
}

void EmWorkspace::Work(int part)
{
    StartAudit(audit_);
    AccumulateCounts(part);
    for (int t = 0; t < I_; ++t) {
        FinishFrequencies(part);
        Sync();
        EStep(part, t);
        Sync();
        if (t + 1 < I_)
            AccumulateCounts(part);
    }
    FinishAudit();
}

void EmWorkspace::Sync()
{
    if (parts_ == 1)
        SerialStep();
    else
        sync_->arrive_and_wait();
}

// What one thread does while the others wait: after the frequencies, the
// mixing proportions; after the E-step, the rest of the iteration.
void EmWorkspace::SerialStep()
{
    if (serialSteps_ % 2 == 0)
        FinishMixing();
    else
        AfterEStep(static_cast<int>(serialSteps_ / 2));
    ++serialSteps_;
}

void EmWorkspace::AfterEStep(int t)
{
    const bool inEarlyPhase = t < early_;
    if (inEarlyPhase && variant_ == EmVariant::Stochastic)
        DrawHardMemberships(*rng_);
    if (inEarlyPhase && variant_ == EmVariant::Annealed)
        exponent_ *= 1.2;
    double logLik = 0.0;
    for (int i = 0; i < N_; ++i)
        logLik += logLikTerm_[i];
    (*history_)[t] = logLik;
    if ((t + 1) % 100 == 0)
        std::cout << (t + 1) << " Iterations Completed" << std::endl;
    if (t + 1 < I_)
        SumMemberships();
}

}  // namespace

int ThreadsToUse(int threads)
{
    if (threads > 0)
        return threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

double FlooredLog(double v)
{
    return v == 0.0 ? kLogFloor : FloorLog(std::log(v));
}

void PosteriorFromScores(double *scores, int K)
{
    if (K <= 0)
        return;
    const OrderedExpSum expSum(K);
    std::vector<double> x(K), p(K);
    for (int k = 0; k < K; ++k) {
        for (int j = 0; j < K; ++j)
            x[j] = std::min(scores[j] - scores[k], kExpCap);
        p[k] = ScaleDown(ScaledReciprocal(expSum(x.data())));
    }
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
               RandomSource &rng, EmEstimates &em, const EmOptions &options)
{
    if (X.empty() || K < 1 || I < 1)
        return;
    EmWorkspace workspace(X, AlleleValues, K, options);
    workspace.LoadMemberships(em.ClusteringProb);
    workspace.Iterate(I, updateVariant, rng, em.LogLikHistory);
    workspace.StoreEstimates(em);
}

void RunEM(const Vctr3DInt &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em, const EmOptions &options)
{
    StartEM(X, AlleleValues, K, I, startMethod, rng, em);
    IterateEM(X, AlleleValues, K, I, updateVariant, rng, em, options);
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
