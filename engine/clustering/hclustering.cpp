#include "clustering/hclustering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "base/errors.h"

namespace {

// ---------------------------------------------------------------------------
// Distances

// Rows of compact allele codes are padded to whole blocks of this many bytes.
constexpr size_t kBlock = 32;

typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef uint64_t Words4 __attribute__((vector_size(32)));

// Vectors pass by reference: the default target has no 32-byte registers.
inline void CountEqualBlock(Bytes32 &acc, const uint8_t *u, const uint8_t *v)
{
    Bytes32 x, y;
    std::memcpy(&x, u, sizeof x);
    std::memcpy(&y, v, sizeof y);
    acc -= (Bytes32)(x == y);
}

inline uint32_t SumBytes(const Bytes32 &acc)
{
    Words4 w = (Words4)acc;
    const Words4 lowBytes = {0x00FF00FF00FF00FFull, 0x00FF00FF00FF00FFull, 0x00FF00FF00FF00FFull,
                             0x00FF00FF00FF00FFull};
    w = (w & lowBytes) + ((w >> 8) & lowBytes);  // four 16-bit sums per word
    w = (w * 0x0001000100010001ull) >> 48;       // their total in the top 16 bits
    return static_cast<uint32_t>(w[0] + w[1] + w[2] + w[3]);
}

// Per locus, every distinct raw value (missing codes included) becomes a byte
// 0..255, so equal codes mean equal raw values: the array's own codes, or on
// a wide array its values ranked per locus. Each copy row of each individual
// is padded with 0 to a whole number of blocks. Fails (false) when a locus
// has more than 256 distinct values.
bool BuildCompactCodes(const GenotypeArray &X, int N, int A, int L, size_t stride, std::vector<uint8_t> &codes)
{
    codes.assign(static_cast<size_t>(N) * static_cast<size_t>(A) * stride, 0);
    if (!X.Wide()) {
        for (int i = 0; i < N; ++i)
            for (int a = 0; a < A; ++a)
                std::memcpy(&codes[(static_cast<size_t>(i) * A + a) * stride], X.Codes(i, a), static_cast<size_t>(L));
        return true;
    }
    std::vector<int32_t> values;
    values.reserve(static_cast<size_t>(N) * static_cast<size_t>(A));
    for (int l = 0; l < L; ++l) {
        values.clear();
        for (int i = 0; i < N; ++i)
            for (int a = 0; a < A; ++a)
                values.push_back(X.Raw(i, a)[l]);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        if (values.size() > 256)
            return false;
        for (int i = 0; i < N; ++i)
            for (int a = 0; a < A; ++a) {
                const auto it = std::lower_bound(values.begin(), values.end(), X.Raw(i, a)[l]);
                codes[(static_cast<size_t>(i) * A + a) * stride + l] = static_cast<uint8_t>(it - values.begin());
            }
    }
    return true;
}

// Allele-sharing distances of individual i to every j > i, into out[j - i - 1].
// Counting runs in byte lanes that are emptied before they can overflow.
__attribute__((target_clones("avx2", "default"))) void AlleleSharingRow(const uint8_t *codes, size_t stride, int N,
                                                                         int A, int i, uint32_t padMatches,
                                                                         double comparisons, double *out)
{
    const size_t blocks = stride / kBlock;
    const size_t rowBytes = static_cast<size_t>(A) * stride;
    const uint8_t *xi = codes + static_cast<size_t>(i) * rowBytes;
    const size_t steps = static_cast<size_t>(A) * static_cast<size_t>(A) * blocks;
    for (int j = i + 1; j < N; ++j) {
        const uint8_t *xj = codes + static_cast<size_t>(j) * rowBytes;
        uint32_t matches = 0;
        Bytes32 acc = {};
        if (steps <= 255) {
            for (int a = 0; a < A; ++a)
                for (int b = 0; b < A; ++b) {
                    const uint8_t *u = xi + a * stride;
                    const uint8_t *v = xj + b * stride;
                    for (size_t c = 0; c < blocks; ++c)
                        CountEqualBlock(acc, u + c * kBlock, v + c * kBlock);
                }
        } else {
            unsigned pending = 0;
            for (int a = 0; a < A; ++a)
                for (int b = 0; b < A; ++b) {
                    const uint8_t *u = xi + a * stride;
                    const uint8_t *v = xj + b * stride;
                    for (size_t c = 0; c < blocks; ++c) {
                        CountEqualBlock(acc, u + c * kBlock, v + c * kBlock);
                        if (++pending == 255) {
                            matches += SumBytes(acc);
                            acc = Bytes32{};
                            pending = 0;
                        }
                    }
                }
        }
        matches += SumBytes(acc) - padMatches;
        out[j - i - 1] = 1.0 - static_cast<double>(matches) / comparisons;
    }
}

// The same count on raw values, for loci with too many distinct values for a
// byte code (only a wide array has them).
void AlleleSharingRowRaw(const GenotypeArray &X, int N, int A, int L, int i, double comparisons, double *out)
{
    for (int j = i + 1; j < N; ++j) {
        int64_t matches = 0;
        for (int l = 0; l < L; ++l)
            for (int a = 0; a < A; ++a)
                for (int b = 0; b < A; ++b)
                    matches += X.Raw(i, a)[l] == X.Raw(j, b)[l];
        out[j - i - 1] = 1.0 - static_cast<double>(matches) / comparisons;
    }
}

// ---------------------------------------------------------------------------
// Allele sharing on packed rows

constexpr uint64_t kLowBits = 0x5555555555555555u;

// The fields [from, to) of a word (0 <= from < to <= 32), as their low bits.
inline uint64_t FieldMask(size_t from, size_t to)
{
    const uint64_t upTo = to >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * to)) - 1;
    return kLowBits & upTo & ~((uint64_t{1} << (2 * from)) - 1);
}

