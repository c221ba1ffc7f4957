#pragma once
// The genotype array X: individual x copy x locus, raw allele values
// (negative = missing, the exact negative value kept, since the Euclidean
// distance and the simulation's data file use it).
//
// A copy takes one byte: every locus has a table of at most 256 raw values
// and each copy holds its value's code, the position in that table. Loci
// with the same table share it (every biallelic SNP of a VCF or PLINK file
// the same {-9, 0, 1}), so the tables cost next to nothing. A table never
// holds a value twice: equal codes at a locus are equal values, and the codes
// can be compared where only equality matters. Code order means nothing
// beyond that; a reader may hand out codes in any order, and a table may hold
// values no copy of its locus uses.
//
// Data where some locus has more than 256 distinct values (a Structure file
// can hold anything) switch the whole array to one 32-bit raw value per copy
// ("wide"); Value() and DecodeRow() read every form the same.
//
// Data where no locus shows more than four distinct genotypes (the A copy
// values of an individual, in copy order) take two bits per genotype
// ("packed"), as a PLINK .bed holds them: one row per individual, locus l in
// bits 2 (l % 4) of byte l / 4, and per locus a genotype table giving each of
// the four genotype codes its A copy codes. Biallelic diploid loci all share
// the table of a .bed: 00 both copies the second value, 01 both missing, 10
// (first, second), 11 both the first, over the value table {missing, first,
// second}; SNP data thus cost a quarter byte per genotype where the other
// forms take A bytes.
//
// The rows lie in one block of memory, row r = i * A + a at r * stride, so
// that a reader that must raise the number of loci (a VCF's length is
// unknown until its end) grows the block in place and moves the rows apart
// from the last one down: X is never held twice. The block asks the kernel
// for large pages and for all its pages at once, since faulting in small
// pages one by one is what reading a large file into a fresh array costs
// most.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/arrays.h"

class GenotypeArray {
public:
    // Values one locus's table may hold.
    static constexpr size_t kCodes = 256;
    // Genotype codes of a packed locus.
    static constexpr int kGenotypes = 4;
    // Ploidies a packed array may have (a genotype's copies are compared as
    // one 64-bit key while packing).
    static constexpr int kMostPackedCopies = 8;

    GenotypeArray() = default;
    // N x A x L zeros. A negative size counts as 0.
    GenotypeArray(int N, int A, int L);
    // The nested form, for tests and small callers: the shape is that of the
    // first individual and its first row, and every row must have it.
    GenotypeArray(const Vctr3DInt &nested);  // NOLINT: converts on purpose
    Vctr3DInt ToNested() const;

    GenotypeArray(const GenotypeArray &other);
    GenotypeArray &operator=(const GenotypeArray &other);
    GenotypeArray(GenotypeArray &&other) noexcept;
    GenotypeArray &operator=(GenotypeArray &&other) noexcept;
    ~GenotypeArray();

    int N() const { return N_; }
    int A() const { return A_; }
    int L() const { return L_; }
    // No individuals: the array was never sized.
    bool Empty() const { return N_ == 0; }
    bool IsShaped(int N, int A, int L) const { return N_ == N && A_ == A && L_ == L; }
    bool Wide() const { return wide_; }
    bool Packed() const { return packed_; }

    int32_t Value(int i, int a, int l) const
    {
        if (packed_) {
            const unsigned g = GenotypeAt(Genotypes(i), static_cast<size_t>(l));
            return Table(l)[GenotypeTable(l)[g * static_cast<unsigned>(A_) + static_cast<unsigned>(a)]];
        }
        const size_t at = Row(i, a) * stride_ + static_cast<size_t>(l);
        if (wide_)
            return static_cast<const int32_t *>(block_)[at];
        return tables_[tableOf_[static_cast<size_t>(l)]][static_cast<const uint8_t *>(block_)[at]];
    }

    // The L codes of copy a of individual i (neither wide nor packed).
    const uint8_t *Codes(int i, int a) const { return static_cast<const uint8_t *>(block_) + Row(i, a) * stride_; }
    // The packed row of individual i: RowBytes() bytes, a multiple of 8,
    // whose bits beyond locus L - 1 are zero.
    const uint8_t *Genotypes(int i) const
    {
        return static_cast<const uint8_t *>(block_) + static_cast<size_t>(i) * stride_;
    }
    size_t RowBytes() const { return packed_ ? stride_ : 0; }
    static unsigned GenotypeAt(const uint8_t *genotypes, size_t l) { return genotypes[l >> 2] >> ((l & 3) * 2) & 3u; }
    // The copy codes of the genotype codes of locus l (packed): code g's copy
    // a at [g * A + a], codes into Table(l).
    const uint8_t *GenotypeTable(int l) const { return genotypeTables_[genotypeOf_[static_cast<size_t>(l)]].data(); }
    uint32_t GenotypeTableIndex(int l) const { return genotypeOf_[static_cast<size_t>(l)]; }
    const std::vector<std::vector<uint8_t>> &GenotypeTables() const { return genotypeTables_; }
    // The table of locus l (not wide), and the same by the shared tables.
    const Vctr1DInt &Table(int l) const { return tables_[tableOf_[static_cast<size_t>(l)]]; }
    uint32_t TableIndex(int l) const { return tableOf_[static_cast<size_t>(l)]; }
    const std::vector<Vctr1DInt> &Tables() const { return tables_; }
    // The L raw values of copy a of individual i (wide only).
    const int32_t *Raw(int i, int a) const { return static_cast<const int32_t *>(block_) + Row(i, a) * stride_; }
    // The L raw values of copy a of individual i in either form.
    void DecodeRow(int i, int a, int32_t *out) const;

