/*
 * Tests what happens before a bar plot is painted: comparing names, checking the data's shape and
 * choosing the left-to-right order of individuals. CheckBarPlotData answers with a message, empty
 * when the data can be drawn. OrderIndividuals turns panels, groups and options into a BarOrder,
 * which holds the individuals by position, the reverse map and the groups as ranges of positions.
 * Each test builds its own small data, so the expected orders can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot_fixtures.h"

namespace {

using namespace barplot;
using plottest::HardPanel;
using plottest::MakePanel;

struct NaturalCase {
    const char *a;
    const char *b;
    bool less;
};

TEST(NaturalLess, NumbersInsideNamesCompareAsNumbers)
{
    // Equal names give false both ways, as a sort's comparison must. When values are equal, fewer
    // leading zeros come first, so x7 precedes x007 and the two still have a fixed order. The last
    // pair does not fit in 64 bits, so digit runs cannot be compared by converting them to such an
    // integer.
    const NaturalCase cases[] = {
        {"pop2", "pop10", true},   {"pop10", "pop2", false}, {"pop2", "pop2", false}, {"pop", "pop1", true},
        {"A", "B", true},          {"B", "A", false},        {"a9b", "a10a", true},   {"x007", "x7", false},
        {"x7", "x007", true},      {"2", "10", true},        {"", "a", true},         {"a", "", false},
        {"99999999999999999999", "100000000000000000000", true},
    };
    for (const NaturalCase &c : cases)
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(CheckBarPlotData, RefusesShapesItCannotDraw)
{
    BarPlotData good;
    good.panels = {HardPanel(2, {0, 1, 1}), HardPanel(3, {0, 1, 2})};
    good.names = {"a", "b", "c"};
    good.groups = {"g", "g", "h"};
    EXPECT_EQ(CheckBarPlotData(good), "");

    struct Case {
        const char *what;
        void (*spoil)(BarPlotData &);
        const char *message;
    };
    // Messages count panels from 1, so panels[1] is "Panel 2". Three individuals at K = 3 need 9
    // memberships, and dropping one leaves the 8 reported.
    const Case cases[] = {
        {"no panel", [](BarPlotData &d) { d.panels.clear(); }, "No panel to draw"},
        {"no individual", [](BarPlotData &d) { d.panels[0].q.clear(); }, "No individual to draw"},
        {"short matrix", [](BarPlotData &d) { d.panels[1].q.pop_back(); },
         "Panel 2 (K = 3) has 8 memberships, expected 3 x 3"},
        {"K zero", [](BarPlotData &d) { d.panels[1].K = 0; }, "Panel 2 has K = 0"},
        {"names", [](BarPlotData &d) { d.names.pop_back(); }, "2 names for 3 individuals"},
        {"groups", [](BarPlotData &d) { d.groups.push_back("x"); }, "4 group labels for 3 individuals"},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that one case's damage cannot cause the next one's
        // message.
        BarPlotData d = good;
        c.spoil(d);
        EXPECT_EQ(CheckBarPlotData(d), c.message) << c.what;
    }
}

TEST(OrderIndividuals, GroupsInFileOrderOrByName)
{
    BarPlotData data;
    data.panels = {HardPanel(2, {0, 0, 0, 0, 0, 0})};
    data.groups = {"pop10", "pop2", "pop10", "popB", "pop2", "pop10"};
    OrderOptions options;
    options.sortWithinGroups = false;

    const BarOrder fileOrder = OrderIndividuals(data, options);
    EXPECT_EQ(fileOrder.individuals, (std::vector<int>{0, 2, 5, 1, 4, 3}));
    ASSERT_EQ(fileOrder.groups.size(), 3u);
    EXPECT_EQ(fileOrder.groups[0].name, "pop10");
    EXPECT_EQ(fileOrder.groups[1].name, "pop2");
    EXPECT_EQ(fileOrder.groups[2].name, "popB");
    // A group covers positions begin up to but not including end: pop10 fills 0 to 2, so pop2 has
    // 3 and 4.
    EXPECT_EQ(fileOrder.groups[1].begin, 3);
    EXPECT_EQ(fileOrder.groups[1].end, 5);

    options.groupOrder = GroupOrder::Name;
    const BarOrder byName = OrderIndividuals(data, options);
    EXPECT_EQ(byName.individuals, (std::vector<int>{1, 4, 0, 2, 5, 3}));
    EXPECT_EQ(byName.groups[0].name, "pop2");
    EXPECT_EQ(byName.groups[1].name, "pop10");
    // positions is the inverse of individuals: individual 1 is drawn first here, so positions[1]
    // is 0.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(byName.individuals[byName.positions[i]], i);
}

TEST(OrderIndividuals, InsideAGroupByDominantClusterThenByItsShare)
{
    BarPlotData data;
    data.panels = {MakePanel({
        {0.2, 0.7, 0.1},    // 0: cluster 1, 0.7
        {0.9, 0.05, 0.05},  // 1: cluster 0, 0.9
        {0.1, 0.8, 0.1},    // 2: cluster 1, 0.8
        {0.3, 0.3, 0.4},    // 3: cluster 2, 0.4
        {0.1, 0.6, 0.3},    // 4: cluster 1, 0.6
        {0.6, 0.2, 0.2},    // 5: cluster 0, 0.6
        {0.1, 0.6, 0.3},    // 6: the same as 4: stays after it
    })};
    // The group's memberships sum to 2.3 (cluster 0), 3.25 (1), 1.45 (2):
    // individuals of cluster 1 first, then 0, then 2.
    EXPECT_EQ(OrderIndividuals(data, {}).individuals, (std::vector<int>{2, 0, 4, 6, 1, 5, 3}));

    // Each group orders its clusters by its own memberships.
    data.groups = {"a", "b", "a", "b", "a", "b", "a"};
    // Group a (0, 2, 4, 6) is led by cluster 1 with 2.7; group b (1, 3, 5) by cluster 0 with 1.8,
    // then cluster 2 with 0.65. The list happens to equal the ungrouped one.
    const BarOrder grouped = OrderIndividuals(data, {});
    EXPECT_EQ(grouped.individuals, (std::vector<int>{2, 0, 4, 6, 1, 5, 3}));
    data.groups = {"a", "a", "a", "b", "b", "b", "b"};
    // Group b: 3, 4, 5, 6 sum to 1.1, 1.7, 1.2: cluster 1 (4, 6), 2 (3), 0 (5).
    EXPECT_EQ(OrderIndividuals(data, {}).individuals, (std::vector<int>{2, 0, 1, 4, 6, 3, 5}));
}

TEST(OrderIndividuals, OneOrderForAllPanelsFromTheChosenPanel)
{
    BarPlotData data;
    data.panels = {HardPanel(2, {1, 0, 1, 0}), HardPanel(3, {2, 2, 0, 1})};
    // By default the last panel sorts: clusters 2 (two), then 0, then 1.
    EXPECT_EQ(OrderIndividuals(data, {}).individuals, (std::vector<int>{0, 1, 2, 3}));
    OrderOptions first;
    // In panel 0 both clusters hold two individuals, so the lower cluster number goes first: 1 and
    // 3, then 0 and 2.
    first.sortPanel = 0;
    EXPECT_EQ(OrderIndividuals(data, first).individuals, (std::vector<int>{1, 3, 0, 2}));
    OrderOptions outOfRange;
    // An index with no panel behind it falls back to the last panel, giving the default order.
    outOfRange.sortPanel = 7;
    EXPECT_EQ(OrderIndividuals(data, outOfRange).individuals, (std::vector<int>{0, 1, 2, 3}));
}

TEST(OrderIndividuals, TiesAndMissingValuesKeepAnOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BarPlotData data;
    // An even split counts for the first cluster; NaN and negative values
    // count as nothing, so they neither win nor break the sort.
    data.panels = {MakePanel({{0.5, 0.5}, {nan, 0.4}, {0.5, 0.5}, {-1, 0.9}, {nan, nan}})};
    // Cluster 1 sums to 2.3 against 1.0, so 3 (0.9) and 1 (0.4) lead. Individuals 0 and 2 tie at
    // 0.5 and keep their file order; 4 has no usable value and ends up last.
    EXPECT_EQ(OrderIndividuals(data, {}).individuals, (std::vector<int>{3, 1, 0, 2, 4}));
}

}  // namespace
