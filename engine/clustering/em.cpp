#include "clustering/em.h"

#include <sched.h>

#include <algorithm>
#include <barrier>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/errors.h"
#include "base/large_block.h"
#include "clustering/em_kernels.h"
#include "clustering/em_numerics.h"
#include "clustering/hclustering.h"

// The iterations compute exactly what the plain algorithm computes: every sum
// runs in its order (individuals in order, copies then loci, clusters in
// order), and memberships are held times 2^kScale so that nothing is ever
// subnormal (em_numerics.h). The fast layout and the threads change where and
// when numbers are formed, not which numbers come out.

using namespace em_numerics;

int EarlyPhaseLength(int I)
{
    return static_cast<int>(I * 0.1);
}

// ---------------------------------------------------------------------------
// Start: the estimates created, the memberships set by the start method.

void CreateEstimates(int N, int K, int I, EmEstimates &em)
{
    em = EmEstimates{};
    em.EarlyPhaseLength = EarlyPhaseLength(I);
    em.MixingProp.assign(static_cast<size_t>(std::max(K, 0)), 1.0 / K);
    InitVctr2D(em.ClusteringProb, N, K, 0.0);
    em.LogLikHistory.assign(static_cast<size_t>(std::max(I, 0)), 0.0);
}

void StartMemberships(const GenotypeArray &X, int K, int L, EmStart startMethod, RandomSource &rng, Vctr2DDbl &P,
                      const Vctr1DInt *wardCut)
{
    if (K < 1)
        return;
    const int N = static_cast<int>(P.size());
    const size_t clusters = static_cast<size_t>(K);
    const Vctr1DDbl even(clusters, 1.0 / K);
    const Vctr1DDbl dirichletParams(clusters, 1.0);
    switch (startMethod) {
    case EmStart::Random:
        for (int i = 0; i < N; ++i)
            P[i][DrawCategory(rng, even)] = 1.0;
        break;
    case EmStart::Dirichlet:
        for (int i = 0; i < N; ++i)
            rng.Dirichlet(clusters, dirichletParams.data(), P[i].data());
        break;
    case EmStart::Hierarchical: {
        Vctr1DInt labels = wardCut ? *wardCut : HClustering(X, kWard, K, true);
        RelabelClusters(labels, K, L, rng);
        StartMatrixFromLabels(labels, P);
        break;
    }
    }
}

namespace {

// The frequencies' nested rows, K x L x J[l] zeros.
void ShapeFrequencies(const Vctr1DInt &J, int K, EmEstimates &em)
{
    InitVctr3D(em.AlleleFreq, K, static_cast<int>(J.size()), J, 0.0);
}

Vctr1DInt AlleleCounts(const Vctr2DInt &AlleleValues)
{
    Vctr1DInt J(AlleleValues.size());
    for (size_t l = 0; l < J.size(); ++l)
        J[l] = static_cast<int32_t>(AlleleValues[l].size());
    return J;
}

// StartEM but for the frequencies' rows, which RunEM of handed-over data
// makes only after the data are gone.
void StartWithoutFrequencies(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I,
                             EmStart startMethod, RandomSource &rng, EmEstimates &em)
{
    CreateEstimates(X.N(), K, I, em);
    StartMemberships(X, K, static_cast<int>(AlleleValues.size()), startMethod, rng, em.ClusteringProb);
}

}  // namespace

void StartEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod, RandomSource &rng,
             EmEstimates &em)
{
    StartWithoutFrequencies(X, AlleleValues, K, I, startMethod, rng, em);
    ShapeFrequencies(AlleleCounts(AlleleValues), K, em);
}

namespace {

// The index of allele value x within locus l's list, -1 for a missing or
// unlisted value; a sorted list is searched by halves.
int IndexOfValue(const Vctr2DInt &AlleleValues, int l, int32_t x, bool sorted)
{
    if (x < 0)
        return -1;
    if (!sorted)
        return AlleleIndex(AlleleValues, l, x);
    const Vctr1DInt &values = AlleleValues[l];
    const auto it = std::lower_bound(values.begin(), values.end(), x);
    return it != values.end() && *it == x ? static_cast<int>(it - values.begin()) : -1;
}

constexpr double kLogFloor = -707.0;
constexpr int kMaxThreads = 1024;

inline double FloorLog(double logValue)
{
    return logValue < kLogFloor ? kLogFloor : logValue;
}

// Frequencies below this have a logarithm below -707 whatever the last bit of
// exp and log: their floored logarithm is -707 without calling log.
const double kSurelyFlooredScaled = std::exp(kLogFloor) * (1.0 - 0x1p-40) * kUp;

// Pseudo-counts from here up absorb every count and count sum (at most
// N A < 2^63, below half a unit in the last place of such a number).
constexpr double kHugePseudoCount = 0x1p500;

// The plain 1.0 / sum, times 2^kScale, is finite exactly when this is.
constexpr double kLargestFiniteInverse = std::numeric_limits<double>::max() * kDown;

// Tables whose rows of 8 doubles fill one cache line each, every one
// written before it is read.
using Table = std::vector<double, LargeBlockAllocator<double>>;

struct Range {
    int begin = 0, end = 0;
};

Range PartOf(int count, int part, int parts)
{
    const auto at = [&](int p) { return static_cast<int>(static_cast<long long>(count) * p / parts); };
    return {at(part), at(part + 1)};
}

// Index for genotypes that stay packed, two bits each (GenotypeArray::Packed):
// the kernels decode them where they read them.
struct PackedRows {};

// What one genotype code of a packed locus stands for: each copy's allele
// index (kMissingCopy for a missing copy).
struct GenotypePattern {
    static constexpr uint8_t kMissingCopy = 0xFF;
    int alleles = 0; // J[l]
    uint8_t allele[GenotypeArray::kGenotypes][GenotypeArray::kMostPackedCopies] = {};
};

// The whole state of the iterations: the recoded genotypes as row indices
// (Index: one byte where the loci have few alleles, else 32 bits) or packed
// as they came, the scaled memberships, the count, frequency and log tables,
// and the threads' scratch space.
//
// Packed genotypes are read tile by tile: the E-step adds the rows of a tile
// of loci for a block of individuals before the next tile, each individual's
// sum still running over copies then loci in order; the M-step counts a tile
// of loci over all individuals in order and turns the tile's counts into
// frequencies at once. So the tables a tile needs stay in the cache however
// many loci there are, no count table for all loci is held, and the
// frequency and log tables have a row per allele of K doubles: with a
// quarter byte per genotype these tables are most of what the fit holds
// beside the data.
template <class Index>
class EmWorkspace {
public:
    EmWorkspace(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, const EmOptions &options);

