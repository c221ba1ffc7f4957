#include "io/genotype_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/large_block.h"

namespace {

size_t Positive(int n)
{
    return static_cast<size_t>(std::max(n, 0));
}

}  // namespace

GenotypeArray::GenotypeArray(int N, int A, int L)
{
    StartLoci(N, A, Positive(L));
    L_ = static_cast<int>(Positive(L));
}

GenotypeArray::GenotypeArray(const Vctr3DInt &nested)
{
    const int N = static_cast<int>(nested.size());
    const int A = N > 0 ? static_cast<int>(nested[0].size()) : 0;
    const int L = A > 0 ? static_cast<int>(nested[0][0].size()) : 0;
    StartLoci(N, A, Positive(L));
    L_ = L;
    GenotypeFiller filler(*this);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            const bool has = static_cast<size_t>(a) < nested[i].size();
            for (int l = 0; l < L; ++l)
                filler.Put(i, a, l, has && static_cast<size_t>(l) < nested[i][a].size() ? nested[i][a][l] : 0);
        }
    filler.Finish();
}

Vctr3DInt GenotypeArray::ToNested() const
{
    Vctr3DInt nested(Positive(N_), Vctr2DInt(Positive(A_), Vctr1DInt(Positive(L_))));
    for (int i = 0; i < N_; ++i)
        for (int a = 0; a < A_; ++a)
            DecodeRow(i, a, nested[i][a].data());
    return nested;
}

GenotypeArray::GenotypeArray(const GenotypeArray &other)
    : N_(other.N_), A_(other.A_), L_(other.L_), wide_(other.wide_), packed_(other.packed_), stride_(other.stride_),
      capacity_(other.capacity_), tables_(other.tables_), tableOf_(other.tableOf_), tableIndex_(other.tableIndex_),
      genotypeTables_(other.genotypeTables_), genotypeOf_(other.genotypeOf_), genotypeIndex_(other.genotypeIndex_)
{
    ResizeBlock(other.blockBytes_);
    if (blockBytes_ > 0)
        std::memcpy(block_, other.block_, blockBytes_);
}

