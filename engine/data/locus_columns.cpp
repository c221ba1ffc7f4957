/*
 * Gathers loci in a tile and copies it into the rows of X, as one-byte codes until Widen switches
 * to raw values. flushed_ counts the loci already in the rows, the leading missing ones included,
 * and inTile_ those still waiting. Finish comes last: it moves a partly filled tile and cuts X to
 * the loci read.
 */
#include "data/locus_columns.h"

#include <algorithm>
#include <cstring>

LocusColumns::LocusColumns(GenotypeArray &X, int N, int A, size_t capacity, size_t leadingMissing, int32_t missing)
    : X_(X), N_(N), A_(A), copies_(static_cast<size_t>(N) * static_cast<size_t>(A)), tile_(kTile * copies_)
{
    X_.StartLoci(N, A, std::max(capacity, leadingMissing));
    // Fresh rows are zeros: code 0 of the table {missing}.
    const uint32_t table = X_.AddTable({missing});
    for (size_t l = 0; l < leadingMissing; ++l)
        X_.SetTable(static_cast<int>(l), table);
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
    // The waiting loci are still codes, and Flush picks its tile by X_.Wide(), so they must reach
    // the rows before X_ changes.
    Flush();
    X_.Widen();
    std::vector<uint8_t>().swap(tile_);
    wideTile_.assign(kTile * copies_, 0);
}

namespace {

// tile[t * copies + slot] into rows[slot][first + t] for t < loci.
template <typename T, typename RowFn>
void Transpose(const T *tile, size_t copies, size_t loci, size_t first, RowFn row)
{
    for (size_t slot = 0; slot < copies; ++slot) {
        T *out = row(slot) + first;
        for (size_t t = 0; t < loci; ++t)
            out[t] = tile[t * copies + slot];
    }
}

}  // namespace

void LocusColumns::Flush()
{
    if (inTile_ == 0)
        return;
    if (flushed_ + inTile_ > X_.Capacity())
        Reserve(flushed_ + inTile_);
    const int A = std::max(A_, 1);
    // Slots run individual by individual: with A = 2, slot 5 is copy 1 of individual 2.
    if (X_.Wide())
        Transpose(wideTile_.data(), copies_, inTile_, flushed_,
                  [&](size_t slot) { return X_.MutableRaw(static_cast<int>(slot) / A, static_cast<int>(slot) % A); });
    else
        Transpose(tile_.data(), copies_, inTile_, flushed_, [&](size_t slot) {
            return X_.MutableCodes(static_cast<int>(slot) / A, static_cast<int>(slot) % A);
        });
    flushed_ += inTile_;
    inTile_ = 0;
}

void LocusColumns::Finish()
{
    Flush();
    X_.SetLoci(flushed_);
}
