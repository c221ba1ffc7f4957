#include "study/assignment.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace study {

std::vector<int> MinCostAssignment(const std::vector<double> &cost, int rows, int columns)
{
    assert(rows >= 0 && rows <= columns);
    const std::size_t n = static_cast<std::size_t>(rows);
    const std::size_t m = static_cast<std::size_t>(columns);
    assert(cost.size() == n * m);
    const double infinity = std::numeric_limits<double>::infinity();

    // Rows and columns are counted from 1 here; column 0 is a virtual column
    // from which the search for each new row starts.
    std::vector<double> rowPotential(n + 1, 0.0);
    std::vector<double> columnPotential(m + 1, 0.0);
    std::vector<std::size_t> rowOfColumn(m + 1, 0);  // 0: the column is free
    std::vector<std::size_t> previousColumn(m + 1, 0);
    std::vector<double> slack(m + 1);
    std::vector<char> visited(m + 1);

    for (std::size_t row = 1; row <= n; ++row) {
        rowOfColumn[0] = row;
        std::size_t column = 0;
        std::fill(slack.begin(), slack.end(), infinity);
        std::fill(visited.begin(), visited.end(), 0);
        // Grow a tree of tight edges from the new row until it reaches a free
        // column, moving the potentials by the smallest slack each time.
        do {
            visited[column] = 1;
            const std::size_t fromRow = rowOfColumn[column];
            const double *costRow = cost.data() + (fromRow - 1) * m;
            double delta = infinity;
            std::size_t next = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                if (visited[j])
                    continue;
                const double reduced = costRow[j - 1] - rowPotential[fromRow] - columnPotential[j];
                if (reduced < slack[j]) {
                    slack[j] = reduced;
                    previousColumn[j] = column;
                }
                if (slack[j] < delta) {
                    delta = slack[j];
                    next = j;
                }
            }
            // Finite costs always leave an unvisited column with a finite slack.
            assert(next != 0 && std::isfinite(delta));
            for (std::size_t j = 0; j <= m; ++j) {
                if (visited[j]) {
                    rowPotential[rowOfColumn[j]] += delta;
                    columnPotential[j] -= delta;
                } else {
                    slack[j] -= delta;
                }
            }
            column = next;
        } while (rowOfColumn[column] != 0);
        // Shift the rows along the augmenting path, back to the start.
        do {
            const std::size_t previous = previousColumn[column];
            rowOfColumn[column] = rowOfColumn[previous];
            column = previous;
        } while (column != 0);
    }

    std::vector<int> columnOfRow(n, -1);
    for (std::size_t j = 1; j <= m; ++j)
        if (rowOfColumn[j] != 0)
            columnOfRow[rowOfColumn[j] - 1] = static_cast<int>(j - 1);
    return columnOfRow;
}

} // namespace study
