/*
 * Collects loci in a tile and turns it by a transpose into the per-copy rows of X. flushed_ counts
 * the loci already in the rows and inTile_ those still waiting, so their sum is the next locus's
 * position. A full tile, a switch to wide values and the end of reading each force a flush.
 * Finish() has to come last, because until then the newest loci may exist only in the tile.
 */
#include "io/locus_columns.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

LocusColumns::LocusColumns(GenotypeArray &X, int N, int A, size_t capacity, size_t leadingMissing, int32_t missing)
    : X_(X), N_(N), A_(A), copies_(static_cast<size_t>(N) * static_cast<size_t>(A)), tile_(kTile * copies_)
{
    X_.StartLoci(N, A, std::max(capacity, leadingMissing));
    // Fresh rows are zeros: code 0 of the table {missing}.
    const uint32_t table = X_.AddTable({missing});
    for (size_t l = 0; l < leadingMissing; ++l)
        X_.SetTable(static_cast<int>(l), table);
    // The leading loci count as flushed, so the first locus read lands right after them. The max
    // above gives them room even when the estimate is smaller.
    flushed_ = leadingMissing;
}

void LocusColumns::Reserve(size_t capacity)
{
    X_.ReserveLoci(capacity);
}

void LocusColumns::Widen()
{
    if (X_.Wide())
        return;
    // The waiting codes must reach the rows while X still holds codes; after X_.Widen() a flush
    // would read wideTile_ instead. The swap then frees the byte tile's memory, which clear()
    // would keep.
    Flush();
    X_.Widen();
    std::vector<uint8_t>().swap(tile_);
    wideTile_.assign(kTile * copies_, 0);
}

namespace {

// tile[t * copies + slot] into rows[slot][first + t] for t < loci.
template <typename T, typename RowFn>
void Transpose(const T *tile, size_t copies, size_t loci, size_t first, RowFn row, size_t fromSlot = 0)
{
    for (size_t slot = fromSlot; slot < copies; ++slot) {
        T *out = row(slot) + first;
        for (size_t t = 0; t < loci; ++t)
            out[t] = tile[t * copies + slot];
    }
}

// The same for codes, 8 slots x 8 loci at a time: a byte gathered at a time
// from slots a whole row of samples apart is what the reading spends most
// on besides htslib.
template <typename RowFn>
void TransposeCodes(const uint8_t *tile, size_t copies, size_t loci, size_t first, RowFn row)
{
#ifdef __SSE2__
    // With 20 slots and 13 loci the vector part covers 16 slots by 8 loci. The loop after it adds
    // those slots' last 5 loci, and the final Transpose does the 4 slots left over.
    const size_t slots8 = copies / 8 * 8, loci8 = loci / 8 * 8;
    for (size_t s = 0; s < slots8; s += 8) {
        uint8_t *out[8];
        for (size_t k = 0; k < 8; ++k)
            out[k] = row(s + k) + first;
        for (size_t t = 0; t < loci8; t += 8) {
            __m128i a[8];
            for (size_t j = 0; j < 8; ++j)
                a[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tile + (t + j) * copies + s));
            // Each a[j] holds eight slots at one locus. Interleaving by 1, 2 and then 4 bytes
            // leaves d[k] with slot 2k's eight loci in its low half and slot 2k + 1's in its high
            // half.
            const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpacklo_epi8(a[2], a[3]);
            const __m128i b2 = _mm_unpacklo_epi8(a[4], a[5]), b3 = _mm_unpacklo_epi8(a[6], a[7]);
            const __m128i c0 = _mm_unpacklo_epi16(b0, b1), c1 = _mm_unpackhi_epi16(b0, b1);
            const __m128i c2 = _mm_unpacklo_epi16(b2, b3), c3 = _mm_unpackhi_epi16(b2, b3);
            const __m128i d[4] = {_mm_unpacklo_epi32(c0, c2), _mm_unpackhi_epi32(c0, c2),
                                  _mm_unpacklo_epi32(c1, c3), _mm_unpackhi_epi32(c1, c3)};
            for (size_t k = 0; k < 4; ++k) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out[2 * k] + t), d[k]);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out[2 * k + 1] + t), _mm_unpackhi_epi64(d[k], d[k]));
            }
        }
        for (size_t k = 0; k < 8; ++k)
            for (size_t t = loci8; t < loci; ++t)
                out[k][t] = tile[t * copies + s + k];
    }
    Transpose(tile, copies, loci, first, row, slots8);
#else
    Transpose(tile, copies, loci, first, row);
#endif
}

}  // namespace

void LocusColumns::Flush()
{
    if (inTile_ == 0)
        return;
    // Room is made before any row pointer is fetched, since a raise can move the rows.
    if (flushed_ + inTile_ > X_.Capacity())
        Reserve(flushed_ + inTile_);
    // Slot numbers are undone by division: with A = 2, slot 5 is individual 2, copy 1. The max
    // keeps the divisor from being 0.
    const int A = std::max(A_, 1);
    if (X_.Wide())
        Transpose(wideTile_.data(), copies_, inTile_, flushed_,
                  [&](size_t slot) { return X_.MutableRaw(static_cast<int>(slot) / A, static_cast<int>(slot) % A); });
    else
        TransposeCodes(tile_.data(), copies_, inTile_, flushed_, [&](size_t slot) {
            return X_.MutableCodes(static_cast<int>(slot) / A, static_cast<int>(slot) % A);
        });
    flushed_ += inTile_;
    inTile_ = 0;
}

void LocusColumns::Finish()
{
    // SetLoci cuts to flushed_, so loci still in the tile would be lost without this flush.
    Flush();
    X_.SetLoci(flushed_);
}