inline uint64_t Word(const uint8_t *row, size_t w)
{
    uint64_t v;
    std::memcpy(&v, row + 8 * w, sizeof v);
    return v;
}

// The copy pairs that match between two genotypes of a locus: the .bed
// layout (00 both y, 01 both missing, 10 (x, y), 11 both x): 4 for equal
// homozygotes (and two missing), 2 for two heterozygotes and for a
// heterozygote beside a homozygote; the phased layout (00 both y, 01 (y, x),
// 10 (x, y), 11 both x): 4 for equal homozygotes, 0 for opposite ones, 2
// for everything else; for a haploid table of four values, 1 for equal
// codes.
enum class MatchKind { Biallelic, Phased, Haploid, General };

constexpr int kBiallelicMatches[4][4] = {{4, 0, 2, 0}, {0, 4, 0, 0}, {2, 0, 2, 2}, {0, 0, 2, 4}};
constexpr int kPhasedMatches[4][4] = {{4, 2, 2, 0}, {2, 2, 2, 2}, {2, 2, 2, 2}, {0, 2, 2, 4}};

typedef uint64_t Words8 __attribute__((vector_size(64)));

// Each field's matches, halved for diploids, as a two-bit number (0 to 2)
// in its field; haploid: 1 for equal fields. (Into `half`: a vector is not
// returned by value where the baseline has no register for it.)
template <class V>
inline void HalfMatches(MatchKind kind, const V &a, const V &b, const V &low, V &half)
{
    const V differ = a ^ b;
    const V equal = ~(differ | (differ >> 1)) & low;
    if (kind == MatchKind::Biallelic) {
        const V aHigh = (a >> 1) & low, aLow = a & low, bHigh = (b >> 1) & low, bLow = b & low;
        const V aHet = aHigh & ~aLow;
        const V two = equal & ~aHet;
        const V one = (aHet & ~(~bHigh & bLow)) | (~(aHigh ^ aLow) & low & bHigh & ~bLow);
        half = (two << 1) | one;
    } else if (kind == MatchKind::Phased) {
        const V aHom = ~((a >> 1) ^ a) & low, bHom = ~((b >> 1) ^ b) & low;
        const V two = equal & aHom, none = aHom & bHom & ~equal;
        half = (two << 1) | (low & ~two & ~none);
    } else {
        half = equal;
    }
}

