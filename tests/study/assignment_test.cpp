#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "study/assignment.h"

using namespace study;

namespace {

double TotalCost(const std::vector<double> &cost, int columns, const std::vector<int> &columnOf)
{
    double sum = 0.0;
    for (std::size_t r = 0; r < columnOf.size(); ++r)
        sum += cost[r * static_cast<std::size_t>(columns) + static_cast<std::size_t>(columnOf[r])];
    return sum;
}

bool IsAssignment(const std::vector<int> &columnOf, int rows, int columns)
{
    if (columnOf.size() != static_cast<std::size_t>(rows))
        return false;
    std::vector<char> used(static_cast<std::size_t>(columns), 0);
    for (int c : columnOf) {
        if (c < 0 || c >= columns || used[c])
            return false;
        used[c] = 1;
    }
    return true;
}

struct BruteForce {
    std::vector<int> best;
    double bestCost = std::numeric_limits<double>::infinity();
    double secondCost = std::numeric_limits<double>::infinity();
};

// Every injection of rows into columns: all orderings of the columns, the
// first `rows` of each taken (each injection is met (columns - rows)! times).
BruteForce SolveByEnumeration(const std::vector<double> &cost, int rows, int columns)
{
    BruteForce result;
    std::vector<int> order(static_cast<std::size_t>(columns));
    std::iota(order.begin(), order.end(), 0);
    do {
        const std::vector<int> columnOf(order.begin(), order.begin() + rows);
        const double total = TotalCost(cost, columns, columnOf);
        if (columnOf == result.best)
            continue;
        if (total < result.bestCost) {
            result.secondCost = result.bestCost;
            result.bestCost = total;
            result.best = columnOf;
        } else if (total < result.secondCost) {
            result.secondCost = total;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return result;
}

}  // namespace

// Random costs in three ranges (unit, membership overlaps of large N, mixed
// signs), square and rectangular, against enumeration of every assignment.
TEST(MinCostAssignment, EqualsBruteForceOnRandomCases)
{
    const unsigned seed = 20240301;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    const std::vector<std::pair<double, double>> ranges = {{0.0, 1.0}, {0.0, 20000.0}, {-5.0, 5.0}};
    int cases = 0;
    for (int columns = 1; columns <= 7; ++columns)
        for (int rows = std::max(1, columns - 2); rows <= columns; ++rows)
            for (const auto &[low, high] : ranges)
                for (int repeat = 0; repeat < 25; ++repeat) {
                    std::uniform_real_distribution<double> draw(low, high);
                    std::vector<double> cost(static_cast<std::size_t>(rows * columns));
                    for (double &c : cost)
                        c = draw(gen);
                    const std::vector<int> columnOf = MinCostAssignment(cost, rows, columns);
                    const BruteForce expected = SolveByEnumeration(cost, rows, columns);
                    SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", repeat " << repeat);
                    ASSERT_TRUE(IsAssignment(columnOf, rows, columns));
                    // Continuous random costs have one optimum: the same
                    // assignment unless the runner-up is within rounding.
                    const double scale = std::max(1.0, std::abs(expected.bestCost));
                    if (expected.secondCost - expected.bestCost > 1e-12 * scale) {
                        EXPECT_EQ(columnOf, expected.best);
                    }
                    EXPECT_NEAR(TotalCost(cost, columns, columnOf), expected.bestCost, 1e-12 * scale);
                    ++cases;
                }
    EXPECT_EQ(cases, (1 + 2 + 3 * 5) * 3 * 25);
}

// Optima separated by far less than an integer scaling of the costs could
// resolve, and costs that tie exactly.
TEST(MinCostAssignment, HandCases)
{
    struct Case {
        const char *name;
        int rows;
        int columns;
        std::vector<double> cost;
        std::vector<int> expected;  // empty: any optimum
    };
    const std::vector<Case> cases = {
        {"one by one", 1, 1, {7.5}, {0}},
        {"one row, three columns", 1, 3, {3.0, 1.0, 2.0}, {1}},
        {"anti-diagonal", 3, 3, {9, 9, 1, 9, 1, 9, 1, 9, 9}, {2, 1, 0}},
        // 20000 and 20000 + 2e-9: the diagonal costs 1e-9 less than the
        // anti-diagonal, a difference at the 1e-14 relative level.
        {"near tie at the scale of N = 20000", 2, 2, {20000.0, 20000.0 + 1e-9, 20000.0 + 2e-9, 20000.0}, {0, 1}},
        {"near tie the other way", 2, 2, {20000.0 + 3e-9, 20000.0, 20000.0, 20000.0 + 1e-9}, {1, 0}},
        {"all equal", 4, 4, std::vector<double>(16, 0.25), {}},
        {"two rows into four columns", 2, 4, {5, 4, 0, 6, 0, 9, 1, 9}, {2, 0}},
        {"greedy fails", 2, 2, {1, 2, 2, 100}, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> columnOf = MinCostAssignment(c.cost, c.rows, c.columns);
        ASSERT_TRUE(IsAssignment(columnOf, c.rows, c.columns));
        EXPECT_EQ(TotalCost(c.cost, c.columns, columnOf), SolveByEnumeration(c.cost, c.rows, c.columns).bestCost);
        if (!c.expected.empty()) {
            EXPECT_EQ(columnOf, c.expected);
        }
    }
}

TEST(MinCostAssignment, NoRows)
{
    EXPECT_TRUE(MinCostAssignment({}, 0, 0).empty());
    EXPECT_TRUE(MinCostAssignment({}, 0, 3).empty());
}
