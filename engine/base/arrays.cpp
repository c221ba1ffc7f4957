/*
 * Sizes nested vectors by building one filled row or block and copying it outward, so every row
 * owns its storage. The 3D forms get their block from InitVctr2D and repeat it size1 times.
 * IsShaped walks an integer array of that kind and stops at the first mismatch.
 */
#include "base/arrays.h"

#include <algorithm>

#include "base/errors.h"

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
    // Only the outer vector is tested: a target holding empty rows counts as initialized, while
    // one sized with 0 rows can be sized again.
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
        // Rows past the end of rowLengths and negative lengths become empty: 3 rows with lengths
        // {3, -1} get sizes 3, 0, 0.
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
    // A negative N turns into a huge size_t and matches nothing.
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