    // Filling, for readers. Every code written must have a value in its
    // locus's table by the time the array is read.
    uint8_t *MutableCodes(int i, int a) { return static_cast<uint8_t *>(block_) + Row(i, a) * stride_; }
    int32_t *MutableRaw(int i, int a) { return static_cast<int32_t *>(block_) + Row(i, a) * stride_; }
    // The index of a table with these values (distinct), added unless an
    // equal one is there.
    uint32_t AddTable(const Vctr1DInt &values);
    void SetTable(int l, uint32_t table) { tableOf_[static_cast<size_t>(l)] = table; }
    // Every copy becomes its raw value; the tables go. A code beyond its
    // table (a copy not yet written) becomes 0.
    void Widen();

    // Packed filling, for readers that have two bits per genotype: N rows of
    // code 0, every locus on the value table {0} and a genotype table of
    // zeros until set.
    void StartPacked(int N, int A, int L);
    uint8_t *MutableGenotypes(int i) { return static_cast<uint8_t *>(block_) + static_cast<size_t>(i) * stride_; }
    // kGenotypes x A copy codes; the index of an equal table when there is
    // one.
    uint32_t AddGenotypeTable(const std::vector<uint8_t> &codes);
    void SetGenotypeTable(int l, uint32_t table) { genotypeOf_[static_cast<size_t>(l)] = table; }
    // Packs an array of codes in place when every locus shows at most
    // kGenotypes distinct genotypes and the ploidy is at most
    // kMostPackedCopies; the values stay what they were. False, and nothing
    // changed, otherwise (and for wide arrays).
    bool Pack();

    // For readers that learn the number of loci only at the end: N x A rows
    // of room for `loci` codes (zeros, every locus on table {0}) while L is
    // 0, a larger room kept row by row, and the final L, which gives back
    // room that came out far too large.
    void StartLoci(int N, int A, size_t loci);
    size_t Capacity() const { return capacity_; }
    void ReserveLoci(size_t loci);
    void SetLoci(size_t L);

    // Equal shapes and values, whatever the codes and the form.
    friend bool operator==(const GenotypeArray &x, const GenotypeArray &y);

private:
    size_t Row(int i, int a) const { return static_cast<size_t>(i) * static_cast<size_t>(A_) + static_cast<size_t>(a); }
    size_t Rows() const { return static_cast<size_t>(N_) * static_cast<size_t>(A_); }
    size_t ElementBytes() const { return wide_ ? sizeof(int32_t) : sizeof(uint8_t); }
    // The block resized to `bytes`, its contents kept up to the smaller size
    // and the rest zero.
    void ResizeBlock(size_t bytes);
    void Release();
    // Rows moved to a new stride, in place.
    void Restride(size_t stride);

    int N_ = 0, A_ = 0, L_ = 0;
    bool wide_ = false;
    bool packed_ = false;
    size_t stride_ = 0;    // elements from one row to the next (packed: bytes)
    size_t capacity_ = 0;  // loci the rows have room for
    void *block_ = nullptr;
    size_t blockBytes_ = 0;
    std::vector<Vctr1DInt> tables_;
    std::vector<uint32_t> tableOf_;  // per locus (capacity_ entries)
    std::map<Vctr1DInt, uint32_t> tableIndex_;
    std::vector<std::vector<uint8_t>> genotypeTables_;  // packed only
    std::vector<uint32_t> genotypeOf_;                  // per locus (packed only)
    std::map<std::string, uint32_t> genotypeIndex_;  // a genotype table's bytes
};

// Fills an array value by value, in any order (Structure files, tests): each
// locus's distinct values get codes in the order they first appear, and a
// locus with more than 256 of them turns the array wide. Finish() shares the
// equal tables; the array is complete only then.
class GenotypeFiller {
public:
    // X must be sized; its values are all replaced.
    explicit GenotypeFiller(GenotypeArray &X);
    void Put(int i, int a, int l, int32_t value);
    void Finish();

private:
    // A locus's first values side by side, compared with a value all at
    // once; the rest (rare) in a list of their own.
    static constexpr size_t kNear = 16;
    struct Seen {
        int32_t near[kNear] = {};
        uint32_t count = 0;  // values so far, the near ones included
    };

    // The code of a value not among a locus's near ones; kCodes when the
    // locus has no room left for it.
    size_t FarCode(size_t l, int32_t value);
    Vctr1DInt ValuesOf(size_t l) const;
    void Widen();

    GenotypeArray &X_;
    std::vector<Seen> seen_;       // per locus
    std::vector<Vctr1DInt> far_;   // per locus, the values after the near ones
};
