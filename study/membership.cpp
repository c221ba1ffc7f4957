/*
 * Builds membership matrices, either filled with zeros or with columns picked from another one.
 */
#include "study/membership.h"

#include <cassert>

namespace study {

// The sizes are widened before multiplying, so a product beyond the range of int does not
// overflow.
MembershipMatrix ZeroMembership(int n, int k)
{
    MembershipMatrix q;
    q.N = n;
    q.K = k;
    q.Values.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(k), 0.0);
    return q;
}

// The order {2, 0} on three columns gives two: old column 2, then old column 0.
MembershipMatrix PermuteColumns(const MembershipMatrix &q, const std::vector<int> &order)
{
    const int k = static_cast<int>(order.size());
    MembershipMatrix out = ZeroMembership(q.N, k);
    for (int i = 0; i < q.N; ++i)
        for (int j = 0; j < k; ++j) {
            assert(order[j] >= 0 && order[j] < q.K);
            out.At(i, j) = q.At(i, order[j]);
        }
    return out;
}

} // namespace study
