/*
 * Checks the data of a bar plot and works out the order in which its individuals are drawn. The
 * check comes first, because the ordering indexes panels, groups and memberships without testing
 * their sizes. The ordering gathers individuals by group, arranges the groups, sorts the members
 * of each by one panel, and records the result both as a list of positions and as its inverse.
 * Memberships pass through one filter before they are compared, so NaN cannot upset the sort.
 */
#include "bar_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace barplot {

double DrawnShare(double x)
{
    return std::isfinite(x) && x > 0 ? x : 0.0;
}

int BarPlotData::N() const
{
    if (panels.empty() || panels.front().K < 1)
        return 0;
    // The first panel decides N, and the division drops an incomplete row: 7 values at K = 3 give
    // 2, and CheckBarPlotData then rejects the panel because 7 is not 2 x 3.
    return static_cast<int>(panels.front().q.size() / static_cast<size_t>(panels.front().K));
}

std::string CheckBarPlotData(const BarPlotData &data)
{
    if (data.panels.empty())
        return "No panel to draw";
    const int N = data.N();
    if (N < 1)
        return "No individual to draw";
    for (size_t p = 0; p < data.panels.size(); ++p) {
        const Panel &panel = data.panels[p];
        const std::string which = "Panel " + std::to_string(p + 1);
        if (panel.K < 1)
            return which + " has K = " + std::to_string(panel.K);
        if (panel.q.size() != static_cast<size_t>(N) * static_cast<size_t>(panel.K))
            return which + " (K = " + std::to_string(panel.K) + ") has " + std::to_string(panel.q.size()) +
                   " memberships, expected " + std::to_string(N) + " x " + std::to_string(panel.K);
    }
    if (!data.names.empty() && data.names.size() != static_cast<size_t>(N))
        return std::to_string(data.names.size()) + " names for " + std::to_string(N) + " individuals";
    if (!data.groups.empty() && data.groups.size() != static_cast<size_t>(N))
        return std::to_string(data.groups.size()) + " group labels for " + std::to_string(N) + " individuals";
    return "";
}

// Walks both names in step, taking a whole run of digits at a time where both have one. For "pop2"
// and "pop10" the letters match, then a run of one digit meets a run of two and is smaller.
bool NaturalLess(const std::string &a, const std::string &b)
{
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the numbers without converting them: skip leading
            // zeros, then the longer run is larger, then digit by digit.
            size_t i0 = i, j0 = j;
            while (i0 < a.size() && a[i0] == '0')
                ++i0;
            while (j0 < b.size() && b[j0] == '0')
                ++j0;
            size_t i1 = i0, j1 = j0;
            while (i1 < a.size() && digit(a[i1]))
                ++i1;
            while (j1 < b.size() && digit(b[j1]))
                ++j1;
            if (i1 - i0 != j1 - j0)
                return i1 - i0 < j1 - j0;
            for (size_t d = 0; d < i1 - i0; ++d)
                if (a[i0 + d] != b[j0 + d])
                    return a[i0 + d] < b[j0 + d];
            // Equal numbers: fewer leading zeros first, so the order is total.
            if (i0 - i != j0 - j)
                return i0 - i < j0 - j;
            i = i1;
            j = j1;
        } else {
            // Compared as unsigned, bytes above 127, as in UTF-8 text, sort after ASCII whether or
            // not char is signed.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, and the one with less left comes first; equal names give
    // false, as a sort's comparison must.
    return a.size() - i < b.size() - j;
}

BarOrder OrderIndividuals(const BarPlotData &data, const OrderOptions &options)
{
    const int N = data.N();
    BarOrder order;

    // Groups, each with its members in file order.
    std::vector<std::string> groupNames;
    std::vector<std::vector<int>> members;
    if (data.groups.empty()) {
        groupNames.push_back("");
        members.emplace_back(N);
        std::iota(members.back().begin(), members.back().end(), 0);
    } else {
        std::unordered_map<std::string, size_t> index;
        for (int i = 0; i < N; ++i) {
            // The candidate index is the size before the push, so a new group's index matches its
            // place in both groupNames and members.
            auto [it, fresh] = index.emplace(data.groups[i], groupNames.size());
            if (fresh) {
                groupNames.push_back(data.groups[i]);
                members.emplace_back();
            }
            members[it->second].push_back(i);
        }
    }
    std::vector<size_t> groupOrder(groupNames.size());
    std::iota(groupOrder.begin(), groupOrder.end(), 0);
    if (options.groupOrder == GroupOrder::Name)
        std::stable_sort(groupOrder.begin(), groupOrder.end(),
                         [&](size_t a, size_t b) { return NaturalLess(groupNames[a], groupNames[b]); });

    // Any index out of range, not only -1, selects the last panel.
    const int sortPanel = options.sortPanel >= 0 && options.sortPanel < static_cast<int>(data.panels.size())
                              ? options.sortPanel
                              : static_cast<int>(data.panels.size()) - 1;
    const Panel &panel = data.panels[sortPanel];
    const int K = panel.K;
    // NaN would break the sort's ordering; it is drawn as nothing anyway.
    auto q = [&](int i, int k) { return DrawnShare(panel.q[static_cast<size_t>(i) * K + k]); };
    std::vector<int> dominant(N);
    // The strict comparison gives ties to the lower cluster: shares 0.4, 0.4, 0.2 yield 0, and so
    // does a row of zeros.
    for (int i = 0; i < N; ++i) {
        int best = 0;
        for (int k = 1; k < K; ++k)
            if (q(i, k) > q(i, best))
                best = k;
        dominant[i] = best;
    }

    order.individuals.reserve(N);
    std::vector<double> share(K);
    std::vector<int> rank(K);
    for (size_t g : groupOrder) {
        std::vector<int> &m = members[g];
        if (options.sortWithinGroups) {
            std::fill(share.begin(), share.end(), 0.0);
            for (int i : m)
                for (int k = 0; k < K; ++k)
                    share[k] += q(i, k);
            // Ranks the clusters by their sum in this group: sums 1.2, 3.0, 0.8 give the order 1,
            // 0, 2, so cluster 1 gets rank 0 and cluster 0 gets rank 1.
            std::vector<int> clusters(K);
            std::iota(clusters.begin(), clusters.end(), 0);
            std::stable_sort(clusters.begin(), clusters.end(), [&](int a, int b) { return share[a] > share[b]; });
            for (int r = 0; r < K; ++r)
                rank[clusters[r]] = r;
            std::stable_sort(m.begin(), m.end(), [&](int a, int b) {
                if (rank[dominant[a]] != rank[dominant[b]])
                    return rank[dominant[a]] < rank[dominant[b]];
                // Equal rank means the same dominant cluster, so both sides are shares of one
                // cluster.
                return q(a, dominant[a]) > q(b, dominant[b]);
            });
        }
        // Begin is taken before the members are appended and end after, so spans adjoin: groups of
        // 3 and 2 become [0, 3) and [3, 5).
        GroupSpan span{groupNames[g], static_cast<int>(order.individuals.size()), 0};
        order.individuals.insert(order.individuals.end(), m.begin(), m.end());
        span.end = static_cast<int>(order.individuals.size());
        order.groups.push_back(std::move(span));
    }
    order.positions.assign(N, 0);
    for (int p = 0; p < N; ++p)
        order.positions[order.individuals[p]] = p;
    return order;
}

}  // namespace barplot
