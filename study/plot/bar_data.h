#pragma once
// What a bar plot shows, as plain data: the individuals' names and groups,
// and one membership matrix per panel (one panel per K), with the clusters
// already aligned so that cluster index k means the same cluster, and so
// the same colour, in every panel. Also the order in which the individuals
// are drawn. Nothing here needs Qt.

#include <string>
#include <vector>

namespace barplot {

// The memberships of every individual at one K: q[i * K + k] is individual
// i's share of cluster k. Rows need not sum to exactly 1 (they are drawn
// scaled to the full height); a row of zeros is drawn empty.
struct Panel {
    int K = 0;
    std::vector<double> q;
    std::string label;  // left of the panel; empty: "K=<K>"
};

struct BarPlotData {
    std::vector<std::string> names;   // one per individual, or empty: none shown
    std::vector<std::string> groups;  // one per individual, or empty: one unnamed group
    std::vector<Panel> panels;        // top to bottom; all with the same N

    int N() const;
};

// Empty when the data can be drawn, else one line saying what is wrong.
std::string CheckBarPlotData(const BarPlotData &data);

enum class GroupOrder {
    FirstAppearance,  // groups in the order their first individual appears
    Name,             // groups by name, numbers inside names compared as numbers
};

struct OrderOptions {
    GroupOrder groupOrder = GroupOrder::FirstAppearance;
    // The panel whose memberships order the individuals inside each group;
    // -1: the last panel (the largest K when panels go up in K). Every panel
    // shows the same order, so an individual keeps its column.
    int sortPanel = -1;
    // False: individuals stay in file order inside their group.
    bool sortWithinGroups = true;
};

// A run of consecutive positions [begin, end) that belong to one group.
struct GroupSpan {
    std::string name;
    int begin = 0;
    int end = 0;
};

struct BarOrder {
    std::vector<int> individuals;  // position -> individual (index into the data)
    std::vector<int> positions;    // individual -> position
    std::vector<GroupSpan> groups;
};

// The drawing order: individuals gathered by group (groups in the chosen
// order), and inside a group ordered by their dominant cluster in the sort
// panel (the group's most represented cluster first: clusters by their
// summed membership in the group, then by index), then by that membership,
// highest first; remaining ties keep file order. Expects checked data.
BarOrder OrderIndividuals(const BarPlotData &data, const OrderOptions &options);

// A membership as it is drawn: negative, NaN and infinite values count as 0.
double DrawnShare(double x);

// Compares names as people read them: runs of digits by their number
// ("pop2" before "pop10"), everything else byte by byte.
bool NaturalLess(const std::string &a, const std::string &b);

}  // namespace barplot