    void LoadMemberships(const Vctr2DDbl &P);
    void Iterate(int I, EmVariant updateVariant, RandomSource &rng, Vctr1DDbl &history);
    // The estimates into em; the frequencies' rows are made here when em has
    // none, once the log table is given back.
    void StoreEstimates(EmEstimates &em);

private:
    static constexpr bool kPacked = std::is_same_v<Index, PackedRows>;
    using CopyIndex = std::conditional_t<kPacked, uint8_t, Index>;

    struct PartScratch {
        std::vector<double> scores, lowest; // two individuals' floored scores, lowest logarithms met
        std::vector<double> exponents, plainScores, powers, sortedScores;
        std::vector<uint64_t> leadingSets;
        // Packed: a tile's counts and the rows its genotype codes take.
        std::vector<double> tileCounts;
        std::vector<uint32_t> tileRows;
        std::vector<PackedEntry> tileEntries;
    };

    // Layout
    void IndexCopies(const GenotypeArray &X, const Vctr2DInt &AlleleValues);
    void IndexPatterns(const GenotypeArray &X, const Vctr2DInt &AlleleValues);
    const CopyIndex *Copies(int i, int a) const { return &copyIndex_[(static_cast<size_t>(i) * A_ + a) * L_]; }
    size_t Row(int i, int a, int l) const { return size_t{blockStart_[l]} + Copies(i, a)[l]; }
    double *Membership(int i) { return prob_.data() + static_cast<size_t>(i) * W_; }

    // M-step
    void SumMemberships();
    void AccumulateCounts(int part);
    void AccumulatePackedCounts(int part);
    void FinishMixing();
    void FinishFrequencies(int part);
    void FinishLocus(const double *counts, size_t alleles, size_t out, size_t stride);
    void StoreFrequency(size_t at, double scaled);

    // E-step
    void EStep(int part, int t);
    void PackedEStep(int part, int t);
    void Scores(int i, bool two, PartScratch &scratch) const;
    // Packed: the E-step rows of copy a for the loci [begin, end), per locus
    // and genotype code.
    void TileRows(int a, int begin, int end, uint32_t *rows) const;
    size_t PackedRow(int a, int l, unsigned g) const;
    double Posterior(int i, const double *s, const double *lowest, PartScratch &scratch);
    void Anneal(int i, PartScratch &scratch);
    void DrawHardMemberships(RandomSource &rng);

    // Log-likelihood
    double LogLikelihood(int i, const double *s, const double *lowest, const int *order, double bestSum,
                         PartScratch &scratch) const;
    double PlainScore(int i, int k) const;

    // Iterations
    void Work(int part);
    void Sync();
    void SerialStep();
    void AfterEStep(int t);
    bool Settled(int t);

    const int N_, A_, L_, K_;
    const int W_; // table row width: K padded to whole lanes
    const TableKernels<CopyIndex> kernels_;
    const AddCopyCountsKernel addCopyCounts_;
    const PackedKernels packedKernels_;
    const OrderedExpSum expSum_;
    std::vector<double> cappedMembership_; // [m]: scaled 1 / (e^707 added m times)
    const double pseudoCount_, pseudoScaled_;
    FloatAudit *const audit_;
    int *const iterationsComputed_;
    const bool computeSettled_;
    const bool progressLines_;
    int parts_ = 1;

    // Locus l owns rows blockStart_[l] .. blockStart_[l + 1] - 1: its J[l]
    // alleles, a row for missing copies, a spare row.
    std::vector<uint32_t> blockStart_;
    std::vector<int> alleles_;         // J[l]
    std::vector<CopyIndex> copyIndex_;     // per individual, copy, locus: allele (J[l]: missing)
    std::vector<CopyIndex> secondIndex_;   // diploid: copy 1, or J[l] + 1 (the spare row) for homozygotes
    std::vector<CopyCount> copyCounts_; // ploidy > 2: per individual and locus, A entries

    // Packed: the genotypes, the first frequency row of each locus (its
    // alleles' rows of K doubles; one row of zeros after all of them stands
    // for missing copies), and each locus's pattern of genotype codes.
    const GenotypeArray *packed_ = nullptr;
    std::vector<uint32_t> alleleStart_;
    std::vector<uint32_t> patternOf_;
    std::vector<GenotypePattern> patterns_;
    size_t zeroRow_ = 0;
    int eTile_ = 0, mTile_ = 0, block_ = 0; // loci of an E-step and an M-step tile, individuals of a block

    Table prob_;       // N x W memberships times 2^kScale
    Table counts_;     // raw counts times 2^kScale (not packed)
    Table freq_;       // plain frequencies (subnormals held as their bits)
    Table flooredLog_; // floored logarithms; zeros in the missing-copy rows
    Table mixSum_;
    std::vector<double> mix_, mixFlooredLog_, mixPlainLog_;
    std::vector<char> mixFloored_; // ln MixingProp[k] below -707
    std::vector<double> logLikTerm_; // per individual, summed in order
    std::vector<int> scoreOrder_;    // per individual: its clusters by score, highest first
    std::vector<PartScratch> scratch_;
    std::vector<double> lastProb_; // the memberships after the last E-step