// The matches of one word, fields outside `fields` left out.
inline uint64_t OneWordMatches(MatchKind kind, uint64_t a, uint64_t b, uint64_t fields)
{
    uint64_t half;
    HalfMatches(kind, a, b, fields, half);
    const uint64_t sum = static_cast<uint64_t>(__builtin_popcountll(half & kLowBits)) +
                         2 * static_cast<uint64_t>(__builtin_popcountll(half & ~kLowBits));
    return kind == MatchKind::Haploid ? sum : 2 * sum;
}

// Whole words w0 .. w1 - 1 of two rows in a run of one kind, eight words
// at a time: the two-bit numbers summed into bytes (at most 8 a round, 31
// rounds before a byte could overflow), the bytes into the total. Built for
// AVX-512, AVX2 and the baseline; whole numbers, the same on each.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) uint64_t
WordMatches(MatchKind kind, const uint8_t *x, const uint8_t *y, size_t w0, size_t w1)
{
    constexpr size_t kLanes = 8;
    const Words8 low = Words8{} + kLowBits, pairs = Words8{} + 0x3333333333333333u,
                 nibbles = Words8{} + 0x0f0f0f0f0f0f0f0fu, lowBytes = Words8{} + 0x00ff00ff00ff00ffu;
    uint64_t total = 0;
    size_t w = w0;
    while (w + kLanes <= w1) {
        Words8 bytes{};
        const size_t rounds = std::min<size_t>((w1 - w) / kLanes, 31);
        for (size_t r = 0; r < rounds; ++r, w += kLanes) {
            Words8 a, b;
            std::memcpy(&a, x + 8 * w, sizeof a);
            std::memcpy(&b, y + 8 * w, sizeof b);
            Words8 half;
            HalfMatches(kind, a, b, low, half);
            const Words8 fours = (half & pairs) + ((half >> 2) & pairs);
            bytes += (fours + (fours >> 4)) & nibbles;
        }
        Words8 sums = (bytes & lowBytes) + ((bytes >> 8) & lowBytes);  // four 16-bit sums a word
        sums = (sums * 0x0001000100010001u) >> 48;
        for (size_t k = 0; k < kLanes; ++k)
            total += sums[k];
    }
    total = kind == MatchKind::Haploid ? total : 2 * total;
    for (; w < w1; ++w)
        total += OneWordMatches(kind, Word(x, w), Word(y, w), kLowBits);
    return total;
}

// The loci of a packed array in runs of one match kind; a general run keeps
// each locus's matches by its genotype table.
class PackedSharing {
public:
    explicit PackedSharing(const GenotypeArray &X) : X_(X), L_(static_cast<size_t>(std::max(X.L(), 0)))
    {
        const int A = X.A();
        std::vector<MatchKind> kindOf;
        for (const std::vector<uint8_t> &codes : X.GenotypeTables()) {
            Matrix m{};
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 4; ++d)
                    for (int a = 0; a < A; ++a)
                        for (int b = 0; b < A; ++b)
                            m[static_cast<size_t>(c * 4 + d)] +=
                                codes[static_cast<size_t>(c * A + a)] == codes[static_cast<size_t>(d * A + b)];
            bool biallelic = A == 2, phased = A == 2, haploid = A == 1;
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 4; ++d) {
                    const int matches = m[static_cast<size_t>(c * 4 + d)];
                    biallelic = biallelic && matches == kBiallelicMatches[c][d];
                    phased = phased && matches == kPhasedMatches[c][d];
                    haploid = haploid && matches == (c == d ? 1 : 0);
                }
            matrices_.push_back(m);
            kindOf.push_back(biallelic ? MatchKind::Biallelic
                             : phased  ? MatchKind::Phased
                             : haploid ? MatchKind::Haploid
                                       : MatchKind::General);
        }
        for (size_t l = 0; l < L_; ++l) {
            const MatchKind kind = kindOf[X.GenotypeTableIndex(static_cast<int>(l))];
            if (runs_.empty() || runs_.back().kind != kind)
                runs_.push_back({kind, l, l + 1});
            else
                runs_.back().end = l + 1;
        }
    }

    // Matches of individuals i and j over the loci [from, to).
    uint64_t Matches(int i, int j, size_t from, size_t to) const
    {
        const uint8_t *x = X_.Genotypes(i), *y = X_.Genotypes(j);
        uint64_t matches = 0;
        auto run = std::upper_bound(runs_.begin(), runs_.end(), from, [](size_t l, const Run &r) { return l < r.end; });
        for (; run != runs_.end() && run->begin < to; ++run) {
            const size_t begin = std::max(from, run->begin), end = std::min(to, run->end);
            if (run->kind == MatchKind::General) {
                for (size_t l = begin; l < end; ++l) {
                    const Matrix &m = matrices_[X_.GenotypeTableIndex(static_cast<int>(l))];
                    matches += m[GenotypeArray::GenotypeAt(x, l) * 4 + GenotypeArray::GenotypeAt(y, l)];
                }
                continue;
            }
            const auto edge = [&](size_t w, size_t lo, size_t hi) {
                return OneWordMatches(run->kind, Word(x, w), Word(y, w), FieldMask(lo, hi));
            };
            size_t w0 = begin / 32;
            const size_t w1 = end / 32;
            if (begin % 32 != 0) {
                matches += edge(w0, begin % 32, w0 == w1 ? end % 32 : 32);
                if (w0 == w1)
                    continue;
                ++w0;
            }
            if (w0 < w1)
                matches += WordMatches(run->kind, x, y, w0, w1);
            if (end % 32 != 0 && w1 * 32 >= begin)
                matches += edge(w1, 0, end % 32);
        }
        return matches;
    }

