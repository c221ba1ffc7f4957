// The chart layer under the two plots: label texts, axis scaling, fonts,
// palette, and the tiled renderer writing exactly what one piece would.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <unistd.h>

#include "charts/axis_scale.h"
#include "charts/chart.h"
#include "charts/chart_font.h"
#include "charts/label_format.h"
#include "png_reader.h"
#include "test_support.h"

namespace {

TEST(CategoryLabelText, IsTheRoundedWholeNumber)
{
    EXPECT_EQ(WholeNumberLabel(12.0), "12");
    EXPECT_EQ(WholeNumberLabel(12.5001), "13");
    // Rounding -0.4 gives negative zero, which must not appear as "-0".
    EXPECT_EQ(WholeNumberLabel(-0.4), "0");
    EXPECT_EQ(WholeNumberLabel(100000), "100000");
}

// The label is the text of value times scale.
struct ScaledCase {
    double value, scale;
    const char *expected;
};

class ScaledTickLabelTest : public testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledTickLabelTest, GivesTheShortestText)
{
    const ScaledCase &c = GetParam();
    EXPECT_EQ(ScaledTickLabel(c.value, c.scale), c.expected) << c.value << " x " << c.scale;
}

// In doubles 70 * 0.01 is 0.7000000000000001, so the expected "0.7" requires the label to drop
// such rounding noise.
INSTANTIATE_TEST_SUITE_P(
    Values, ScaledTickLabelTest,
    testing::Values(ScaledCase{1500, 1, "1500"}, ScaledCase{0.25, 1, "0.25"},
                    ScaledCase{-123456789, 1, "-123456789"},
                    // The y labels of the assignment chart: percent shown as 0..1.
                    ScaledCase{30, 0.01, "0.3"}, ScaledCase{100, 0.01, "1"}, ScaledCase{0, 0.01, "0"},
                    ScaledCase{70, 0.01, "0.7"}));

TEST(TickValueText, HasTheDecimalsOfTheStep)
{
    EXPECT_EQ(FormatTickValue(-34000, 2000), "-34000");
    // The sum is 0.30000000000000004 in doubles; the step of 0.1 limits the label to one decimal.
    EXPECT_EQ(FormatTickValue(0.1 + 0.2, 0.1), "0.3");
    EXPECT_EQ(FormatTickValue(0.0025, 0.0005), "0.0025");
    EXPECT_EQ(FormatTickValue(-47.5, 2.5), "-47.5");
    // Negative zero loses its sign but keeps the step's one decimal.
    EXPECT_EQ(FormatTickValue(-0.0, 0.5), "0.0");
}

// The data's range and the largest number of intervals go in; the axis ends and the tick step are
// expected back.
struct ScaleCase {
    double min, max;
    long maxIntervals;
    double lo, hi, step;
};

class AutoScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(AutoScaleTest, RoundTicksCoverTheData)
{
    const ScaleCase &c = GetParam();
    const chart::AxisScale s = chart::AutoScale(c.min, c.max, c.maxIntervals);
    EXPECT_DOUBLE_EQ(s.lo, c.lo);
    EXPECT_DOUBLE_EQ(s.hi, c.hi);
    EXPECT_DOUBLE_EQ(s.step, c.step);
    ASSERT_GE(s.ticks.size(), 2u);
    // n ticks bound n - 1 intervals. The cast to a signed type keeps the comparison with
    // maxIntervals free of mixed signs.
    EXPECT_LE(static_cast<long>(s.ticks.size()) - 1, c.maxIntervals);
    EXPECT_DOUBLE_EQ(s.ticks.front(), s.lo);
    EXPECT_DOUBLE_EQ(s.ticks.back(), s.hi);
}

// The ends are multiples of the step that enclose the data: 0.3 to 0.71 in at most 12 intervals
// needs a step of at least 0.034, so 0.05 is taken and the top becomes 0.75. A range of no width
// is widened first, -1000 by 50 on either side and 0 by 0.5.
INSTANTIATE_TEST_SUITE_P(
    Ranges, AutoScaleTest,
    testing::Values(ScaleCase{-52000, -34000, 12, -52000, -34000, 2000},
                    ScaleCase{-51990, -33950.5, 12, -52000, -32000, 2000},
                    ScaleCase{0, 100, 10, 0, 100, 10},   // percentage axis, ticks 50 px apart
                    ScaleCase{0.3, 0.71, 12, 0.3, 0.75, 0.05},
                    ScaleCase{5, 100, 10, 0, 100, 10},   // near zero: zero joins
                    ScaleCase{-95, -5, 10, -100, 0, 10},
                    ScaleCase{60, 100, 10, 60, 100, 5},  // far from zero: it does not
                    ScaleCase{-1000, -1000, 12, -1050, -950, 10},
                    ScaleCase{0, 0, 12, -0.5, 0.5, 0.1},
                    ScaleCase{-7.3e6, -7.1e6, 12, -7.3e6, -7.1e6, 2e4}));

