#include "data/locus_columns.h"

#include <algorithm>

LocusColumns::LocusColumns(Vctr3DInt &X, int N, int A, size_t capacity, size_t leadingMissing, int32_t missing)
    : X_(X), N_(N), A_(A), copies_(static_cast<size_t>(N) * static_cast<size_t>(A)),
      capacity_(std::max(capacity, leadingMissing)), tile_(kTile * copies_)
{
    X_.clear();
    X_.shrink_to_fit();
    X_.resize(static_cast<size_t>(N));
    for (Vctr2DInt &individual : X_) {
        individual.resize(static_cast<size_t>(A));
        for (Vctr1DInt &row : individual) {
            row.resize(capacity_);
            std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(leadingMissing), missing);
        }
    }
    flushed_ = leadingMissing;
}

void LocusColumns::Reserve(size_t capacity)
{
    if (capacity <= capacity_)
        return;
    for (Vctr2DInt &individual : X_)
        for (Vctr1DInt &row : individual) {
            // Exactly the size asked for: resize alone would double it.
            row.reserve(capacity);
            row.resize(capacity);
        }
    capacity_ = capacity;
}

void LocusColumns::Flush()
{
    if (inTile_ == 0)
        return;
    if (flushed_ + inTile_ > capacity_)
        Reserve(flushed_ + inTile_);
    const int32_t *tile = tile_.data();
    size_t slot = 0;
    for (int i = 0; i < N_; ++i)
        for (int a = 0; a < A_; ++a, ++slot) {
            int32_t *out = X_[static_cast<size_t>(i)][static_cast<size_t>(a)].data() + flushed_;
            for (size_t t = 0; t < inTile_; ++t)
                out[t] = tile[t * copies_ + slot];
        }
    flushed_ += inTile_;
    inTile_ = 0;
}

void LocusColumns::Finish()
{
    Flush();
    const bool trim = capacity_ - flushed_ > flushed_ / 8;
    // One row at a time, so a trim never holds more than one spare row.
    for (Vctr2DInt &individual : X_)
        for (Vctr1DInt &row : individual) {
            row.resize(flushed_);
            if (trim)
                row.shrink_to_fit();
        }
    capacity_ = flushed_;
}