    // The run of Iterate
    int I_ = 0, early_ = 0;
    EmVariant variant_ = EmVariant::Plain;
    RandomSource *rng_ = nullptr;
    Vctr1DDbl *history_ = nullptr;
    double exponent_ = 1.0;
    long serialSteps_ = 0;
    int settledAt_ = -1; // the iteration whose memberships repeated the last ones
    struct SerialCompletion {
        EmWorkspace *workspace;
        void operator()() noexcept { workspace->SerialStep(); }
    };
    std::barrier<SerialCompletion> *sync_ = nullptr;
};

// ---------------------------------------------------------------------------
// Layout

template <class Index>
EmWorkspace<Index>::EmWorkspace(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, const EmOptions &options)
    : N_(X.N()), A_(N_ > 0 ? X.A() : 0),
      L_(static_cast<int>(AlleleValues.size())), K_(K), W_((K + kLanes - 1) / kLanes * kLanes),
      kernels_(KernelsForColumns<CopyIndex>(W_)), addCopyCounts_(CopyCountsKernelForColumns(W_)),
      packedKernels_(PackedKernelsFor(K, W_, std::max(A_, 1))), expSum_(K),
      pseudoCount_(options.pseudoCount),
      pseudoScaled_(options.pseudoCount < kHugePseudoCount ? ScaleUp(options.pseudoCount) : 0.0),
      audit_(options.audit), iterationsComputed_(options.iterationsComputed),
      computeSettled_(options.computeSettled), progressLines_(options.progressLines)
{
    cappedMembership_.resize(static_cast<size_t>(K_) + 1);
    for (int m = 1; m <= K_; ++m)
        cappedMembership_[m] = ScaledReciprocal(expSum_.CappedSum(m));
    parts_ = std::clamp(std::min(ThreadsToUse(options.threads), N_), 1, kMaxThreads);
    // Packed genotypes use a row per allele (IndexPatterns), no blocks.
    if constexpr (!kPacked)
        blockStart_.resize(static_cast<size_t>(L_) + 1);
    alleles_.resize(L_);
    size_t rows = 0;
    for (int l = 0; l < L_; ++l) {
        if (rows > std::numeric_limits<uint32_t>::max())
            FailRun("Data Too Large - RunEM");
        if constexpr (!kPacked)
            blockStart_[l] = static_cast<uint32_t>(rows);
        alleles_[l] = static_cast<int>(AlleleValues[l].size());
        rows += AlleleValues[l].size() + 2;
    }
    if (rows > std::numeric_limits<uint32_t>::max())
        FailRun("Data Too Large - RunEM");
    if constexpr (!kPacked)
        blockStart_[L_] = static_cast<uint32_t>(rows);

    const size_t W = static_cast<size_t>(W_);
    prob_.assign(static_cast<size_t>(N_) * W, 0.0);
    // Each allele's floored logarithm is that of its frequency from the start
    // (of 0 at first), so that StoreFrequency can keep it when the frequency
    // comes out the same again.
    if constexpr (kPacked) {
        IndexPatterns(X, AlleleValues);
        const size_t clusters = static_cast<size_t>(K_);
        freq_.assign((zeroRow_ + 1) * clusters, 0.0);
        flooredLog_.assign((zeroRow_ + 1) * clusters, 0.0);
        std::fill_n(flooredLog_.begin(), zeroRow_ * clusters, kLogFloor);
        // Tiles whose tables take some tens of kilobytes, and blocks whose
        // scores do.
        eTile_ = std::clamp(65536 / (16 * K_ + 16), 64, 4096) / 4 * 4;
        mTile_ = std::clamp(262144 / (32 * W_), 64, 8192) / 4 * 4;
        block_ = std::max(2, 65536 / (16 * W_) / 2 * 2);
    } else {
        IndexCopies(X, AlleleValues);
        counts_.assign(rows * W, 0.0);
        freq_.assign(rows * W, 0.0);
        flooredLog_.assign(rows * W, 0.0);
        for (int l = 0; l < L_; ++l)
            for (size_t g = blockStart_[l]; g < size_t{blockStart_[l]} + alleles_[l]; ++g)
                std::fill_n(flooredLog_.begin() + static_cast<ptrdiff_t>(g * W), K_, kLogFloor);
    }
    mixSum_.assign(W, 0.0);
    mix_.assign(K_, 0.0);
    mixFlooredLog_.assign(W, 0.0);
    mixPlainLog_.assign(K_, 0.0);
    mixFloored_.assign(K_, 0);
    logLikTerm_.assign(N_, 0.0);
    scoreOrder_.resize(static_cast<size_t>(N_) * K_);
    for (size_t at = 0; at < scoreOrder_.size(); ++at)
        scoreOrder_[at] = static_cast<int>(at % K_);
    scratch_.resize(parts_);
    const size_t scored = kPacked ? static_cast<size_t>(block_) : 2;
    for (PartScratch &s : scratch_) {
        s.scores.assign(scored * W, 0.0);
        s.lowest.assign(scored * W, 0.0);
        if constexpr (kPacked) {
            const size_t codes = GenotypeArray::kGenotypes;
            s.tileRows.assign(static_cast<size_t>(eTile_) * codes, 0);
            s.tileEntries.assign(static_cast<size_t>(mTile_) * codes * std::max(A_, 1), PackedEntry{});
        }
        s.exponents.assign(K_, 0.0);
        s.plainScores.assign(K_, 0.0);
        s.powers.assign(K_, 0.0);
        s.sortedScores.assign(K_ + 1, 0.0);
        s.leadingSets.assign(K_ + 1, 0);
    }
}

// Every copy of every individual as the index of its allele within its locus
// (the missing row's for a missing value); for diploids the second copy's or
// the spare row's, for higher ploidies each allele once with its count.
template <class Index>
void EmWorkspace<Index>::IndexCopies(const GenotypeArray &X, const Vctr2DInt &AlleleValues)
{
    copyIndex_.resize(static_cast<size_t>(N_) * A_ * L_);
    const auto indexOf = [&](int l, int32_t x, bool sorted) {
        const int j = IndexOfValue(AlleleValues, l, x, sorted);
        return static_cast<Index>(j < 0 ? alleles_[l] : j);
    };
    if (X.Wide()) {
        for (int l = 0; l < L_; ++l) {
            const bool sorted = std::is_sorted(AlleleValues[l].begin(), AlleleValues[l].end());
            for (int i = 0; i < N_; ++i)
                for (int a = 0; a < A_; ++a)
                    copyIndex_[(static_cast<size_t>(i) * A_ + a) * L_ + l] = indexOf(l, X.Raw(i, a)[l], sorted);
        }
    } else {
        // Each locus's codes mapped once through its table; then one pass
        // over the rows in memory order.
        std::vector<size_t> first(static_cast<size_t>(L_));
        std::vector<Index> lookup;
        for (int l = 0; l < L_; ++l) {
            const Vctr1DInt &table = X.Table(l);
            const bool sorted = std::is_sorted(AlleleValues[l].begin(), AlleleValues[l].end());
            first[l] = lookup.size();
            for (const int32_t x : table)
                lookup.push_back(indexOf(l, x, sorted));
        }
        for (int i = 0; i < N_; ++i)
            for (int a = 0; a < A_; ++a) {
                const uint8_t *codes = X.Codes(i, a);
                Index *out = &copyIndex_[(static_cast<size_t>(i) * A_ + a) * L_];
                for (int l = 0; l < L_; ++l)
                    out[l] = lookup[first[l] + codes[l]];
            }
    }
    if (A_ == 2) {
        secondIndex_.resize(static_cast<size_t>(N_) * L_);
        for (int i = 0; i < N_; ++i)
            for (int l = 0; l < L_; ++l) {
                const Index c0 = Copies(i, 0)[l], c1 = Copies(i, 1)[l];
                secondIndex_[static_cast<size_t>(i) * L_ + l] = c0 == c1 ? static_cast<Index>(alleles_[l] + 1) : c1;
            }
    }
    if (A_ > 2) {
        // A entries per individual and locus, unused ones adding nothing
        // onto the missing row.
        copyCounts_.assign(static_cast<size_t>(N_) * L_ * A_, CopyCount{0, 0.0});
        for (int i = 0; i < N_; ++i)
            for (int l = 0; l < L_; ++l) {
                CopyCount *entry = &copyCounts_[(static_cast<size_t>(i) * L_ + l) * A_];
                const auto missingRow = static_cast<uint32_t>(blockStart_[l] + alleles_[l]);
                for (int a = 0; a < A_; ++a)
                    entry[a] = {missingRow, 0.0};
                int used = 0;
                for (int a = 0; a < A_; ++a) {
                    const auto row = static_cast<uint32_t>(Row(i, a, l));
                    bool seen = row == missingRow;
                    for (int b = 0; b < a && !seen; ++b)
                        seen = Row(i, b, l) == row;
                    if (seen)
                        continue;
                    int copies = 0;
                    for (int b = a; b < A_; ++b)
                        copies += Row(i, b, l) == row;
                    entry[used++] = {row, static_cast<double>(copies)};
                }
            }
    }
}

// Packed: every locus's genotype codes as allele indices per copy, one
// pattern for all loci that read alike (most SNPs share one), and the
// frequency rows of the loci's alleles one after another.
template <class Index>
void EmWorkspace<Index>::IndexPatterns(const GenotypeArray &X, const Vctr2DInt &AlleleValues)
{
    packed_ = &X;
    alleleStart_.resize(static_cast<size_t>(L_) + 1);
    patternOf_.resize(static_cast<size_t>(L_));
    std::map<std::string, uint32_t> known;
    size_t rows = 0;
    for (int l = 0; l < L_; ++l) {
        alleleStart_[l] = static_cast<uint32_t>(rows);
        rows += AlleleValues[l].size();
        if (rows >= std::numeric_limits<uint32_t>::max())
            FailRun("Data Too Large - RunEM");
        const Vctr1DInt &values = AlleleValues[l];
        const Vctr1DInt &table = X.Table(l);
        const uint8_t *codes = X.GenotypeTable(l);
        const bool sorted = std::is_sorted(values.begin(), values.end());
        GenotypePattern pattern;
        pattern.alleles = alleles_[l];
        for (int g = 0; g < GenotypeArray::kGenotypes; ++g)
            for (int a = 0; a < A_; ++a) {
                const int j = IndexOfValue(AlleleValues, l, table[codes[g * A_ + a]], sorted);
                pattern.allele[g][a] = j < 0 ? GenotypePattern::kMissingCopy : static_cast<uint8_t>(j);
            }
        std::string key(reinterpret_cast<const char *>(&pattern), sizeof pattern);
        const auto [at, added] = known.emplace(std::move(key), static_cast<uint32_t>(patterns_.size()));
        if (added)
            patterns_.push_back(pattern);
        patternOf_[l] = at->second;
    }
    alleleStart_[L_] = static_cast<uint32_t>(rows);
    zeroRow_ = rows;
}

template <class Index>
size_t EmWorkspace<Index>::PackedRow(int a, int l, unsigned g) const
{
    const uint8_t j = patterns_[patternOf_[l]].allele[g][a];
    return j == GenotypePattern::kMissingCopy ? zeroRow_ : size_t{alleleStart_[l]} + j;
}

template <class Index>
void EmWorkspace<Index>::TileRows(int a, int begin, int end, uint32_t *rows) const
{
    for (int l = begin; l < end; ++l)
        for (unsigned g = 0; g < GenotypeArray::kGenotypes; ++g)
            *rows++ = static_cast<uint32_t>(PackedRow(a, l, g));
}

template <class Index>
void EmWorkspace<Index>::LoadMemberships(const Vctr2DDbl &P)
{
    for (int i = 0; i < N_; ++i)
        for (int k = 0; k < K_; ++k)
            Membership(i)[k] = ScaleUp(P[i][k]);
}

template <class Index>
void EmWorkspace<Index>::StoreEstimates(EmEstimates &em)
{
    if (em.AlleleFreq.empty()) {
        Table().swap(flooredLog_);
        Table().swap(counts_);
        ShapeFrequencies(Vctr1DInt(alleles_.begin(), alleles_.end()), K_, em);
    }
    for (int i = 0; i < N_; ++i)
        for (int k = 0; k < K_; ++k)
            em.ClusteringProb[i][k] = ScaleDown(prob_[static_cast<size_t>(i) * W_ + k]);
    for (int k = 0; k < K_; ++k) {
        em.MixingProp[k] = mix_[k];
        for (int l = 0; l < L_; ++l) {
            Vctr1DDbl &f = em.AlleleFreq[k][l];
            for (size_t j = 0; j < f.size(); ++j)
                f[j] = kPacked ? freq_[(alleleStart_[l] + j) * K_ + k] : freq_[(blockStart_[l] + j) * W_ + k];
        }
    }
}

// ---------------------------------------------------------------------------
// M-step: sums of the memberships, then mixing proportions and frequencies
// with their logarithms.

template <class Index>
void EmWorkspace<Index>::SumMemberships()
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
template <class Index>
void EmWorkspace<Index>::AccumulateCounts(int part)
{
    if constexpr (kPacked) {
        AccumulatePackedCounts(part);
        return;
    }
    const Range loci = PartOf(L_, part, parts_);
    if (loci.begin == loci.end)
        return;
    std::fill(counts_.begin() + static_cast<ptrdiff_t>(size_t{blockStart_[loci.begin]} * W_),
              counts_.begin() + static_cast<ptrdiff_t>(size_t{blockStart_[loci.end]} * W_), 0.0);
    const size_t count = static_cast<size_t>(loci.end - loci.begin);
    const uint32_t *first = &blockStart_[loci.begin];
    for (int i = 0; i < N_; ++i) {
        const double *p = Membership(i);
        if (A_ == 1)
            kernels_.addHaploid(first, Copies(i, 0) + loci.begin, count, p, counts_.data(), W_);
        else if (A_ == 2)
            kernels_.addDiploid(first, Copies(i, 0) + loci.begin,
                                &secondIndex_[static_cast<size_t>(i) * L_ + loci.begin], count, p, counts_.data(), W_);
        else
            addCopyCounts_(copyCounts_.data() + (static_cast<size_t>(i) * L_ + loci.begin) * A_, count * A_, p,
                           counts_.data(), W_);
    }
}

// Packed: a tile of the part's loci at a time, counted over every individual
// in order and turned into frequencies before the next (so FinishFrequencies
// has nothing left to do). A tile's counts have a row per allele, as the
// frequencies do, and one row after them that only additions of +0 reach.
template <class Index>
void EmWorkspace<Index>::AccumulatePackedCounts(int part)
{
    const Range loci = PartOf(L_, part, parts_);
    PartScratch &scratch = scratch_[part];
    const size_t codes = GenotypeArray::kGenotypes, perCode = static_cast<size_t>(std::max(A_, 1));
    for (int begin = loci.begin; begin < loci.end; begin += mTile_) {
        const int end = std::min(begin + mTile_, loci.end);
        const size_t base = alleleStart_[begin];
        const auto sink = static_cast<uint32_t>(alleleStart_[end] - base);
        scratch.tileCounts.assign((size_t{sink} + 1) * W_, 0.0);
        // Each code's entries: its alleles with their copies, then the
        // locus's other alleles and the sink with none.
        PackedEntry *entry = scratch.tileEntries.data();
        for (int l = begin; l < end; ++l) {
            const GenotypePattern &pattern = patterns_[patternOf_[l]];
            const auto first = static_cast<uint32_t>(alleleStart_[l] - base);
            for (unsigned g = 0; g < codes; ++g, entry += perCode) {
                size_t used = 0;
                for (int j = 0; j < alleles_[l]; ++j) {
                    int copies = 0;
                    for (int a = 0; a < A_; ++a)
                        copies += pattern.allele[g][a] == j;
                    if (copies > 0)
                        entry[used++] = {first + static_cast<uint32_t>(j), static_cast<double>(copies)};
                }
                for (int j = 0; j < alleles_[l] && used < perCode; ++j) {
                    bool carried = false;
                    for (int a = 0; a < A_; ++a)
                        carried = carried || pattern.allele[g][a] == j;
                    if (!carried)
                        entry[used++] = {first + static_cast<uint32_t>(j), 0.0};
                }
                while (used < perCode)
                    entry[used++] = {sink, 0.0};
            }
        }
        double *counts = scratch.tileCounts.data();
        const size_t from = static_cast<size_t>(begin), to = static_cast<size_t>(end);
        for (int i = 0; i < N_; ++i)
            packedKernels_.addCounts(packed_->Genotypes(i), from, to, scratch.tileEntries.data(),
                                     static_cast<int>(perCode), Membership(i), counts, W_);
        for (int l = begin; l < end; ++l)
            FinishLocus(counts + (alleleStart_[l] - base) * W_, static_cast<size_t>(alleles_[l]), alleleStart_[l],
                        static_cast<size_t>(K_));
    }
}

template <class Index>
void EmWorkspace<Index>::FinishMixing()
{
    const double invN = 1.0 / N_;
    for (int k = 0; k < K_; ++k) {
        const double scaled = ScaledProduct(invN, mixSum_[k]);
        mix_[k] = ScaleDown(scaled);
        const double lv = scaled >= kNormalScaled ? std::log(mix_[k]) : LibraryLog(mix_[k]);
        mixPlainLog_[k] = lv;
        mixFlooredLog_[k] = FloorLog(lv);
        mixFloored_[k] = lv < kLogFloor;
    }
}

// Frequencies of the loci of one part: per cluster and locus the raw counts
// times 1 over their sum (the quotient where that inverse is infinite), or
// with a pseudo-count p, (c + p) / (sum + J p).
template <class Index>
void EmWorkspace<Index>::FinishFrequencies(int part)
{
    if constexpr (kPacked)
        return;
    const Range loci = PartOf(L_, part, parts_);
    for (int l = loci.begin; l < loci.end; ++l)
        FinishLocus(&counts_[size_t{blockStart_[l]} * W_], static_cast<size_t>(alleles_[l]), blockStart_[l],
                    static_cast<size_t>(W_));
}

// One locus: its alleles' counts in rows of W (from `counts`) become
// frequencies and logarithms in rows `out`, `out` + 1, ... of `stride`
// doubles.
template <class Index>
void EmWorkspace<Index>::FinishLocus(const double *counts, size_t alleles, size_t out, size_t stride)
{
    const size_t W = static_cast<size_t>(W_);
    for (int k = 0; k < K_; ++k) {
        const auto at = [&](size_t j) { return (out + j) * stride + static_cast<size_t>(k); };
        const auto count = [&](size_t j) { return counts[j * W + static_cast<size_t>(k)]; };
        double sum = 0.0;
        for (size_t j = 0; j < alleles; ++j)
            sum += count(j);
        if (pseudoCount_ >= kHugePseudoCount) {
            // c + p is p and sum + J p is J p: the counts vanish beside p
            // (and p times 2^kScale would not fit a double).
            const double f = pseudoCount_ / (static_cast<double>(alleles) * pseudoCount_);
            for (size_t j = 0; j < alleles; ++j)
                StoreFrequency(at(j), f * kUp);
        } else if (pseudoScaled_ > 0.0) {
            const double denominator = sum + static_cast<double>(alleles) * pseudoScaled_;
            for (size_t j = 0; j < alleles; ++j)
                StoreFrequency(at(j), ScaledQuotient((count(j) + pseudoScaled_) * kUp, denominator));
        } else if (sum == 0.0) {
            for (size_t j = 0; j < alleles; ++j)
                StoreFrequency(at(j), 0.0);
        } else if (const double inverse = 1.0 / sum; inverse <= kLargestFiniteInverse) {
            for (size_t j = 0; j < alleles; ++j)
                StoreFrequency(at(j), ScaledProduct(inverse, count(j) * kUp));
        } else {
            for (size_t j = 0; j < alleles; ++j)
                StoreFrequency(at(j), count(j) / sum * kUp);
        }
    }
}

template <class Index>
void EmWorkspace<Index>::StoreFrequency(size_t at, double scaled)
{
    const double f = ScaleDown(scaled);
    // Half the frequencies of a fit come out as in the last iteration, and
    // their logarithm is already there. (Compared as bits: comparing a
    // subnormal is itself a subnormal operation.)
    if (std::bit_cast<uint64_t>(f) == std::bit_cast<uint64_t>(freq_[at]))
        return;
    freq_[at] = f;
    flooredLog_[at] = scaled >= kSurelyFlooredScaled ? FloorLog(std::log(f)) : kLogFloor;
}

// ---------------------------------------------------------------------------
// E-step: floored log scores, posteriors, the update variant.

template <class Index>
void EmWorkspace<Index>::EStep(int part, int t)
{
    if constexpr (kPacked) {
        PackedEStep(part, t);
        return;
    }
    const Range individuals = PartOf(N_, part, parts_);
    PartScratch &scratch = scratch_[part];
    const bool anneal = t < early_ && variant_ == EmVariant::Annealed;
    for (int i = individuals.begin; i < individuals.end; i += 2) {
        const bool two = i + 1 < individuals.end;
        Scores(i, two, scratch);
        for (int m = i; m <= i + (two ? 1 : 0); ++m) {
            const size_t at = static_cast<size_t>(m - i) * W_;
            logLikTerm_[m] = Posterior(m, &scratch.scores[at], &scratch.lowest[at], scratch);
            if (anneal)
                Anneal(m, scratch);
        }
    }
}

// Packed: the scores of a block of individuals tile by tile (each
// individual's sum over copies, then loci, in order), then their posteriors.
template <class Index>
void EmWorkspace<Index>::PackedEStep(int part, int t)
{
    const Range individuals = PartOf(N_, part, parts_);
    PartScratch &scratch = scratch_[part];
    const bool anneal = t < early_ && variant_ == EmVariant::Annealed;
    const size_t W = static_cast<size_t>(W_);
    uint32_t *rows = scratch.tileRows.data();
    for (int first = individuals.begin; first < individuals.end; first += block_) {
        const int last = std::min(first + block_, individuals.end);
        double *scores = scratch.scores.data(), *lowest = scratch.lowest.data();
        for (int m = first; m < last; ++m) {
            const size_t at = static_cast<size_t>(m - first) * W;
            std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), scores + at);
            std::fill_n(lowest + at, W, 0.0);
        }
        for (int a = 0; a < A_; ++a)
            for (int begin = 0; begin < L_; begin += eTile_) {
                const int end = std::min(begin + eTile_, L_);
                TileRows(a, begin, end, rows);
                const size_t from = static_cast<size_t>(begin), to = static_cast<size_t>(end);
                for (int m = first; m < last; m += 2) {
                    const size_t at = static_cast<size_t>(m - first) * W;
                    if (m + 1 < last)
                        packedKernels_.addRowsTwo(packed_->Genotypes(m), packed_->Genotypes(m + 1), from, to, rows,
                                                  flooredLog_.data(), scores + at, scores + at + W, lowest + at,
                                                  lowest + at + W, K_);
                    else
                        packedKernels_.addRows(packed_->Genotypes(m), from, to, rows, flooredLog_.data(), scores + at,
                                               lowest + at, K_);
                }
            }
        for (int m = first; m < last; ++m) {
            const size_t at = static_cast<size_t>(m - first) * W;
            logLikTerm_[m] = Posterior(m, scores + at, lowest + at, scratch);
            if (anneal)
                Anneal(m, scratch);
        }
    }
}