TEST(AutoScale, ExtremeRangesStayFinite)
{
    // Each pair strains the arithmetic in its own way: the first range is wider than the largest
    // double, the third spans only about nine neighbouring doubles, and the last consists of
    // subnormal numbers.
    for (auto [lo, hi] : {std::pair{-1.7e308, 1.7e308}, std::pair{-1e300, -1e299}, std::pair{1e6, 1e6 + 1e-9},
                          std::pair{-5e-320, 5e-320}}) {
        const chart::AxisScale s = chart::AutoScale(lo, hi, 12);
        EXPECT_TRUE(std::isfinite(s.lo) && std::isfinite(s.hi)) << lo << " " << hi;
        EXPECT_LT(s.lo, s.hi) << lo << " " << hi;
        EXPECT_LE(s.lo, lo);
        EXPECT_GE(s.hi, hi);
        // At most 12 intervals means at most 13 ticks.
        EXPECT_LE(s.ticks.size(), 13u);
    }
}

TEST(ChartFont, TimesBoldItalicIsLiberationSerif)
{
    EXPECT_EQ(chart::ResolvedFontFamily("timesbi.ttf"), "Liberation Serif");
    EXPECT_EQ(chart::ResolvedFontFamily("arial.ttf"), "Liberation Sans");
    // An unknown file name is read as a fontconfig pattern and still gives a face.
    EXPECT_FALSE(chart::ResolvedFontFamily("no-such-face:bold").empty());
}

// All 64 colours tried must differ from each other, but only the first 32 must also keep their
// distance from the plot's own colours.
TEST(Palette, ThirtyTwoDistinctColoursAwayFromThePlotColours)
{
    std::set<chart::Color> seen;
    for (int k = 0; k < 64; ++k) {
        const chart::Color c = chart::PaletteColor(k);
        // The top byte holds transparency, so zero there means an opaque colour.
        EXPECT_EQ(c >> 24, 0u) << k;
        EXPECT_TRUE(seen.insert(c).second) << "colour " << k << " repeats";
        if (k < 32) {
            for (chart::Color plot : {0xFFFFFFu, 0xFFFFCCu, 0xC0C0C0u}) {
                // Sum of the differences in the three channels. White and 0xFFFFCC, for instance,
                // are 51 apart and would count as too close.
                int distance = 0;
                for (int shift : {0, 8, 16})
                    distance += std::abs(int((c >> shift) & 0xFF) - int((plot >> shift) & 0xFF));
                EXPECT_GT(distance, 60) << k;
            }
        }
    }
}

// A chart of both layer kinds, wide enough to need several tiles.
std::unique_ptr<chart::XYChart> MixedChart(int categories, bool bars)
{
    // 30 pixels for each category and 50 on either side: 300 categories give a width of 9100.
    auto c = std::make_unique<chart::XYChart>(30 * categories + 100, 300, 0xFFFFCC, 0x000000, 1);
    c->SetPlotArea(50, 40, 30 * categories, 220, 0xFFFFFF, 0xC0C0C0);
    c->SetClipping();
    c->AddTitle("Tiles", "timesbi.ttf", 14, 0xFFFFFF).SetBackground(0x804020);
    std::vector<double> labels;
    for (int i = 0; i < categories; ++i)
        labels.push_back(i + 1);
    c->XAxis().SetLabels(labels);
    if (bars) {
        chart::BarLayer &layer = c->AddBarLayer();
        for (int k = 0; k < 4; ++k) {
            std::vector<double> share;
            // Adding 1 keeps every bar at or above zero, and the phase k makes the four data sets
            // differ.
            for (int i = 0; i < categories; ++i)
                share.push_back(1 + std::sin(i * 0.37 + k));
            layer.AddDataSet(share);
        }
    } else {
        std::vector<double> line;
        for (int i = 0; i < categories; ++i)
            line.push_back(std::sin(i * 0.05) * 1000 - 5000);
        c->AddLineLayer(line);
    }
    return c;
}

class TiledRendering : public testing::TestWithParam<bool> {};

// Draws the same chart twice, with limits large enough for one piece and then with small ones, and
// compares the two images pixel by pixel.
TEST_P(TiledRendering, EqualsRenderingInOnePiece)
{
    TempDir dir;
    auto c = MixedChart(300, GetParam());
    // Both limits lie far above what a 9100 by 300 image needs, so this one is the reference.
    ASSERT_TRUE(c->MakeChart(dir.File("whole.png"), {32767, size_t(1) << 30}));
    // Tiles of odd widths and bands of 7 rows cut through bars, labels,
    // the title and the line.
    ASSERT_TRUE(c->MakeChart(dir.File("tiled.png"), {977, size_t(9100) * 3 * 7, 1}));
    const PngImage whole = ReadPng(dir.File("whole.png")), tiled = ReadPng(dir.File("tiled.png"));
    // The tiled call above counts 9100 pixels of 3 bytes in a row, so its bands have 7 rows only
    // while the chart has this width.
    ASSERT_EQ(whole.width, 9100u);
    ASSERT_EQ(tiled.width, whole.width);
    ASSERT_EQ(tiled.height, whole.height);
    // Bars, text and grid are pixel-aligned and must match exactly. Cairo
    // may rasterise an anti-aliased stroke cut to a tile along another path
    // than the whole one, which moves edge coverage by a few levels.
    const int tolerance = GetParam() ? 0 : 24;
    size_t differing = 0;
    // The size checks above stop the test on a mismatch, so one index serves both images.
    for (size_t i = 0; i < whole.pixels.size(); ++i) {
        // A pixel is judged by its worst channel, so a shift in one colour cannot be averaged
        // away.
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((whole.pixels[i] >> shift) & 0xFF) -
                                             int((tiled.pixels[i] >> shift) & 0xFF)));
        differing += worst > tolerance;
    }
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layers, TiledRendering, testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Bars" : "Line"; });

