#pragma once
// Builds X (individual x copy x locus) from files that hold one locus after
// another. Writing one value into each of the N x A rows per locus would
// touch N x A cache lines for every locus; instead a tile of kTile loci is
// gathered (locus-major, as the files give it) and copied into every row in
// one go, so each row is written by whole cache lines.
//
// The rows are sized ahead to the loci the caller expects (an exact number,
// or an estimate that is raised when it runs out) and cut to the loci read
// at the end. Sizing ahead writes the rows' pages once in order, which costs
// the kernel far less than faulting them in a tile at a time; a raise
// reallocates one row at a time, so X is never held twice.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/arrays.h"

class LocusColumns {
public:
    static constexpr size_t kTile = 16;

    // X becomes N individuals of A rows, each sized for `capacity` loci;
    // `leadingMissing` loci of missing values come first.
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
    // Raises every row's size to at least `capacity` loci.
    void Reserve(size_t capacity);
    // Copies the tile into the rows and cuts them to the loci read: X is
    // then complete. Spare room beyond an eighth of what the rows hold
    // (after an estimate that came out too high) is given back.
    void Finish();

private:
    void Flush();

    Vctr3DInt &X_;
    int N_;
    int A_;
    size_t copies_;
    size_t capacity_;
    size_t flushed_ = 0;
    size_t inTile_ = 0;
    std::vector<int32_t> tile_;
};
