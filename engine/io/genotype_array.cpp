#include "io/genotype_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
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
    : N_(other.N_), A_(other.A_), L_(other.L_), wide_(other.wide_), stride_(other.stride_),
      capacity_(other.capacity_), tables_(other.tables_), tableOf_(other.tableOf_), tableIndex_(other.tableIndex_)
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
      wide_(std::exchange(other.wide_, false)), stride_(std::exchange(other.stride_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), block_(std::exchange(other.block_, nullptr)),
      blockBytes_(std::exchange(other.blockBytes_, 0)), tables_(std::move(other.tables_)),
      tableOf_(std::move(other.tableOf_)), tableIndex_(std::move(other.tableIndex_))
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
        stride_ = std::exchange(other.stride_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        block_ = std::exchange(other.block_, nullptr);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        tables_ = std::move(other.tables_);
        tableOf_ = std::move(other.tableOf_);
        tableIndex_ = std::move(other.tableIndex_);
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
    stride_ = capacity_ = loci;
    tables_.assign(1, Vctr1DInt{0});
    tableIndex_.clear();
    tableIndex_.emplace(tables_[0], 0);
    tableOf_.assign(loci, 0);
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
