#pragma once
// The linear assignment problem on real costs.

#include <vector>

namespace study {

// Assigns every row of a rows x columns cost matrix (row-major, rows <=
// columns, every cost finite) to its own column so that the sum of the chosen
// costs is smallest; returns the column of each row.
//
// The Hungarian method in its shortest-augmenting-path form with row and
// column potentials (Kuhn 1955, Munkres 1957; this form after Jonker and
// Volgenant 1987), O(rows^2 x columns). It works on the doubles themselves:
// scaling costs to integers, as integer-only solvers need, can swap two
// assignments whose costs differ by less than the scale. Ties are broken
// deterministically by the order of the rows and columns.
std::vector<int> MinCostAssignment(const std::vector<double> &cost, int rows, int columns);

} // namespace study
