// PlotLH and PlotAP as their callers see them: the PNG files they write,
// decoded, and their messages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "charts/plots.h"
#include "png_reader.h"
#include "test_support.h"

namespace {

// Test names through a fixed buffer: GCC 12 warns (-Wrestrict, a known false
// positive) on string concatenation inlined into the name generators.
template <typename... Args>
std::string CaseName(const char *format, Args... args)
{
    char name[64];
    std::snprintf(name, sizeof name, format, args...);
    return name;
}

constexpr Rgb kBlack = 0x000000, kBackground = 0xFFFFCC, kTitleBar = 0x804020, kWhite = 0xFFFFFF,
              kGrid = 0xC0C0C0;

// Rows of a decoded chart; a wide one keeps only the rows asked for.
struct Rows {
    uint32_t width = 0, height = 0;
    std::map<uint32_t, std::vector<Rgb>> rows;
    Rgb At(uint32_t x, uint32_t y) const { return rows.at(y).at(x); }
};

template <typename Keep>
Rows Decode(const std::string &path, Keep keep)
{
    Rows r;
    PngRowReader reader(path);
    if (!reader.Ok())
        return r;
    r.width = reader.Width();
    r.height = reader.Height();
    std::vector<Rgb> row;
    for (uint32_t y = 0; reader.NextRow(row); ++y)
        if (keep(y))
            r.rows[y] = row;
    return r;
}

Rows DecodeAll(const std::string &path)
{
    return Decode(path, [](uint32_t) { return true; });
}

bool NearWhite(Rgb c)
{
    return ((c >> 16) & 0xFF) >= 0xE0 && ((c >> 8) & 0xFF) >= 0xE0 && (c & 0xFF) >= 0xE0;
}

bool Dark(Rgb c)
{
    return ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
}

// What both charts share: black edge, raised frame, pale yellow background,
// the title bar with white text across the top, the plot area at (50, 50)
// with its axes just outside it.
void ExpectChartFrame(const Rows &img, uint32_t plotWidth)
{
    const uint32_t W = img.width, H = img.height;
    for (auto [x, y] : {std::pair{0u, 0u}, {W - 1, 0u}, {0u, H - 1}, {W - 1, H - 1}, {W / 2, H - 1}, {0u, H / 2}})
        EXPECT_EQ(img.At(x, y), kBlack) << "edge at " << x << "," << y;
    for (auto [x, y] : {std::pair{2u, H - 3}, {W - 3, H - 3}, {2u, 40u}, {W - 3, 40u}, {W - 3, 300u}})
        EXPECT_EQ(img.At(x, y), kBackground) << "background at " << x << "," << y;
    for (auto [x, y] : {std::pair{3u, 4u}, {W - 4, 4u}, {3u, 24u}, {W - 4, 24u}})
        EXPECT_EQ(img.At(x, y), kTitleBar) << "title bar at " << x << "," << y;
    bool titleText = false;
    for (uint32_t y = 4; y < 28 && !titleText; ++y)
        for (uint32_t x = 3; x + 3 < W; ++x)
            titleText = titleText || NearWhite(img.At(x, y));
    EXPECT_TRUE(titleText) << "no white title text in the bar";
    // Plot area: white between its first and last column, axes outside.
    EXPECT_EQ(img.At(49, 300), kBlack);
    EXPECT_EQ(img.At(50 + plotWidth / 2, 550), kBlack);
    EXPECT_EQ(img.At(50 + plotWidth, 275), kBackground);
    EXPECT_EQ(img.At(50 + plotWidth / 2, 49), kBackground);
}

std::string ChartError(const std::function<void()> &draw)
{
    testing::internal::CaptureStderr();
    draw();
    return testing::internal::GetCapturedStderr();
}

// ---- log-likelihood history ------------------------------------------------------

Vctr1DDbl History(size_t n, double from = -52000, double to = -34000)
{
    Vctr1DDbl h(n);
    for (size_t i = 0; i < n; ++i)
        h[i] = to + (from - to) * std::exp(-static_cast<double>(i) / (n / 8.0 + 1));
    return h;
}

int CountRuns(const std::vector<bool> &marks)
{
    int runs = 0;
    for (size_t i = 0; i < marks.size(); ++i)
        runs += marks[i] && (i == 0 || !marks[i - 1]);
    return runs;
}

struct HistoryCase {
    size_t n;
    int xTicks;  // labelled iterations
};

class PlotLHTest : public testing::TestWithParam<HistoryCase> {};

TEST_P(PlotLHTest, DrawsTheHistoryInTheFixedFrame)
{
    const HistoryCase c = GetParam();
    TempDir dir;
    const std::string path = dir.File("dataLH.png");
    std::string err;
    int result = 1;
    err = ChartError([&] { result = PlotLH(History(c.n), path); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "");
    const Rows img = DecodeAll(path);
    ASSERT_EQ(img.width, 900u);
    ASSERT_EQ(img.height, 600u);
    ExpectChartFrame(img, 800);

    // One label (and tick) every n / 10 iterations from 1; fewer than ten
    // iterations all get one.
    std::vector<bool> xTick, yTick;
    for (uint32_t x = 45; x < 856; ++x)
        xTick.push_back(Dark(img.At(x, 552)));
    for (uint32_t y = 45; y < 556; ++y)
        yTick.push_back(Dark(img.At(46, y)));
    EXPECT_EQ(CountRuns(xTick), c.xTicks);
    EXPECT_GE(CountRuns(yTick), 3);
    EXPECT_LE(CountRuns(yTick), 13);

    // The line stays inside the plot area; the area is otherwise white
    // with grey grid rows.
    size_t white = 0, line = 0, outsideLine = 0;
    for (uint32_t y = 30; y < 600; ++y)
        for (uint32_t x = 0; x < 900; ++x) {
            const Rgb p = img.At(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF;
            const bool reddish = r >= 0xC0 && r - g >= 0x40;
            const bool inside = x >= 50 && x < 850 && y >= 50 && y < 550;
            if (reddish)
                (inside ? line : outsideLine)++;
            white += inside && p == kWhite;
        }
    EXPECT_GT(line, 0u);
    EXPECT_EQ(outsideLine, 0u);
    EXPECT_GT(white, 800u * 500 * 8 / 10);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlotLHTest,
                         testing::Values(HistoryCase{1000, 10}, HistoryCase{9, 9}, HistoryCase{19, 19},
                                         HistoryCase{25, 13}, HistoryCase{2, 2}, HistoryCase{100000, 10}),
                         [](const auto &info) { return CaseName("n%d", static_cast<int>(info.param.n)); });

TEST(PlotLH, ValuesBelowMinus1e300AreRefusedWithoutAFile)
{
    TempDir dir;
    for (double bad : {-std::numeric_limits<double>::infinity(), -1e301, -1.7e308}) {
        Vctr1DDbl h = History(50);
        h[20] = bad;
        const std::string path = dir.File("LH.png");
        int result = 0;
        const std::string err = ChartError([&] { result = PlotLH(h, path); });
        EXPECT_EQ(result, -1) << bad;
        EXPECT_EQ(err, "Data Out Of Range, No Chart Plotted - PlotLH\n") << bad;
        EXPECT_FALSE(FileExists(path)) << bad;
    }
}

TEST(PlotLH, LargeNegativeAndMissingValuesAreCharted)
{
    TempDir dir;
    Vctr1DDbl h = History(200, -2.4e6, -1.1e6);
    h[3] = -1e300;  // the boundary itself is accepted
    h[4] = std::nan("");
    h[100] = std::nan("");
    int result = 1;
    const std::string err = ChartError([&] { result = PlotLH(h, dir.File("LH.png")); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadPng(dir.File("LH.png")).width, 900u);

    // A whole history of NaN (nothing to draw) still gives the frame.
    EXPECT_EQ(PlotLH(Vctr1DDbl(30, std::nan("")), dir.File("nan.png")), 0);
    EXPECT_EQ(ReadPng(dir.File("nan.png")).height, 600u);
}

TEST(PlotLH, UnwritablePathIsReportedAndNotFatal)
{
    TempDir dir;
    const std::string path = dir.File("missing-folder/LH.png");
    int result = 1;
    const std::string err = ChartError([&] { result = PlotLH(History(100), path); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Unable to make chart - PlotLH\n");
    EXPECT_FALSE(FileExists(path));
}

// ---- assignment probabilities --------------------------------------------------

// Hard membership: individual i belongs to one cluster only, in an uneven
// pattern so that neighbouring bars differ.
Vctr2DDbl HardMembership(size_t N, size_t K)
{
    Vctr2DDbl p(N, Vctr1DDbl(K, 0.0));
    for (size_t i = 0; i < N; ++i)
        p[i][(i * 7 + i / 5) % K] = 1.0;
    return p;
}

size_t ClusterOf(const Vctr1DDbl &row)
{
    return std::max_element(row.begin(), row.end()) - row.begin();
}

uint32_t SlotCentre(size_t i)
{
    return static_cast<uint32_t>(50 + 30 * i + 15);
}

// Each bar is one colour from top to bottom, the same for all bars of a
// cluster, different between clusters; between the bars the plot area is
// white with the grey grid every 50 rows.
void ExpectHardBars(const Rows &img, const Vctr2DDbl &p, const std::vector<uint32_t> &rows)
{
    const size_t K = p[0].size();
    std::map<size_t, Rgb> colourOf;
    for (size_t i = 0; i < p.size(); ++i) {
        const size_t k = ClusterOf(p[i]);
        const Rgb top = img.At(SlotCentre(i), 50);
        for (uint32_t y : rows)
            ASSERT_EQ(img.At(SlotCentre(i), y), top) << "bar " << i + 1 << " row " << y;
        auto [it, added] = colourOf.emplace(k, top);
        ASSERT_EQ(it->second, top) << "cluster " << k << " changes colour at bar " << i + 1;
        const uint32_t gap = static_cast<uint32_t>(50 + 30 * i + 1);
        for (uint32_t y : rows)
            ASSERT_EQ(img.At(gap, y), (y % 50 == 0 && y < 550) ? kGrid : kWhite) << "gap of bar " << i + 1 << " row " << y;
    }
    std::set<Rgb> distinct;
    for (auto [k, c] : colourOf) {
        distinct.insert(c);
        EXPECT_NE(c, kWhite);
        EXPECT_NE(c, kBackground);
        EXPECT_NE(c, kGrid);
    }
    EXPECT_EQ(distinct.size(), std::min(K, p.size()));
}

struct BarsCase {
    size_t N, K;
};

class PlotAPTest : public testing::TestWithParam<BarsCase> {};

// N = 2,000 makes a 60,100-pixel image, beyond what Cairo draws in one
// piece; it is decoded row by row keeping only the rows checked.
TEST_P(PlotAPTest, OneSlotPerIndividualInTheFixedFrame)
{
    const BarsCase c = GetParam();
    TempDir dir;
    const std::string path = dir.File("dataAP.png");
    const Vctr2DDbl p = HardMembership(c.N, c.K);
    const std::string err = ChartError([&] { PlotAP(p, path); });
    EXPECT_EQ(err, "");

    std::vector<uint32_t> checked;
    for (uint32_t y = 50; y < 550; y += 25)
        checked.push_back(y);
    checked.push_back(549);
    std::set<uint32_t> keep(checked.begin(), checked.end());
    const Rows img = Decode(path, [&](uint32_t y) { return y < 60 || y >= 540 || keep.count(y) || y == 300; });
    ASSERT_EQ(img.width, 30 * c.N + 100);
    ASSERT_EQ(img.height, 600u);
    ExpectChartFrame(img, static_cast<uint32_t>(30 * c.N));
    ExpectHardBars(img, p, checked);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlotAPTest,
                         testing::Values(BarsCase{1, 3}, BarsCase{150, 3}, BarsCase{150, 32}, BarsCase{2000, 8}),
                         [](const auto &info) {
                             return CaseName("N%dK%d", static_cast<int>(info.param.N), static_cast<int>(info.param.K));
                         });

TEST(PlotAP, OneClusterGivesFullBarsOfOneColour)
{
    TempDir dir;
    Vctr2DDbl p(12, Vctr1DDbl(1, 1.0));
    p[5][0] = 0.4;  // any positive share is the whole bar
    PlotAP(p, dir.File("AP.png"));
    const Rows img = DecodeAll(dir.File("AP.png"));
    ASSERT_EQ(img.width, 460u);
    std::vector<uint32_t> rows;
    for (uint32_t y = 50; y < 550; ++y)
        rows.push_back(y);
    ExpectHardBars(img, p, rows);
}

TEST(PlotAP, SharesStackFromTheBottomScaledToTheWholeBar)
{
    TempDir dir;
    // A quarter of cluster 0 at the bottom, the rest cluster 1 above it;
    // the second row says the same in other units; the third has no share.
    const Vctr2DDbl p = {{0.25, 0.75}, {1.0, 3.0}, {0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}};
    PlotAP(p, dir.File("AP.png"));
    const Rows img = DecodeAll(dir.File("AP.png"));
    ASSERT_EQ(img.width, 250u);
    const Rgb c0 = img.At(SlotCentre(4), 300), c1 = img.At(SlotCentre(3), 300);
    ASSERT_NE(c0, c1);
    for (size_t i : {0, 1}) {
        // 25 % of 500 rows: the boundary lies at row 425.
        EXPECT_EQ(img.At(SlotCentre(i), 549), c0);
        EXPECT_EQ(img.At(SlotCentre(i), 426), c0);
        EXPECT_EQ(img.At(SlotCentre(i), 424), c1);
        EXPECT_EQ(img.At(SlotCentre(i), 50), c1);
    }
    EXPECT_EQ(img.At(SlotCentre(2), 310), kWhite);
    EXPECT_EQ(img.At(SlotCentre(2), 549), kWhite);
}

TEST(PlotAP, YTicksEveryFiftyPixelsFromZeroToOne)
{
    TempDir dir;
    PlotAP(HardMembership(20, 2), dir.File("AP.png"));
    const Rows img = DecodeAll(dir.File("AP.png"));
    std::vector<bool> tick;
    for (uint32_t y = 40; y < 560; ++y) {
        tick.push_back(Dark(img.At(46, y)));
        EXPECT_EQ(Dark(img.At(46, y)), y % 50 == 0) << y;
    }
    EXPECT_EQ(CountRuns(tick), 11);
}

TEST(PlotAP, UnwritablePathIsReportedAndNotFatal)
{
    TempDir dir;
    const std::string path = dir.File("missing-folder/AP.png");
    const std::string err = ChartError([&] { PlotAP(HardMembership(10, 2), path); });
    EXPECT_EQ(err, "Unable to make chart - PlotAP\n");
    EXPECT_FALSE(FileExists(path));
}

TEST(PlotAP, MalformedMatricesDoNotCrash)
{
    TempDir dir;
    EXPECT_EQ(ChartError([&] { PlotAP({}, dir.File("none.png")); }), "Unable to make chart - PlotAP\n");
    EXPECT_FALSE(FileExists(dir.File("none.png")));
    // Rows shorter than the first count their missing shares as 0.
    const Vctr2DDbl ragged = {{0.5, 0.5}, {1.0}, {}, {0.2, 0.3, 0.5}};
    EXPECT_EQ(ChartError([&] { PlotAP(ragged, dir.File("ragged.png")); }), "");
    EXPECT_EQ(ReadPng(dir.File("ragged.png")).width, 220u);
}

}  // namespace