// Floored log scores of individual i (and i + 1 when two), over copies then
// loci, and per cluster the lowest floored logarithm met.
template <class Index>
void EmWorkspace<Index>::Scores(int i, bool two, PartScratch &scratch) const
{
    double *sA = scratch.scores.data(), *sB = sA + W_;
    double *lowA = scratch.lowest.data(), *lowB = lowA + W_;
    std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sA);
    std::copy(mixFlooredLog_.begin(), mixFlooredLog_.end(), sB);
    std::fill_n(lowA, 2 * W_, 0.0);
    for (int a = 0; a < A_; ++a) {
        if (two)
            kernels_.addRowsTwo(blockStart_.data(), Copies(i, a), Copies(i + 1, a), L_, flooredLog_.data(), sA, sB,
                                lowA, lowB, W_);
        else
            kernels_.addRows(blockStart_.data(), Copies(i, a), L_, flooredLog_.data(), sA, lowA, W_);
    }
}

// Membership k = 1 / the sum over k2 of e^min(s[k2] - s[k], 707), the
// diagonal term being e^0; returns individual i's log-likelihood term.
//
// Rows go from the highest score down, and most are summed without looking
// at every term (OrderedExpSum gives the reasons). A row below the best by
// less than 707, where the second score is below the best by more than the
// negligible gap, is the best's term alone. In a row more than 707 below the
// best the largest term is e^707; the clusters 707 or more above the row (the
// capped ones), those within the absorbed gap of 707 and those within the
// negligible gap only grow down the rows, so their sets are kept as bit masks
// from row to row. Unless a term within the negligible gap comes before the
// first capped one, the sum is e^707 plus the later terms within the absorbed
// gap in index order: m times e^707, from a table, when those are all capped.
template <class Index>
double EmWorkspace<Index>::Posterior(int i, const double *s, const double *lowest, PartScratch &scratch)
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
    // The scores from the highest down, ended by -inf, and the first c
    // clusters of that order as bits.
    double *sorted = scratch.sortedScores.data();
    uint64_t *leading = scratch.leadingSets.data();
    leading[0] = 0;
    for (int c = 0; c < K_; ++c) {
        sorted[c] = s[order[c]];
        leading[c + 1] = leading[c] | (K_ <= 64 ? uint64_t{1} << order[c] : 0);
    }
    sorted[K_] = -std::numeric_limits<double>::infinity();
    const int best = order[0];
    const double sBest = sorted[0];
    const double gap = expSum_.NegligibleGap();
    const double negligibleBelow = kExpCap - gap;
    const double absorbedBelow = kExpCap - kAbsorbedGap;
    const auto general = [&](double sk) {
        return expSum_([s, sk](int j) { return std::min(s[j] - sk, kExpCap); }, order, scratch.exponents.data());
    };
    double bestSum = 0.0;
    int capped = 0, within = 0, near = 0; // how many of `sorted` each set holds
    for (int r = 0; r < K_; ++r) {
        const int k = order[r];
        const double sk = sorted[r];
        const double top = sBest - sk;
        double sum;
        if (top < kExpCap) {
            sum = K_ == 1 || sorted[1] - sk < top - gap ? expSum_.Term(top) : general(sk);
        } else if (K_ <= 64) {
            while (sorted[capped] - sk >= kExpCap)
                ++capped;
            if (sorted[capped] - sk < negligibleBelow) {
                // Every other term negligible: m terms e^707.
                p[k] = cappedMembership_[capped];
                continue;
            }
            within = std::max(within, capped);
            near = std::max(near, capped);
            while (sorted[within] - sk >= absorbedBelow)
                ++within;
            while (sorted[near] - sk >= negligibleBelow)
                ++near;
            const uint64_t cappedSet = leading[capped], withinSet = leading[within], nearSet = leading[near];
            const int first = std::countr_zero(cappedSet);
            const uint64_t nearBefore = nearSet & ((uint64_t{1} << first) - 1);
            const auto x = [s, sk](int j) { return std::min(s[j] - sk, kExpCap); };
            if (nearBefore == 0 && withinSet == cappedSet) {
                p[k] = cappedMembership_[capped];
                continue;
            }
            sum = 0.0;
            if (nearBefore != 0) {
                // Terms before the first one within the gap, when all are
                // negligible beside it, vanish as it is added.
                const int lead = std::countr_zero(nearBefore);
                const double xLead = x(lead);
                bool negligible = true;
                for (int j = 0; j < lead && negligible; ++j)
                    negligible = x(j) < xLead - gap;
                if (!negligible) {
                    p[k] = ScaledReciprocal(general(sk));
                    continue;
                }
                sum = expSum_.SumFrom(x, lead, first, 0.0, -std::numeric_limits<double>::infinity());
            }
            sum += expSum_.Term(kExpCap);
            for (uint64_t rest = withinSet & ~((uint64_t{2} << first) - 1); rest != 0; rest &= rest - 1)
                sum += expSum_.Term(x(std::countr_zero(rest)));
        } else {
            sum = general(sk);
        }
        if (k == best)
            bestSum = sum;
        p[k] = ScaledReciprocal(sum);
    }
    return LogLikelihood(i, s, lowest, order, bestSum, scratch);
}

