#pragma once
// A membership matrix: one row per individual, one column per cluster, each
// entry the probability that the individual belongs to the cluster. Stored
// row-major so that a run's TR.txt rows and a Q file's lines map one to one.

#include <cstddef>
#include <vector>

namespace study {

struct MembershipMatrix {
    int N = 0;                   // individuals (rows)
    int K = 0;                   // clusters (columns)
    std::vector<double> Values;  // N x K, row-major

    double At(int i, int j) const { return Values[Index(i, j)]; }
    double &At(int i, int j) { return Values[Index(i, j)]; }

private:
    std::size_t Index(int i, int j) const
    {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(K) + static_cast<std::size_t>(j);
    }
};

// An n x k matrix of zeros.
MembershipMatrix ZeroMembership(int n, int k);

// The columns of q in the order given: column j of the result is column
// order[j] of q. order holds distinct columns of q; it may be shorter than K.
MembershipMatrix PermuteColumns(const MembershipMatrix &q, const std::vector<int> &order);

} // namespace study
