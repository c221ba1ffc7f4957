#include "clustering/genotype_model.h"

#include <algorithm>

#include "driver/errors.h"

namespace {

template <typename T>
void FillRows(std::vector<std::vector<T>> &v, int rows, int columns, T fill)
{
    const std::vector<T> row(static_cast<size_t>(std::max(columns, 0)), fill);
    v.assign(static_cast<size_t>(std::max(rows, 0)), row);
}

}  // namespace

void InitVctr2D(Vctr2DInt &v, int rows, int columns, int32_t fill)
{
    if (!v.empty()) {
        WarnRun("V Already Initialized - InitVctr2D");
        return;
    }
    FillRows(v, rows, columns, fill);
}

void InitVctr2D(Vctr2DDbl &v, int rows, int columns, double fill)
{
    if (!v.empty()) {
        WarnRun("V Already Initialized - InitVctr2D");
        return;
    }
    FillRows(v, rows, columns, fill);
}

void InitVctr2D(Vctr2DDbl &v, int rows, const Vctr1DInt &rowLengths, double fill)
{
    if (!v.empty()) {
        WarnRun("V Already Initialized - InitVctr2D");
        return;
    }
    const int n = std::max(rows, 0);
    v.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const int len = r < static_cast<int>(rowLengths.size()) ? std::max(rowLengths[r], 0) : 0;
        v.emplace_back(static_cast<size_t>(len), fill);
    }
}

void InitVctr3D(Vctr3DInt &v, int size1, int size2, int size3, int32_t fill)
{
    if (!v.empty()) {
        WarnRun("V Already Initialized - InitVctr3D");
        return;
    }
    Vctr2DInt block;
    InitVctr2D(block, size2, size3, fill);
    v.assign(static_cast<size_t>(std::max(size1, 0)), block);
}

void InitVctr3D(Vctr3DDbl &v, int size1, int size2, const Vctr1DInt &size3, double fill)
{
    if (!v.empty()) {
        WarnRun("V Already Initialized - InitVctr3D");
        return;
    }
    Vctr2DDbl block;
    InitVctr2D(block, size2, size3, fill);
    v.assign(static_cast<size_t>(std::max(size1, 0)), block);
}

bool IsShaped(const Vctr3DInt &X, int N, int A, int L)
{
    if (X.size() != static_cast<size_t>(N))
        return false;
    for (const Vctr2DInt &individual : X) {
        if (individual.size() != static_cast<size_t>(A))
            return false;
        for (const Vctr1DInt &row : individual)
            if (row.size() != static_cast<size_t>(L))
                return false;
    }
    return true;
}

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