// Each membership raised to the annealing exponent, the row divided by its
// sum (multiplied by 1 over it).
template <class Index>
void EmWorkspace<Index>::Anneal(int i, PartScratch &scratch)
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
template <class Index>
void EmWorkspace<Index>::DrawHardMemberships(RandomSource &rng)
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
// cluster that counts met a parameter whose logarithm is below -707, that is
// the best score plus the log of the best row's posterior sum.

template <class Index>
double EmWorkspace<Index>::LogLikelihood(int i, const double *s, const double *lowest, const int *order,
                                         double bestSum, PartScratch &scratch) const
{
    const int best = order[0];
    const double fast = s[best] + std::log(bestSum);
    // The plain score of a cluster is never above its floored one, so a
    // floored cluster more than 746 below the best (not floored) has a term
    // of exactly 0 either way.
    const auto floored = [&](int k) { return lowest[k] == kLogFloor || mixFloored_[k]; };
    bool plain = floored(best);
    for (int k = 0; k < K_ && !plain; ++k)
        plain = floored(k) && !(s[k] - s[best] < kExpZeroBelow);
    if (!plain)
        return fast;

    // The plain scores: equal to the floored ones where nothing was floored;
    // the others formed cluster by cluster from the highest floored score
    // down, until the rest lie more than a bound below a plain score already
    // known. With the best cluster not floored the largest plain score is
    // the best's floored one, and the others' terms are at most their
    // floored ones: first only the clusters within the negligible gap of the
    // best, as the rest can change the sum only where a term within that gap
    // comes before the best's (OrderedExpSum); otherwise every cluster
    // within 746.
    double *t = scratch.plainScores.data();
    double *x = scratch.exponents.data();
    const double none = -std::numeric_limits<double>::infinity();
    double known = none;
    for (int k = 0; k < K_; ++k) {
        t[k] = floored(k) ? none : s[k];
        known = std::max(known, t[k]);
    }
    int c = 0;
    const auto formDownTo = [&](double bound) {
        for (; c < K_; ++c) {
            const int k = order[c];
            if (!floored(k))
                continue;
            if (s[k] - known < bound)
                break;
            t[k] = PlainScore(i, k);
            known = std::max(known, t[k]);
        }
    };
    if (!floored(best)) {
        formDownTo(-expSum_.NegligibleGap());
        bool before = false;
        for (int k = 0; k < best && !before; ++k)
            before = t[k] - s[best] >= -expSum_.NegligibleGap();
        if (!before) {
            for (int k = 0; k < K_; ++k)
                x[k] = t[k] - s[best];
            return s[best] + std::log(expSum_(x));
        }
    }
    formDownTo(kExpZeroBelow);
    double m = t[0];
    for (int k = 1; k < K_; ++k)
        m = std::max(m, t[k]);
    if (m == none)
        return m;
    for (int k = 0; k < K_; ++k)
        x[k] = t[k] - m;
    return m + std::log(expSum_(x));
}