private:
    using Matrix = std::array<uint8_t, 16>;
    struct Run {
        MatchKind kind;
        size_t begin, end;
    };
    const GenotypeArray &X_;
    size_t L_;
    std::vector<Matrix> matrices_;
    std::vector<Run> runs_;
};

// Allele-sharing distances of every pair from packed rows: blocks of rows i
// against every later row j, a tile of loci at a time, so that the block's
// rows stay in the cache while each row j passes once per tile. The matches
// add up in the distance array itself (whole numbers below 2^53, exact in a
// double) and become distances at the end.
void PackedAlleleSharing(const GenotypeArray &X, double comparisons, double *D)
{
    constexpr int kRowsAtOnce = 16;
    constexpr size_t kTileLoci = 8192;
    const int N = X.N();
    const size_t L = static_cast<size_t>(std::max(X.L(), 0));
    const size_t n = static_cast<size_t>(N);
    const PackedSharing sharing(X);
    for (int first = 0; first + 1 < N; first += kRowsAtOnce) {
        const int last = std::min(first + kRowsAtOnce, N - 1);
        for (int i = first; i < last; ++i) {
            double *row = D + PairPosition(n, static_cast<size_t>(i), static_cast<size_t>(i) + 1);
            std::fill_n(row, N - i - 1, 0.0);
        }
        for (size_t from = 0; from < L; from += kTileLoci) {
            const size_t to = std::min(from + kTileLoci, L);
            for (int j = first + 1; j < N; ++j)
                for (int i = first; i < std::min(last, j); ++i)
                    D[PairPosition(n, static_cast<size_t>(i), static_cast<size_t>(j))] +=
                        static_cast<double>(sharing.Matches(i, j, from, to));
        }
        for (int i = first; i < last; ++i) {
            double *row = D + PairPosition(n, static_cast<size_t>(i), static_cast<size_t>(i) + 1);
            for (int j = i + 1; j < N; ++j, ++row)
                *row = 1.0 - *row / comparisons;
        }
    }
}

// The differences are of raw values, so the rows are decoded first.
void EuclideanRow(const GenotypeArray &X, int N, int A, int L, int i, double *out)
{
    const size_t loci = static_cast<size_t>(L);
    std::vector<int32_t> xi(static_cast<size_t>(A) * loci), xj(xi.size());
    for (int a = 0; a < A; ++a)
        X.DecodeRow(i, a, xi.data() + static_cast<size_t>(a) * loci);
    for (int j = i + 1; j < N; ++j) {
        for (int a = 0; a < A; ++a)
            X.DecodeRow(j, a, xj.data() + static_cast<size_t>(a) * loci);
        double sum = 0.0;
        for (size_t l = 0; l < loci; ++l)
            for (int a = 0; a < A; ++a) {
                // Differences of 32-bit values can need 33 bits and their
                // squares 65: square in double, exact wherever a 32-bit square
                // would not overflow.
                const size_t at = static_cast<size_t>(a) * loci + l;
                const double d = static_cast<double>(static_cast<int64_t>(xi[at]) - xj[at]);
                sum += d * d;
            }
        out[j - i - 1] = std::sqrt(sum);
    }
}