// Ticks under the x axis mark the labels shown.
int TicksBelowAxis(const PngImage &img, uint32_t axisRow, uint32_t x0, uint32_t x1)
{
    int ticks = 0;
    bool inTick = false;
    for (uint32_t x = x0; x < x1; ++x) {
        // Looks two rows below the axis line, so that the line itself is not taken for a tick, and
        // judges darkness by the blue channel alone.
        const bool dark = (img.At(x, axisRow + 2) & 0xFF) < 0x60;
        // Counts only the step from light to dark, so a tick several pixels wide counts once.
        ticks += dark && !inTick;
        inTick = dark;
    }
    return ticks;
}

TEST(CategoryLabels, CrowdedLabelsShowEveryMthOnly)
{
    TempDir dir;
    // 200 categories 3 pixels apart: "200" needs about 20.
    chart::XYChart c(700, 300, 0xFFFFFF);
    // The plot area starts at row 40 and is 200 high, which puts the axis at row 240. It spans
    // columns 50 to 650, and the count below adds 5 on each side to catch ticks at the edges.
    c.SetPlotArea(50, 40, 600, 200, 0xFFFFFF);
    std::vector<double> labels, data;
    for (int i = 0; i < 200; ++i) {
        labels.push_back(i + 1);
        data.push_back(1);
    }
    c.XAxis().SetLabels(labels);
    c.AddBarLayer().AddDataSet(data);
    ASSERT_TRUE(c.MakeChart(dir.File("c.png")));
    const PngImage img = ReadPng(dir.File("c.png"));
    ASSERT_EQ(img.width, 700u);
    const int ticks = TicksBelowAxis(img, 240, 45, 655);
    // Every 10th of 200: 10, 20, ..., 200.
    EXPECT_EQ(ticks, 20);
}

TEST(MakeChart, RefusesOtherImageTypes)
{
    TempDir dir;
    chart::XYChart c(100, 100);
    // The type is judged by the file name's ending, without regard to case, and a refusal must not
    // leave a file behind.
    EXPECT_FALSE(c.MakeChart(dir.File("c.jpg")));
    EXPECT_FALSE(FileExists(dir.File("c.jpg")));
    EXPECT_TRUE(c.MakeChart(dir.File("c.PNG")));
}

TEST(MakeChart, FullDiskFailsAndLeavesTheTargetAlone)
{
    TempDir dir;
    const std::string link = dir.File("full.png");
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the failure comes
    // while the image is being written. The link supplies a name ending in .png, which the type
    // check demands.
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    auto c = MixedChart(40, true);
    EXPECT_FALSE(c->MakeChart(link));
    // The device stays; only a partial regular file would be removed.
    EXPECT_TRUE(FileExists("/dev/full"));
}

TEST(MakeChart, ImagesAreOpaqueWithTranslucentColoursBlended)
{
    TempDir dir;
    chart::XYChart c(60, 40, 0xFFFFFF);
    c.SetPlotArea(10, 10, 40, 20, 0x80FF0000u);  // half transparent red over white
    ASSERT_TRUE(c.MakeChart(dir.File("a.png")));
    PngRowReader reader(dir.File("a.png"));
    ASSERT_TRUE(reader.Ok());
    std::vector<Rgb> row;
    std::vector<unsigned char> alpha;
    // Rows come strictly in order, so reaching row 15 takes sixteen reads. Pixel 30 of that row
    // lies inside the plot area, which begins at column 10 and row 10, while pixel 0 lies outside
    // it.
    for (int y = 0; y <= 15; ++y)
        ASSERT_TRUE(reader.NextRow(row, &alpha));
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[30], 255);
    EXPECT_EQ(row[0], 0xFFFFFFu);
    // Red is full in both layers and stays 0xFF. Green and blue come from the white below alone,
    // and half of 255 is about 0x80, give or take one for rounding.
    EXPECT_EQ(row[30] >> 16, 0xFFu);
    EXPECT_NEAR(static_cast<int>((row[30] >> 8) & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>(row[30] & 0xFF), 0x80, 1);
}

}  // namespace