// ln MixingProp[k] + the sum over individual i's copies and loci of ln f, in
// order; equal to the floored score except where a logarithm is below -707.
template <class Index>
double EmWorkspace<Index>::PlainScore(int i, int k) const
{
    double t = mixPlainLog_[k];
    if constexpr (kPacked) {
        const uint8_t *genotypes = packed_->Genotypes(i);
        for (int a = 0; a < A_; ++a)
            for (int l = 0; l < L_; ++l) {
                const size_t at = PackedRow(a, l, GenotypeArray::GenotypeAt(genotypes, static_cast<size_t>(l))) * K_ + k;
                const double floored = flooredLog_[at];
                t += floored == kLogFloor ? LibraryLog(freq_[at]) : floored;
            }
        return t;
    }
    for (int a = 0; a < A_; ++a) {
        const CopyIndex *copies = Copies(i, a);
        for (int l = 0; l < L_; ++l) {
            const size_t at = (size_t{blockStart_[l]} + copies[l]) * W_ + k;
            const double floored = flooredLog_[at];
            t += floored == kLogFloor ? LibraryLog(freq_[at]) : floored;
        }
    }
    return t;
}

// ---------------------------------------------------------------------------
// Iterations: each part (thread) finishes the frequencies of its loci, meets
// the others while one of them finishes the mixing proportions, runs the
// E-step of its individuals, meets them again while one draws the stochastic
// variant, sums the log-likelihood and the memberships in order, and then
// accumulates the counts of its loci.