// ---------------------------------------------------------------------------
// Merge engine

// Distances at or beyond the sentinel, and NaN, all rank as +infinity.
inline double RankKey(double d)
{
    return d < kInfiniteDistance ? d : std::numeric_limits<double>::infinity();
}

template <int Method>
inline double UpdateRule(double dpk, double dqk, double dpq, int32_t np, int32_t nq, int32_t nk)
{
    if constexpr (Method == kGroupAverage)
        return (static_cast<double>(np) * dpk + static_cast<double>(nq) * dqk) / static_cast<double>(np + nq);
    else if constexpr (Method == kCentroid)
        return (static_cast<double>(np) * dpk + static_cast<double>(nq) * dqk -
                static_cast<double>(np) * static_cast<double>(nq) * dpq / static_cast<double>(np + nq)) /
               static_cast<double>(np + nq);
    else if constexpr (Method == kCompleteLinkage)
        return dpk > dqk ? dpk : dqk;
    else if constexpr (Method == kWeightedAverage)
        return (dpk + dqk) * 0.5;
    else if constexpr (Method == kMedian)
        return (dpk + dqk) * 0.5 - dpq * 0.25;
    else if constexpr (Method == kSingleLinkage)
        return dpk < dqk ? dpk : dqk;
    else
        return (static_cast<double>(np + nk) * dpk + static_cast<double>(nq + nk) * dqk -
                static_cast<double>(nk) * dpq) /
               static_cast<double>(np + nq + nk);
}

[[noreturn]] void FailUnsupportedMethod()
{
    FailRun("Unsupported Clustering Method - HClusteringEngine");
}

// Binary min-heap of row numbers p ordered by (key[p], p), with the position
// of every row kept so that a row's key can move either way.
class RowQueue {
public:
    RowQueue(int N, const double *key) : key_(key), where_(static_cast<size_t>(N), -1)
    {
        heap_.reserve(static_cast<size_t>(N));
    }

    void Push(int p)
    {
        where_[p] = static_cast<int>(heap_.size());
        heap_.push_back(p);
        SiftUp(where_[p]);
    }
    int Top() const { return heap_.front(); }

    void Remove(int p)
    {
        const int at = where_[p];
        if (at < 0)
            return;
        const int last = heap_.back();
        heap_.pop_back();
        where_[p] = -1;
        if (last == p)
            return;
        heap_[at] = last;
        where_[last] = at;
        Restore(at);
    }

    void Changed(int p)
    {
        if (where_[p] >= 0)
            Restore(where_[p]);
    }

private:
    bool Before(int a, int b) const { return key_[a] < key_[b] || (key_[a] == key_[b] && a < b); }

    void Restore(int at)
    {
        if (at > 0 && Before(heap_[at], heap_[(at - 1) / 2]))
            SiftUp(at);
        else
            SiftDown(at);
    }

    void SiftUp(int at)
    {
        const int p = heap_[at];
        while (at > 0) {
            const int parent = (at - 1) / 2;
            if (!Before(p, heap_[parent]))
                break;
            heap_[at] = heap_[parent];
            where_[heap_[at]] = at;
            at = parent;
        }
        heap_[at] = p;
        where_[p] = at;
    }

    void SiftDown(int at)
    {
        const int n = static_cast<int>(heap_.size());
        const int p = heap_[at];
        for (;;) {
            int child = 2 * at + 1;
            if (child >= n)
                break;
            if (child + 1 < n && Before(heap_[child + 1], heap_[child]))
                ++child;
            if (!Before(heap_[child], p))
                break;
            heap_[at] = heap_[child];
            where_[heap_[at]] = at;
            at = child;
        }
        heap_[at] = p;
        where_[p] = at;
    }

    const double *key_;
    std::vector<int> heap_;
    std::vector<int> where_;
};

