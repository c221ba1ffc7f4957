#pragma once
// A membership matrix: one row per individual, one column per cluster, each
// entry the probability that the individual belongs to the cluster. Stored
// row-major so that a run's TR.txt rows and a Q file's lines map one to one.

#include <cstddef>
#include <vector>

struct MembershipMatrix {
    int n = 0;                   // individuals (rows)
    int k = 0;                   // clusters (columns)
    std::vector<double> values;  // n x k, row-major

    double At(int i, int j) const { return values[static_cast<std::size_t>(i) * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)]; }
    double &At(int i, int j) { return values[static_cast<std::size_t>(i) * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)]; }
};

// An n x k matrix of zeros.
MembershipMatrix ZeroMembership(int n, int k);

// The columns of q in the order given: column j of the result is column
// order[j] of q. order holds distinct columns of q; it may be shorter than k.
MembershipMatrix PermuteColumns(const MembershipMatrix &q, const std::vector<int> &order);
