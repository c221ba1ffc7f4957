#include "clustering/genotype_model.h"

#include <algorithm>

int RecodeAlleles(const Vctr3DInt &X, int N, int A, int L, Vctr2DInt &AlleleValues, Vctr1DInt &J)
{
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
            const int32_t *row = X[i][a].data();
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
                    if (X[i][a][l] >= kBitmapValues)
                        values.push_back(X[i][a][l]);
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