// The closest-pair search of a full rescan (smallest distance, then smallest
// p, then smallest q) without the rescan: every row p keeps a candidate
// (nearest[p], candidate[p]) that is never lexicographically above the true
// minimum of (distance, q) over the active q > p, and a queue orders the rows
// by (nearest, p). A row at the head of the queue whose candidate still holds
// exactly is the global minimum; otherwise the row is rescanned and requeued.
template <int Method>
class MergeEngine {
public:
    MergeEngine(int N, double *D)
        : N_(N), D_(D), rowBase_(static_cast<size_t>(N)), next_(static_cast<size_t>(N) + 1),
          prev_(static_cast<size_t>(N) + 1), active_(static_cast<size_t>(N), 1), size_(static_cast<size_t>(N), 1),
          nearest_(static_cast<size_t>(N), std::numeric_limits<double>::infinity()),
          candidate_(static_cast<size_t>(N), -1), queue_(N, nearest_.data())
    {
        for (int p = 0; p < N; ++p)
            rowBase_[p] = static_cast<int64_t>(p) * N - static_cast<int64_t>(p + 1) * (p + 2) / 2;
        // Active clusters form a list in increasing order; index N ends it
        // and is its head.
        for (int p = 0; p <= N; ++p) {
            next_[p] = p + 1 <= N ? p + 1 : 0;
            prev_[p] = p > 0 ? p - 1 : N;
        }
        for (int p = 0; p + 1 < N; ++p) {
            ScanRow(p);
            queue_.Push(p);
        }
    }

    void Run(int32_t *mergeFirst, int32_t *mergeSecond)
    {
        for (int t = 0; t + 1 < N_; ++t) {
            const int p = ClosestRow();
            const int q = candidate_[p];
            mergeFirst[t] = p;
            mergeSecond[t] = q;
            Merge(p, q);
        }
    }

private:
    double &At(int i, int j) { return D_[rowBase_[i] + j]; }

    static constexpr int kPrefetchDistance = 16;

    // Prefetches the column entries of cluster k (k < q) and returns the next
    // active cluster.
    int Prefetch(int k, int p, int q)
    {
        if (k < p)
            __builtin_prefetch(&D_[rowBase_[k] + p], 1);
        if (k != p)
            __builtin_prefetch(&D_[rowBase_[k] + q], 0);
        return next_[k];
    }

    // Lexicographic minimum of (rank, q) over the active q > p; false when
    // there is none.
    bool ScanRow(int p)
    {
        int q = next_[p];
        if (q >= N_)
            return false;
        const int64_t base = rowBase_[p];
        double best = RankKey(D_[base + q]);
        int bestQ = q;
        for (q = next_[q]; q < N_; q = next_[q]) {
            const double key = RankKey(D_[base + q]);
            if (key < best) {
                best = key;
                bestQ = q;
            }
        }
        nearest_[p] = best;
        candidate_[p] = bestQ;
        return true;
    }

    int ClosestRow()
    {
        for (;;) {
            const int p = queue_.Top();
            const int q = candidate_[p];
            if (active_[q] && RankKey(At(p, q)) == nearest_[p])
                return p;
            if (ScanRow(p))
                queue_.Changed(p);
            else
                queue_.Remove(p);
        }
    }

    void Merge(int p, int q)
    {
        active_[q] = 0;
        next_[prev_[q]] = next_[q];
        prev_[next_[q]] = prev_[q];
        queue_.Remove(q);

        const double dpq = At(p, q);
        const int32_t np = size_[p];
        const int32_t nq = size_[q];
        // Column entries (k, p) and (k, q) lie a row apart each: fetch them
        // some clusters ahead of their use.
        int ahead = next_[N_];
        for (int s = 0; s < kPrefetchDistance && ahead < q; ++s)
            ahead = Prefetch(ahead, p, q);
        int k = next_[N_];
        for (; k < p; k = next_[k]) {
            if (ahead < q)
                ahead = Prefetch(ahead, p, q);
            double &dpk = At(k, p);
            const double updated = UpdateRule<Method>(dpk, At(k, q), dpq, np, nq, size_[k]);
            dpk = updated;
            const double key = RankKey(updated);
            if (key < nearest_[k] || (key == nearest_[k] && p < candidate_[k])) {
                nearest_[k] = key;
                candidate_[k] = p;
                queue_.Changed(k);
            }
        }
        k = next_[p];
        if (k >= N_) {
            queue_.Remove(p);
        } else {
            const int64_t base = rowBase_[p];
            double best = std::numeric_limits<double>::infinity();
            int bestQ = k;
            for (; k < N_; k = next_[k]) {
                if (ahead < q)
                    ahead = Prefetch(ahead, p, q);
                const double dqk = k < q ? At(k, q) : At(q, k);
                double &dpk = D_[base + k];
                const double updated = UpdateRule<Method>(dpk, dqk, dpq, np, nq, size_[k]);
                dpk = updated;
                const double key = RankKey(updated);
                if (key < best) {
                    best = key;
                    bestQ = k;
                }
            }
            nearest_[p] = best;
            candidate_[p] = bestQ;
            queue_.Changed(p);
        }
        size_[p] = np + nq;
    }

