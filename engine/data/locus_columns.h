#pragma once
// Builds X (individual x copy x locus) from files that hold one locus after
// another. Writing one value into each of the N x A rows per locus would
// touch N x A cache lines for every locus; instead a tile of kTile loci is
// gathered (locus-major, as the files give it) and appended to every row in
// one go, so each row grows by whole cache lines and X is never zero-filled
// first.
//
// The rows' capacity is reserved ahead by the caller (an exact number of
// loci, or an estimate that is raised when it runs out), so X is never
// copied wholesale: a raise reallocates one row at a time, and pages the
// rows reserve but never fill are never touched.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/arrays.h"

class LocusColumns {
public:
    static constexpr size_t kTile = 16;

    // X becomes N individuals of A empty rows, each with room for
    // `capacity` loci; `leadingMissing` loci of missing values come first.
    LocusColumns(Vctr3DInt &X, int N, int A, size_t capacity, size_t leadingMissing, int32_t missing);

    // Slots for the next locus: N x A values, individual-major
    // (slot[i * A + a]), to be filled completely before the next call.
    int32_t *NextLocus()
    {
        if (inTile_ == kTile)
            Flush();
        return tile_.data() + inTile_++ * copies_;
    }

    // Loci so far, the unflushed ones included.
    size_t Loci() const { return flushed_ + inTile_; }
    size_t Capacity() const { return capacity_; }
    // Raises every row's capacity to at least `capacity` loci.
    void Reserve(size_t capacity);
    // Appends what is still in the tile; X is then complete.
    void Flush();
    // Gives the rows' spare room back when it is more than an eighth of
    // what they hold (after an estimate that came out too high).
    void Trim();

private:
    Vctr3DInt &X_;
    int N_;
    int A_;
    size_t copies_;
    size_t capacity_;
    size_t flushed_ = 0;
    size_t inTile_ = 0;
    std::vector<int32_t> tile_;
};