template <class Index>
void EmWorkspace<Index>::Iterate(int I, EmVariant updateVariant, RandomSource &rng, Vctr1DDbl &history)
{
    I_ = I;
    early_ = EarlyPhaseLength(I);
    exponent_ = std::pow(1.2, -early_);
    variant_ = updateVariant;
    rng_ = &rng;
    history_ = &history;
    serialSteps_ = 0;
    settledAt_ = -1;
    lastProb_.clear();
    if (iterationsComputed_)
        *iterationsComputed_ = I;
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

template <class Index>
void EmWorkspace<Index>::Work(int part)
{
    StartAudit(audit_);
    AccumulateCounts(part);
    for (int t = 0; t < I_; ++t) {
        FinishFrequencies(part);
        Sync();
        EStep(part, t);
        Sync();
        if (settledAt_ >= 0)
            break;
        if (t + 1 < I_)
            AccumulateCounts(part);
    }
    FinishAudit();
}

template <class Index>
void EmWorkspace<Index>::Sync()
{
    if (parts_ == 1)
        SerialStep();
    else
        sync_->arrive_and_wait();
}

// What one thread does while the others wait: after the frequencies, the
// mixing proportions; after the E-step, the rest of the iteration.
template <class Index>
void EmWorkspace<Index>::SerialStep()
{
    if (serialSteps_ % 2 == 0)
        FinishMixing();
    else
        AfterEStep(static_cast<int>(serialSteps_ / 2));
    ++serialSteps_;
}

template <class Index>
void EmWorkspace<Index>::AfterEStep(int t)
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
    if (progressLines_ && (t + 1) % 100 == 0)
        std::cout << (t + 1) << " Iterations Completed" << std::endl;
    if (Settled(t)) {
        // Every later iteration maps these memberships onto themselves again:
        // its frequencies, memberships and log-likelihood are these, bit for
        // bit, so they are written out rather than computed.
        settledAt_ = t;
        if (iterationsComputed_)
            *iterationsComputed_ = t + 1;
        for (int later = t + 1; later < I_; ++later) {
            (*history_)[later] = logLik;
            if (progressLines_ && (later + 1) % 100 == 0)
                std::cout << (later + 1) << " Iterations Completed" << std::endl;
        }
        return;
    }
    if (t + 1 < I_)
        SumMemberships();
}