    const int N_;
    double *D_;
    std::vector<int64_t> rowBase_;
    std::vector<int> next_;
    std::vector<int> prev_;
    std::vector<uint8_t> active_;
    std::vector<int32_t> size_;
    std::vector<double> nearest_;
    std::vector<int> candidate_;
    RowQueue queue_;
};

// Calls run with the method code as a compile-time constant; an unknown code
// ends the run.
template <typename Run>
decltype(auto) WithMethod(int32_t method, Run &&run)
{
    switch (method) {
    case kGroupAverage: return run(std::integral_constant<int, kGroupAverage>{});
    case kCentroid: return run(std::integral_constant<int, kCentroid>{});
    case kCompleteLinkage: return run(std::integral_constant<int, kCompleteLinkage>{});
    case kWeightedAverage: return run(std::integral_constant<int, kWeightedAverage>{});
    case kMedian: return run(std::integral_constant<int, kMedian>{});
    case kSingleLinkage: return run(std::integral_constant<int, kSingleLinkage>{});
    case kWard: return run(std::integral_constant<int, kWard>{});
    default: FailUnsupportedMethod();
    }
}

}  // namespace

DistanceArray BuildDistanceMatrix(const GenotypeArray &X, bool alleleSharing)
{
    const int N = X.N();
    const int A = X.A();
    const int L = A > 0 ? X.L() : 0;
    const size_t count = static_cast<size_t>((N - 1) * static_cast<double>(N) * 0.5);
    DistanceArray D(N > 1 ? count : 0);
    if (N < 2)
        return D;
    auto rowOut = [&](int i) {
        return D.data() + PairPosition(static_cast<size_t>(N), static_cast<size_t>(i), static_cast<size_t>(i) + 1);
    };
    if (!alleleSharing) {
        for (int i = 0; i + 1 < N; ++i)
            EuclideanRow(X, N, A, L, i, rowOut(i));
        return D;
    }
    const int64_t comparisonCount = static_cast<int64_t>(L) * A * A;
    const double comparisons = static_cast<double>(comparisonCount);
    const size_t stride = std::max<size_t>(kBlock, (static_cast<size_t>(L) + kBlock - 1) / kBlock * kBlock);
    if (X.Packed()) {
        PackedAlleleSharing(X, comparisons, D.data());
        return D;
    }
    std::vector<uint8_t> codes;
    if (A > 0 && BuildCompactCodes(X, N, A, L, stride, codes)) {
        // Padding bytes are 0 in every row and so match for every copy pair.
        const uint32_t padMatches = static_cast<uint32_t>((stride - static_cast<size_t>(L)) * A * A);
        for (int i = 0; i + 1 < N; ++i)
            AlleleSharingRow(codes.data(), stride, N, A, i, padMatches, comparisons, rowOut(i));
    } else {
        std::vector<uint8_t>().swap(codes);
        for (int i = 0; i + 1 < N; ++i)
            AlleleSharingRowRaw(X, N, A, L, i, comparisons, rowOut(i));
    }
    return D;
}

double LanceWilliamsUpdate(int32_t method, double dpk, double dqk, double dpq, int32_t np, int32_t nq, int32_t nk)
{
    return WithMethod(method,
                      [&](auto m) { return UpdateRule<decltype(m)::value>(dpk, dqk, dpq, np, nq, nk); });
}

