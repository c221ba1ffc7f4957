#pragma once
// Builds X (individual x copy x locus) from files that hold one locus after
// another. Writing one code into each of the N x A rows per locus would
// touch N x A cache lines for every locus; instead a tile of kTile loci is
// gathered (locus-major, as the files give it) and copied into every row in
// one go, so each row is written by whole cache lines.
//
// The rows are sized ahead to the loci the caller expects (an exact number,
// or an estimate that is raised when it runs out) and cut to the loci read
// at the end; a raise moves the rows apart within their block, so X is
// never held twice.
//
// A locus comes as codes with the index of its table in X. After Widen()
// (a locus needs more than 256 values) loci come as raw values instead.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/genotype_array.h"

class LocusColumns {
public:
    // A cache line of one-byte codes per row.
    static constexpr size_t kTile = 64;

    // X becomes N individuals of A rows, each sized for `capacity` loci;
    // `leadingMissing` loci with the table {missing} come first.
    LocusColumns(GenotypeArray &X, int N, int A, size_t capacity, size_t leadingMissing, int32_t missing);

    // Slots for the next locus: N x A codes of `table`, individual-major
    // (slot[i * A + a]), to be filled completely before the next call.
    uint8_t *NextLocus(uint32_t table)
    {
        if (inTile_ == kTile)
            Flush();
        X_.SetTable(static_cast<int>(flushed_ + inTile_), table);
        return tile_.data() + inTile_++ * copies_;
    }
    // The same once wide: N x A raw values.
    int32_t *NextWideLocus()
    {
        if (inTile_ == kTile)
            Flush();
        return wideTile_.data() + inTile_++ * copies_;
    }

    bool Wide() const { return X_.Wide(); }
    // Every locus so far becomes raw values, and so does every locus after.
    void Widen();

    // Loci so far, the unflushed ones included.
    size_t Loci() const { return flushed_ + inTile_; }
    size_t Capacity() const { return X_.Capacity(); }
    // Raises every row's room to at least `capacity` loci (tables included).
    void Reserve(size_t capacity);
    // Copies the tile into the rows and cuts them to the loci read: X is
    // then complete. Spare room beyond an eighth of what the rows hold
    // (after an estimate that came out too high) is given back.
    void Finish();

private:
    void Flush();

    GenotypeArray &X_;
    int N_;
    int A_;
    size_t copies_;
    size_t flushed_ = 0;
    size_t inTile_ = 0;
    std::vector<uint8_t> tile_;
    std::vector<int32_t> wideTile_;
};