// The memberships after iteration t are those after iteration t - 1, bit for
// bit, and iteration t and all after it are the same map (no annealing
// exponent, no draw): a fixed point of the iterations, which a converged fit
// usually reaches long before its last iteration. Copies the memberships for
// the next iteration's comparison otherwise.
template <class Index>
bool EmWorkspace<Index>::Settled(int t)
{
    if (t + 1 >= I_ || computeSettled_)
        return false;
    const bool sameMapFromHere = variant_ == EmVariant::Plain || t >= early_;
    if (sameMapFromHere && lastProb_.size() == prob_.size() &&
        std::memcmp(lastProb_.data(), prob_.data(), prob_.size() * sizeof(double)) == 0)
        return true;
    lastProb_.assign(prob_.begin(), prob_.end());
    return false;
}

// handedOver: the data, freed once the iterations no longer need them.
template <class Index>
void RunIterations(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmVariant updateVariant,
                   RandomSource &rng, EmEstimates &em, const EmOptions &options, GenotypeArray *handedOver)
{
    EmWorkspace<Index> workspace(X, AlleleValues, K, options);
    workspace.LoadMemberships(em.ClusteringProb);
    workspace.Iterate(I, updateVariant, rng, em.LogLikHistory);
    if (handedOver)
        *handedOver = GenotypeArray();
    workspace.StoreEstimates(em);
}

void Iterate(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmVariant updateVariant,
             RandomSource &rng, EmEstimates &em, const EmOptions &options, GenotypeArray *handedOver)
{
    if (X.Empty() || K < 1 || I < 1)
        return;
    // One byte per copy where it will do: the genotypes are streamed through
    // twice per iteration.
    size_t mostAlleles = 0;
    for (const Vctr1DInt &values : AlleleValues)
        mostAlleles = std::max(mostAlleles, values.size());
    if (X.Packed())
        RunIterations<PackedRows>(X, AlleleValues, K, I, updateVariant, rng, em, options, handedOver);
    else if (EmIndexBytes(mostAlleles) == 1)
        RunIterations<uint8_t>(X, AlleleValues, K, I, updateVariant, rng, em, options, handedOver);
    else
        RunIterations<uint32_t>(X, AlleleValues, K, I, updateVariant, rng, em, options, handedOver);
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

int EmIndexBytes(size_t mostAlleles)
{
    return mostAlleles + 1 <= std::numeric_limits<uint8_t>::max() ? 1 : 4;
}

void IterateEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmVariant updateVariant,
               RandomSource &rng, EmEstimates &em, const EmOptions &options)
{
    Iterate(X, AlleleValues, K, I, updateVariant, rng, em, options, nullptr);
}

void RunEM(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em, const EmOptions &options)
{
    StartEM(X, AlleleValues, K, I, startMethod, rng, em);
    IterateEM(X, AlleleValues, K, I, updateVariant, rng, em, options);
}

void RunEM(GenotypeArray &&X, const Vctr2DInt &AlleleValues, int K, int I, EmStart startMethod,
           EmVariant updateVariant, RandomSource &rng, EmEstimates &em, const EmOptions &options)
{
    GenotypeArray data = std::move(X);
    StartWithoutFrequencies(data, AlleleValues, K, I, startMethod, rng, em);
    Iterate(data, AlleleValues, K, I, updateVariant, rng, em, options, &data);
    data = GenotypeArray();
    if (em.AlleleFreq.empty())
        ShapeFrequencies(AlleleCounts(AlleleValues), K, em);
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