void HClusteringEngine(int32_t N, DistanceArray &DistanceMatrix, int32_t method, Vctr1DInt &MergeFirst,
                       Vctr1DInt &MergeSecond)
{
    const int merges = std::max(N - 1, 0);
    MergeFirst.assign(static_cast<size_t>(merges), 0);
    MergeSecond.assign(static_cast<size_t>(merges), 0);
    if (merges == 0)
        return;
    // Two individuals merge without any update, so their method code is never
    // checked; from three on the first merge updates a distance.
    if (N == 2) {
        MergeSecond[0] = 1;
        return;
    }
    WithMethod(method, [&](auto m) {
        MergeEngine<decltype(m)::value>(N, DistanceMatrix.data()).Run(MergeFirst.data(), MergeSecond.data());
    });
}

Vctr1DInt CutTree(const Vctr1DInt &MergeFirst, const Vctr1DInt &MergeSecond, int32_t K)
{
    const int N = static_cast<int>(MergeFirst.size()) + 1;
    const int merges = std::clamp(N - std::max(K, 1), 0, N - 1);
    // Member lists as linked chains: first[c] .. last[c] through follow[].
    std::vector<int> first(static_cast<size_t>(N)), last(static_cast<size_t>(N)), follow(static_cast<size_t>(N), -1);
    std::vector<uint8_t> absorbed(static_cast<size_t>(N), 0);
    for (int i = 0; i < N; ++i)
        first[i] = last[i] = i;
    for (int t = 0; t < merges; ++t) {
        const int p = MergeFirst[t];
        const int q = MergeSecond[t];
        follow[last[p]] = first[q];
        last[p] = last[q];
        absorbed[q] = 1;
    }
    Vctr1DInt labels(static_cast<size_t>(N), 0);
    int32_t next = 0;
    for (int c = 0; c < N; ++c) {
        if (absorbed[c])
            continue;
        for (int i = first[c]; i >= 0; i = follow[i])
            labels[i] = next;
        ++next;
    }
    return labels;
}

Vctr1DInt HClustering(const GenotypeArray &X, int32_t method, int32_t K, bool alleleSharing)
{
    if (X.Empty())
        FailRun("Empty Data - HClustering");
    const int32_t N = X.N();
    Vctr1DInt MergeFirst, MergeSecond;
    {
        DistanceArray DistanceMatrix = BuildDistanceMatrix(X, alleleSharing);
        HClusteringEngine(N, DistanceMatrix, method, MergeFirst, MergeSecond);
    }
    return CutTree(MergeFirst, MergeSecond, K);
}

int RelabelShare(int N, int L)
{
    const int m = static_cast<int>(L < 120 ? N * 0.25 : N * 0.05);
    return m == 0 ? 1 : m;
}

void RelabelClusters(Vctr1DInt &ClusterLabels, int32_t K, int L, RandomSource &rng)
{
    const int N = static_cast<int>(ClusterLabels.size());
    if (K < 2 || N < 1)
        return;
    const int m = RelabelShare(N, L);
    Vctr1DInt individuals(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        individuals[i] = i;
    Vctr1DInt chosen(static_cast<size_t>(m));
    rng.Choose(chosen.data(), chosen.size(), individuals.data(), individuals.size());
    Vctr1DInt clusters(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k)
        clusters[k] = k;
    for (const int32_t i : chosen) {
        int32_t label = ClusterLabels[i];
        while (label == ClusterLabels[i])
            rng.Choose(&label, 1, clusters.data(), clusters.size());
        ClusterLabels[i] = label;
    }
}

void StartMatrixFromLabels(const Vctr1DInt &ClusterLabels, Vctr2DDbl &ClusteringProb)
{
    for (auto &row : ClusteringProb)
        std::fill(row.begin(), row.end(), 0.0);
    for (size_t i = 0; i < ClusterLabels.size() && i < ClusteringProb.size(); ++i) {
        const int32_t label = ClusterLabels[i];
        if (label >= 0 && static_cast<size_t>(label) < ClusteringProb[i].size())
            ClusteringProb[i][label] = 1.0;
    }
}