GenotypeArray &GenotypeArray::operator=(const GenotypeArray &other)
{
    if (this != &other) {
        GenotypeArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

GenotypeArray::GenotypeArray(GenotypeArray &&other) noexcept
    : N_(std::exchange(other.N_, 0)), A_(std::exchange(other.A_, 0)), L_(std::exchange(other.L_, 0)),
      wide_(std::exchange(other.wide_, false)), packed_(std::exchange(other.packed_, false)),
      stride_(std::exchange(other.stride_, 0)), capacity_(std::exchange(other.capacity_, 0)),
      block_(std::exchange(other.block_, nullptr)), blockBytes_(std::exchange(other.blockBytes_, 0)),
      tables_(std::move(other.tables_)), tableOf_(std::move(other.tableOf_)),
      tableIndex_(std::move(other.tableIndex_)), genotypeTables_(std::move(other.genotypeTables_)),
      genotypeOf_(std::move(other.genotypeOf_)), genotypeIndex_(std::move(other.genotypeIndex_))
{
}

GenotypeArray &GenotypeArray::operator=(GenotypeArray &&other) noexcept
{
    if (this != &other) {
        Release();
        N_ = std::exchange(other.N_, 0);
        A_ = std::exchange(other.A_, 0);
        L_ = std::exchange(other.L_, 0);
        wide_ = std::exchange(other.wide_, false);
        packed_ = std::exchange(other.packed_, false);
        stride_ = std::exchange(other.stride_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        block_ = std::exchange(other.block_, nullptr);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        tables_ = std::move(other.tables_);
        tableOf_ = std::move(other.tableOf_);
        tableIndex_ = std::move(other.tableIndex_);
        genotypeTables_ = std::move(other.genotypeTables_);
        genotypeOf_ = std::move(other.genotypeOf_);
        genotypeIndex_ = std::move(other.genotypeIndex_);
    }
    return *this;
}

GenotypeArray::~GenotypeArray()
{
    Release();
}

void GenotypeArray::Release()
{
    FreeLargeBlock(block_, blockBytes_);
    block_ = nullptr;
    blockBytes_ = 0;
}

void GenotypeArray::ResizeBlock(size_t bytes)
{
    block_ = ResizeLargeBlock(block_, blockBytes_, bytes);
    blockBytes_ = bytes;
}

void GenotypeArray::Restride(size_t stride)
{
    const size_t rows = Rows();
    const size_t element = ElementBytes();
    char *base = nullptr;
    const size_t keep = std::min(stride, stride_) * element;
    if (stride > stride_) {
        ResizeBlock(rows * stride * element);
        base = static_cast<char *>(block_);
        // From the last row down, so that no row lands on one not yet moved.
        for (size_t r = rows; r-- > 1;)
            std::memmove(base + r * stride * element, base + r * stride_ * element, keep);
    } else if (stride < stride_) {
        base = static_cast<char *>(block_);
        for (size_t r = 1; r < rows; ++r)
            std::memmove(base + r * stride * element, base + r * stride_ * element, keep);
        ResizeBlock(rows * stride * element);
    }
    stride_ = stride;
}

void GenotypeArray::StartLoci(int N, int A, size_t loci)
{
    Release();
    N_ = static_cast<int>(Positive(N));
    A_ = static_cast<int>(Positive(A));
    L_ = 0;
    wide_ = false;
    packed_ = false;
    stride_ = capacity_ = loci;
    tables_.assign(1, Vctr1DInt{0});
    tableIndex_.clear();
    tableIndex_.emplace(tables_[0], 0);
    tableOf_.assign(loci, 0);
    genotypeTables_.clear();
    genotypeOf_.clear();
    genotypeIndex_.clear();
    ResizeBlock(Rows() * stride_);
}

void GenotypeArray::ReserveLoci(size_t loci)
{
    if (loci <= capacity_)
        return;
    Restride(loci);
    capacity_ = loci;
    tableOf_.resize(loci, 0);
}

void GenotypeArray::SetLoci(size_t L)
{
    if (L > capacity_)
        ReserveLoci(L);
    L_ = static_cast<int>(L);
    // Spare room beyond an eighth of the data is given back; less is not
    // worth moving every row for.
    if (capacity_ - L > L / 8) {
        Restride(L);
        capacity_ = L;
        tableOf_.resize(L);
        tableOf_.shrink_to_fit();
    }
}

uint32_t GenotypeArray::AddTable(const Vctr1DInt &values)
{
    const auto [at, added] = tableIndex_.emplace(values, static_cast<uint32_t>(tables_.size()));
    if (added)
        tables_.push_back(values);
    return at->second;
}

void GenotypeArray::DecodeRow(int i, int a, int32_t *out) const
{
    if (packed_) {
        const uint8_t *genotypes = Genotypes(i);
        const size_t loci = Positive(L_);
        for (size_t l = 0; l < loci;) {
            const uint32_t t = tableOf_[l], g = genotypeOf_[l];
            const int32_t *table = tables_[t].data();
            int32_t copy[kGenotypes];
            for (int code = 0; code < kGenotypes; ++code)
                copy[code] = table[genotypeTables_[g][static_cast<size_t>(code * A_ + a)]];
            size_t end = l + 1;
            while (end < loci && tableOf_[end] == t && genotypeOf_[end] == g)
                ++end;
            for (; l < end; ++l)
                out[l] = copy[GenotypeAt(genotypes, l)];
        }
        return;
    }
    if (wide_) {
        if (L_ > 0)
            std::memcpy(out, Raw(i, a), static_cast<size_t>(L_) * sizeof(int32_t));
        return;
    }
    const uint8_t *codes = Codes(i, a);
    const size_t loci = Positive(L_);
    // By runs of loci on the same table: one long run where the loci share
    // one, as most do.
    for (size_t l = 0; l < loci;) {
        const uint32_t t = tableOf_[l];
        const int32_t *table = tables_[t].data();
        size_t end = l + 1;
        while (end < loci && tableOf_[end] == t)
            ++end;
        for (; l < end; ++l)
            out[l] = table[codes[l]];
    }
}

void GenotypeArray::Widen()
{
    if (wide_)
        return;
    if (packed_) {
        GenotypeArray wide;
        wide.N_ = N_;
        wide.A_ = A_;
        wide.L_ = L_;
        wide.wide_ = true;
        wide.stride_ = wide.capacity_ = Positive(L_);
        wide.ResizeBlock(Rows() * wide.stride_ * sizeof(int32_t));
        for (int i = 0; i < N_; ++i)
            for (int a = 0; a < A_; ++a)
                DecodeRow(i, a, wide.MutableRaw(i, a));
        wide.tableOf_.assign(wide.stride_, 0);
        *this = std::move(wide);
        return;
    }
    const size_t rows = Rows();
    const size_t loci = capacity_;
    GenotypeArray wide;
    wide.N_ = N_;
    wide.A_ = A_;
    wide.L_ = L_;
    wide.wide_ = true;
    wide.stride_ = wide.capacity_ = loci;
    wide.ResizeBlock(rows * loci * sizeof(int32_t));
    const auto *codes = static_cast<const uint8_t *>(block_);
    auto *raw = static_cast<int32_t *>(wide.block_);
    for (size_t r = 0; r < rows; ++r)
        for (size_t l = 0; l < loci; ++l) {
            const Vctr1DInt &table = tables_[tableOf_[l]];
            const uint8_t code = codes[r * stride_ + l];
            raw[r * loci + l] = code < table.size() ? table[code] : 0;
        }
    wide.tableOf_.assign(loci, 0);
    *this = std::move(wide);
}

// ---------------------------------------------------------------------------
// Packed form

namespace {

// Bytes of a packed row of `loci` genotypes: whole 64-bit words, so that
// rows can be read a word at a time.
size_t PackedRowBytes(size_t loci)
{
    return std::max<size_t>((loci + 31) / 32 * 8, 8);
}

// A genotype as one key: copy a's code in bits 8a.
using GenotypeKey = uint64_t;
// The key of a genotype code no genotype of the locus takes.
constexpr GenotypeKey kNoGenotype = ~GenotypeKey{0};

// What packing decided for one locus: its value table, its genotype table,
// and the key (in the old codes) of each genotype code, for writing the rows.
struct PackedLocus {
    Vctr1DInt values;
    std::vector<uint8_t> genotypes;  // kGenotypes x A copy codes into values
    GenotypeKey keys[GenotypeArray::kGenotypes] = {};
};

// The few keys of a locus in ascending order.
void SortKeys(GenotypeKey *keys, int count)
{
    for (int t = 1; t < count; ++t)
        for (int u = t; u > 0 && keys[u] < keys[u - 1]; --u)
            std::swap(keys[u], keys[u - 1]);
}

// Values to fill the roles that no genotype of a locus takes: each distinct
// from every value the locus has and from each other. Missing is negative
// (-9 where free), alleles are the smallest free values from 0.
int32_t FreeValue(const Vctr1DInt &taken, bool negative)
{
    const auto isTaken = [&](int32_t v) { return std::find(taken.begin(), taken.end(), v) != taken.end(); };
    int32_t v = negative ? -9 : 0;
    while (isTaken(v))
        v = negative ? v - 1 : v + 1;
    return v;
}

// Diploid loci whose genotypes are at most (m, m), (x, x), (x, y) and (y, y)
// for three distinct values take the .bed's layout: values {m, x, y},
// genotype codes 00 (y, y), 01 (m, m), 10 (x, y), 11 (x, x). Phased loci,
// whose genotypes are at most (x, x), (x, y), (y, x) and (y, y), take codes
// 00 (y, y), 01 (y, x), 10 (x, y), 11 (x, x) over the same values. The roles
// keep the old codes where they fit them (a VCF's {missing, 0, 1}), so that
// such loci share one table; otherwise a heterozygote sets x and y and the
// other values take the roles left.
bool DiploidLayout(bool phased, const Vctr1DInt &table, const GenotypeKey *keys, int count, PackedLocus &locus)
{
    static constexpr uint8_t kBed[GenotypeArray::kGenotypes][2] = {{2, 2}, {0, 0}, {1, 2}, {1, 1}};
    static constexpr uint8_t kPhased[GenotypeArray::kGenotypes][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}};
    const auto &layout = phased ? kPhased : kBed;
    const auto first = [](GenotypeKey k) { return static_cast<int>(k & 0xFF); };
    const auto second = [](GenotypeKey k) { return static_cast<int>(k >> 8 & 0xFF); };
    int role[3] = {-1, -1, -1};  // old code of m, x, y
    bool asCodes = table.size() <= 3;
    for (int t = 0; t < count && asCodes; ++t) {
        const int c0 = first(keys[t]), c1 = second(keys[t]);
        asCodes = phased ? (c0 == 1 || c0 == 2) && (c1 == 1 || c1 == 2) : c0 == c1 || (c0 == 1 && c1 == 2);
    }
    if (asCodes) {
        for (int r = 0; r < static_cast<int>(table.size()); ++r)
            role[r] = r;
    } else {
        for (int t = 0; t < count; ++t) {
            const int c0 = first(keys[t]), c1 = second(keys[t]);
            if (c0 == c1)
                continue;
            if (role[1] < 0) {
                role[1] = c0;
                role[2] = c1;
            } else if (!phased || !(c0 == role[2] && c1 == role[1])) {
                return false;
            }
        }
        for (int t = 0; t < count; ++t) {
            const int c = first(keys[t]);
            if (c != second(keys[t]) || c == role[1] || c == role[2])
                continue;
            // A missing value prefers m; values take x, then y, then m
            // (never m in the phased layout).
            const int r = table[static_cast<size_t>(c)] < 0 && role[0] < 0 && !phased ? 0
                          : role[1] < 0                                              ? 1
                          : role[2] < 0                                              ? 2
                                                                                     : 0;
            if (role[r] >= 0 || (phased && r == 0))
                return false;
            role[r] = c;
        }
    }
    Vctr1DInt taken;
    for (const int r : role)
        if (r >= 0)
            taken.push_back(table[static_cast<size_t>(r)]);
    locus.values.assign(3, 0);
    for (int r = 0; r < 3; ++r) {
        const int32_t v = role[r] >= 0 ? table[static_cast<size_t>(role[r])] : FreeValue(taken, r == 0);
        if (role[r] < 0)
            taken.push_back(v);
        locus.values[r] = v;
    }
    locus.genotypes.clear();
    for (int g = 0; g < GenotypeArray::kGenotypes; ++g) {
        const int r0 = layout[g][0], r1 = layout[g][1];
        locus.genotypes.push_back(static_cast<uint8_t>(r0));
        locus.genotypes.push_back(static_cast<uint8_t>(r1));
        locus.keys[g] = role[r0] < 0 || role[r1] < 0
                            ? kNoGenotype
                            : static_cast<GenotypeKey>(role[r0]) | static_cast<GenotypeKey>(role[r1]) << 8;
    }
    return true;
}

// Haploid loci: genotype code c is value code c, over four distinct values
// (the locus's own in their order, then free ones), so that every genotype
// code is its own value and equal codes alone match.
void HaploidLayout(const Vctr1DInt &table, const GenotypeKey *keys, int count, PackedLocus &locus)
{
    GenotypeKey sorted[GenotypeArray::kGenotypes];
    std::copy(keys, keys + count, sorted);
    SortKeys(sorted, count);
    const bool asCodes = count == 0 || (table.size() <= GenotypeArray::kGenotypes);
    locus.values.clear();
    if (asCodes) {
        locus.values = table;
    } else {
        for (int t = 0; t < count; ++t)
            locus.values.push_back(table[static_cast<size_t>(sorted[t])]);
    }
    while (locus.values.size() < GenotypeArray::kGenotypes)
        locus.values.push_back(FreeValue(locus.values, locus.values.size() == 0));
    locus.genotypes = {0, 1, 2, 3};
    for (int g = 0; g < GenotypeArray::kGenotypes; ++g)
        locus.keys[g] = asCodes ? static_cast<GenotypeKey>(g) : g < count ? sorted[g] : kNoGenotype;
}

// Any other locus: its own value table, its genotypes in the order of their
// keys, unused codes standing for the first.
void GeneralLayout(const Vctr1DInt &table, const GenotypeKey *keys, int count, int A, PackedLocus &locus)
{
    locus.values = table;
    std::copy(keys, keys + count, locus.keys);
    SortKeys(locus.keys, count);
    locus.genotypes.assign(static_cast<size_t>(GenotypeArray::kGenotypes * A), 0);
    for (int g = 0; g < GenotypeArray::kGenotypes; ++g)
        for (int a = 0; a < A; ++a)
            locus.genotypes[static_cast<size_t>(g * A + a)] =
                static_cast<uint8_t>(locus.keys[g < count ? g : 0] >> (8 * a) & 0xFF);
    std::fill(locus.keys + count, locus.keys + GenotypeArray::kGenotypes, kNoGenotype);
}

}  // namespace

void GenotypeArray::StartPacked(int N, int A, int L)
{
    Release();
    N_ = static_cast<int>(Positive(N));
    A_ = static_cast<int>(Positive(A));
    L_ = static_cast<int>(Positive(L));
    wide_ = false;
    packed_ = true;
    capacity_ = Positive(L_);
    stride_ = PackedRowBytes(capacity_);
    tables_.assign(1, Vctr1DInt{0});
    tableIndex_.clear();
    tableIndex_.emplace(tables_[0], 0);
    tableOf_.assign(capacity_, 0);
    genotypeTables_.assign(1, std::vector<uint8_t>(static_cast<size_t>(kGenotypes * A_), 0));
    genotypeIndex_.clear();
    genotypeIndex_.emplace(std::string(genotypeTables_[0].begin(), genotypeTables_[0].end()), 0);
    genotypeOf_.assign(capacity_, 0);
    ResizeBlock(Positive(N_) * stride_);
}

uint32_t GenotypeArray::AddGenotypeTable(const std::vector<uint8_t> &codes)
{
    const auto [at, added] = genotypeIndex_.emplace(std::string(codes.begin(), codes.end()),
                                                    static_cast<uint32_t>(genotypeTables_.size()));
    if (added)
        genotypeTables_.push_back(codes);
    return at->second;
}

bool GenotypeArray::Pack()
{
    if (packed_ || wide_ || A_ < 1 || A_ > kMostPackedCopies || N_ < 1)
        return false;
    const size_t loci = Positive(L_);
    const size_t copies = Positive(A_);

    // The distinct genotypes of every locus, at most four: the first
    // individuals usually show them all, after which each genotype is found
    // among them.
    std::vector<GenotypeKey> seen(loci * kGenotypes);
    std::vector<uint8_t> count(loci, 0);
    std::vector<const uint8_t *> rows(copies);
    for (int i = 0; i < N_; ++i) {
        for (size_t a = 0; a < copies; ++a)
            rows[a] = Codes(i, static_cast<int>(a));
        for (size_t l = 0; l < loci; ++l) {
            GenotypeKey key = 0;
            for (size_t a = 0; a < copies; ++a)
                key |= static_cast<GenotypeKey>(rows[a][l]) << (8 * a);
            GenotypeKey *known = &seen[l * kGenotypes];
            const int n = count[l];
            int t = 0;
            while (t < n && known[t] != key)
                ++t;
            if (t < n)
                continue;
            if (n == kGenotypes)
                return false;
            known[n] = key;
            count[l] = static_cast<uint8_t>(n + 1);
        }
    }

    std::vector<PackedLocus> layout(loci);
    for (size_t l = 0; l < loci; ++l) {
        const Vctr1DInt &table = Table(static_cast<int>(l));
        const GenotypeKey *keys = &seen[l * kGenotypes];
        PackedLocus &locus = layout[l];
        if (A_ == 1)
            HaploidLayout(table, keys, count[l], locus);
        else if (A_ != 2 ||
                 !(DiploidLayout(false, table, keys, count[l], locus) || DiploidLayout(true, table, keys, count[l], locus)))
            GeneralLayout(table, keys, count[l], A_, locus);
    }
    std::vector<GenotypeKey>().swap(seen);

    // The rows, individual by individual, each packed row no longer than the
    // rows it comes from, so that the array is packed within its own block
    // where the rows are long enough.
    const size_t oldStride = stride_;
    const size_t rowBytes = PackedRowBytes(loci);
    const bool inPlace = rowBytes <= copies * oldStride;
    GenotypeArray fresh;
    if (!inPlace) {
        fresh.N_ = N_;
        fresh.ResizeBlock(Positive(N_) * rowBytes);
    }
    std::vector<uint8_t> packed(rowBytes);
    for (int i = 0; i < N_; ++i) {
        std::fill(packed.begin(), packed.end(), 0);
        for (size_t a = 0; a < copies; ++a)
            rows[a] = Codes(i, static_cast<int>(a));
        for (size_t l = 0; l < loci; ++l) {
            GenotypeKey key = 0;
            for (size_t a = 0; a < copies; ++a)
                key |= static_cast<GenotypeKey>(rows[a][l]) << (8 * a);
            const PackedLocus &locus = layout[l];
            unsigned g = 0;
            while (locus.keys[g] != key)
                ++g;
            packed[l >> 2] |= static_cast<uint8_t>(g << ((l & 3) * 2));
        }
        uint8_t *out = static_cast<uint8_t *>(inPlace ? block_ : fresh.block_) + static_cast<size_t>(i) * rowBytes;
        std::memcpy(out, packed.data(), rowBytes);
    }
    if (inPlace) {
        ResizeBlock(Positive(N_) * rowBytes);
    } else {
        Release();
        block_ = std::exchange(fresh.block_, nullptr);
        blockBytes_ = std::exchange(fresh.blockBytes_, 0);
    }
    packed_ = true;
    stride_ = rowBytes;
    capacity_ = loci;

    tables_.clear();
    tableIndex_.clear();
    tableOf_.assign(loci, 0);
    genotypeTables_.clear();
    genotypeIndex_.clear();
    genotypeOf_.assign(loci, 0);
    for (size_t l = 0; l < loci; ++l) {
        tableOf_[l] = AddTable(layout[l].values);
        genotypeOf_[l] = AddGenotypeTable(layout[l].genotypes);
    }
    return true;
}

bool operator==(const GenotypeArray &x, const GenotypeArray &y)
{
    if (!x.IsShaped(y.N_, y.A_, y.L_))
        return false;
    Vctr1DInt u(Positive(x.L_)), v(Positive(x.L_));
    for (int i = 0; i < x.N_; ++i)
        for (int a = 0; a < x.A_; ++a) {
            x.DecodeRow(i, a, u.data());
            y.DecodeRow(i, a, v.data());
            if (u != v)
                return false;
        }
    return true;
}

GenotypeFiller::GenotypeFiller(GenotypeArray &X) : X_(X), seen_(Positive(X.L())), far_(Positive(X.L()))
{
}

void GenotypeFiller::Put(int i, int a, int l, int32_t value)
{
    if (X_.Wide()) {
        X_.MutableRaw(i, a)[l] = value;
        return;
    }
    const size_t locus = static_cast<size_t>(l);
    const Seen &seen = seen_[locus];
    // Which near values equal this one, as bits: without a branch per value,
    // which random alleles would mispredict.
    unsigned hits = 0;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi32(value);
    for (size_t q = 0; q < kNear; q += 4) {
        const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i *>(seen.near + q));
        hits |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(near, wanted)))) << q;
    }
