#include "clustering/genotype_model.h"

#include <algorithm>
#include <cstring>

namespace {

// The codes each locus uses, marked in a bitmap of `words` 64-bit words per
// locus in one pass over the rows; their values are the locus's alleles.
template <size_t kWords>
void MarkCodes(const GenotypeArray &X, int N, int A, int L, size_t words, std::vector<uint64_t> &used)
{
    const size_t w = kWords > 0 ? kWords : words;
    used.assign(static_cast<size_t>(L) * w, 0);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            const uint8_t *codes = X.Codes(i, a);
            for (int l = 0; l < L; ++l) {
                const unsigned c = codes[l];
                used[static_cast<size_t>(l) * w + (c >> 6)] |= uint64_t{1} << (c & 63);
            }
        }
}

int RecodeCodes(const GenotypeArray &X, int N, int A, int L, Vctr2DInt &AlleleValues, Vctr1DInt &J)
{
    size_t largestTable = 1;
    for (const Vctr1DInt &table : X.Tables())
        largestTable = std::max(largestTable, table.size());
    const size_t words = (largestTable + 63) / 64;
    std::vector<uint64_t> used;
    if (words == 1)
        MarkCodes<1>(X, N, A, L, words, used);
    else
        MarkCodes<0>(X, N, A, L, words, used);

    const size_t loci = static_cast<size_t>(std::max(L, 0));
    AlleleValues.assign(loci, Vctr1DInt());
    J.clear();
    int largest = 0;
    for (int l = 0; l < L; ++l) {
        const Vctr1DInt &table = X.Table(l);
        Vctr1DInt &values = AlleleValues[l];
        for (size_t c = 0; c < table.size(); ++c)
            if ((used[static_cast<size_t>(l) * words + (c >> 6)] >> (c & 63) & 1) && table[c] >= 0)
                values.push_back(table[c]);
        // A table holds each value once.
        std::sort(values.begin(), values.end());
        J.push_back(static_cast<int32_t>(values.size()));
        largest = std::max(largest, static_cast<int>(values.size()));
    }
    return largest;
}

// Packed rows: the genotype codes each locus uses, marked 32 loci (a word
// of the row) at a time, one bit per locus and code; a locus's alleles are
// the values its used codes' copies have.
int RecodePacked(const GenotypeArray &X, int N, int L, Vctr2DInt &AlleleValues, Vctr1DInt &J)
{
    constexpr uint64_t kLow = 0x5555555555555555u;
    const size_t loci = static_cast<size_t>(std::max(L, 0));
    const size_t words = (loci + 31) / 32;
    std::vector<uint64_t> used(words * GenotypeArray::kGenotypes, 0);
    for (int i = 0; i < N; ++i) {
        const uint8_t *row = X.Genotypes(i);
        for (size_t w = 0; w < words; ++w) {
            uint64_t v;
            std::memcpy(&v, row + 8 * w, sizeof v);
            const uint64_t high = v >> 1 & kLow, low = v & kLow;
            uint64_t *mark = &used[w * GenotypeArray::kGenotypes];
            mark[0] |= ~high & ~low & kLow;
            mark[1] |= ~high & low;
            mark[2] |= high & ~low & kLow;
            mark[3] |= high & low;
        }
    }

    const int A = X.A();
    AlleleValues.assign(loci, Vctr1DInt());
    J.clear();
    int largest = 0;
    for (size_t l = 0; l < loci; ++l) {
        const Vctr1DInt &table = X.Table(static_cast<int>(l));
        const uint8_t *codes = X.GenotypeTable(static_cast<int>(l));
        Vctr1DInt &values = AlleleValues[l];
        for (int g = 0; g < GenotypeArray::kGenotypes; ++g) {
            if (!(used[l / 32 * GenotypeArray::kGenotypes + static_cast<size_t>(g)] >> (l % 32 * 2) & 1))
                continue;
            for (int a = 0; a < A; ++a) {
                const int32_t x = table[codes[g * A + a]];
                if (x >= 0 && std::find(values.begin(), values.end(), x) == values.end())
                    values.push_back(x);
            }
        }
        std::sort(values.begin(), values.end());
        J.push_back(static_cast<int32_t>(values.size()));
        largest = std::max(largest, static_cast<int>(values.size()));
    }
    return largest;
}

}  // namespace

int RecodeAlleles(const GenotypeArray &X, int N, int A, int L, Vctr2DInt &AlleleValues, Vctr1DInt &J)
{
    if (X.Packed())
        return RecodePacked(X, N, L, AlleleValues, J);
    if (!X.Wide())
        return RecodeCodes(X, N, A, L, AlleleValues, J);
    // One pass over the rows in memory order. Small values (the usual allele
    // labels) are marked in a bitmap per locus; larger ones go into a sorted
    // list per locus. A locus with many distinct large values would make the
    // inserts quadratic, so past kShortList it is left to a sort of its whole
    // column afterwards.
    constexpr int32_t kBitmapValues = 1024;
    constexpr size_t kWords = kBitmapValues / 64;
    constexpr size_t kShortList = 64;
    const size_t loci = static_cast<size_t>(std::max(L, 0));
    std::vector<uint64_t> seen(loci * kWords, 0);
    Vctr2DInt large(loci);
    std::vector<char> longList(loci, 0);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            const int32_t *row = X.Raw(i, a);
            for (int l = 0; l < L; ++l) {
                const int32_t x = row[l];
                if (x < 0)
                    continue;
                if (x < kBitmapValues) {
                    seen[l * kWords + static_cast<size_t>(x >> 6)] |= uint64_t{1} << (x & 63);
                    continue;
                }
                Vctr1DInt &list = large[l];
                const auto at = std::lower_bound(list.begin(), list.end(), x);
                if (longList[l] || (at != list.end() && *at == x))
                    continue;
                if (list.size() == kShortList)
                    longList[l] = 1;
                else
                    list.insert(at, x);
            }
        }

    AlleleValues.assign(loci, Vctr1DInt());
    J.clear();
    int largest = 0;
    for (int l = 0; l < L; ++l) {
        Vctr1DInt &values = AlleleValues[l];
        for (int32_t x = 0; x < kBitmapValues; ++x)
            if (seen[l * kWords + static_cast<size_t>(x >> 6)] >> (x & 63) & 1)
                values.push_back(x);
        if (longList[l]) {
            for (int i = 0; i < N; ++i)
                for (int a = 0; a < A; ++a)
                    if (X.Raw(i, a)[l] >= kBitmapValues)
                        values.push_back(X.Raw(i, a)[l]);
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
        } else {
            values.insert(values.end(), large[l].begin(), large[l].end());
        }
        J.push_back(static_cast<int32_t>(values.size()));
        largest = std::max(largest, static_cast<int>(values.size()));
    }
    return largest;
}

int AlleleIndex(const Vctr2DInt &AlleleValues, int l, int32_t x)
{
    if (x < 0)
        return -1;
    const Vctr1DInt &list = AlleleValues[l];
    for (size_t j = 0; j < list.size(); ++j)
        if (list[j] == x)
            return static_cast<int>(j);
    return -1;
}