#else
    for (size_t k = 0; k < kNear; ++k)
        hits |= static_cast<unsigned>(seen.near[k] == value) << k;
#endif
    if (seen.count < kNear)
        hits &= (1u << seen.count) - 1;
    const size_t code = hits ? static_cast<size_t>(__builtin_ctz(hits)) : FarCode(locus, value);
    if (code == GenotypeArray::kCodes) {
        Widen();
        X_.MutableRaw(i, a)[l] = value;
        return;
    }
    X_.MutableCodes(i, a)[l] = static_cast<uint8_t>(code);
}

size_t GenotypeFiller::FarCode(size_t l, int32_t value)
{
    Seen &seen = seen_[l];
    Vctr1DInt &far = far_[l];
    for (size_t k = 0; k < far.size(); ++k)
        if (far[k] == value)
            return kNear + k;
    if (seen.count == GenotypeArray::kCodes)
        return GenotypeArray::kCodes;
    if (seen.count < kNear)
        seen.near[seen.count] = value;
    else
        far.push_back(value);
    return seen.count++;
}

Vctr1DInt GenotypeFiller::ValuesOf(size_t l) const
{
    const Seen &seen = seen_[l];
    Vctr1DInt values(seen.near, seen.near + std::min<size_t>(seen.count, kNear));
    values.insert(values.end(), far_[l].begin(), far_[l].end());
    return values;
}

void GenotypeFiller::Widen()
{
    // The codes so far refer to the tables being built: give each locus its
    // own for the conversion.
    for (int l = 0; l < X_.L(); ++l)
        X_.SetTable(l, X_.AddTable(ValuesOf(static_cast<size_t>(l))));
    X_.Widen();
    std::vector<Seen>().swap(seen_);
    std::vector<Vctr1DInt>().swap(far_);
}

void GenotypeFiller::Finish()
{
    if (X_.Wide())
        return;
    for (int l = 0; l < X_.L(); ++l) {
        Vctr1DInt values = ValuesOf(static_cast<size_t>(l));
        // A locus no copy reached (no individuals) still needs a table.
        if (values.empty())
            values.push_back(0);
        X_.SetTable(l, X_.AddTable(values));
    }
    std::vector<Seen>().swap(seen_);
    std::vector<Vctr1DInt>().swap(far_);
}
