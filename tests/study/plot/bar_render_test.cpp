// Bar plots drawn into QImages and read back pixel by pixel.
#include <gtest/gtest.h>

#include <QColor>
#include <map>
#include <random>

#include "cluster_colors.h"
#include "plot_fixtures.h"

namespace {

using namespace barplot;
using plottest::Dominant;
using plottest::HardPanel;
using plottest::MakePanel;
using plottest::Render;
using plottest::Rendered;
using plottest::SegmentCentre;

const QRgb kWhite = 0xFFFFFFFFu;

std::string Hex(QRgb c)
{
    return QColor::fromRgb(c).name().toStdString();
}

// Three groups of ten, seen at K = 2, 3, 4 with the clusters aligned across
// K: group A is cluster 0 throughout; B and C share cluster 1 at K = 2, C
// takes the new cluster 2 at K = 3, and half of C the new cluster 3 at K = 4.
// Memberships are soft (0.75 to the own cluster) and shifted a little per
// individual, so the sort inside groups has work to do.
BarPlotData NestedStudy()
{
    BarPlotData data;
    const int perGroup = 10;
    for (int K : {2, 3, 4}) {
        std::vector<std::vector<double>> rows;
        for (int g = 0; g < 3; ++g) {
            for (int j = 0; j < perGroup; ++j) {
                int own = g == 0 ? 0 : 1;
                if (K >= 3 && g == 2)
                    own = 2;
                if (K == 4 && g == 2 && j % 2 == 1)
                    own = 3;
                std::vector<double> row(K, (0.25 - 0.01 * j) / (K - 1));
                row[own] = 0.75 + 0.01 * j;
                rows.push_back(row);
            }
        }
        data.panels.push_back(MakePanel(rows));
    }
    for (const char *g : {"Alpha", "Beta", "Gamma"})
        for (int j = 0; j < perGroup; ++j) {
            data.groups.push_back(g);
            data.names.push_back(std::string(g) + "_" + std::to_string(j + 1));
        }
    return data;
}

TEST(BarPlotImage, EveryIndividualsDominantClusterHasItsColourInEveryPanel)
{
    const BarPlotData data = NestedStudy();
    const Rendered r = Render(data, QSize(900, 500));
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < data.N(); ++i) {
            const int d = Dominant(data.panels[p], i);
            const QPoint at = SegmentCentre(r, data.panels[p], i, p, d);
            ASSERT_EQ(Hex(r.image.pixel(at)), Hex(ClusterColor(d)))
                << "individual " << i << " in panel " << p << " at " << at.x() << "," << at.y();
        }
    }
}

TEST(BarPlotImage, AnAlignedClusterKeepsItsColourAsKGrows)
{
    const BarPlotData data = NestedStudy();
    const Rendered r = Render(data, QSize(900, 500));
    // Alpha_3 (cluster 0 at every K) and Beta_5 (cluster 1 at every K): the
    // same colour in all three panels; Gamma_2 takes cluster 2's colour from
    // K = 3 on, Gamma_3 (index 22) keeps it and Gamma_2 (21) moves to 3.
    struct Expect {
        int individual;
        int cluster[3];
    };
    for (const Expect &e : {Expect{2, {0, 0, 0}}, Expect{14, {1, 1, 1}}, Expect{22, {1, 2, 2}},
                            Expect{21, {1, 2, 3}}}) {
        for (int p = 0; p < 3; ++p) {
            const QPoint at = SegmentCentre(r, data.panels[p], e.individual, p, e.cluster[p]);
            EXPECT_EQ(Hex(r.image.pixel(at)), Hex(ClusterColor(e.cluster[p])))
                << data.names[e.individual] << " panel " << p;
        }
    }
}

TEST(BarPlotImage, GroupsAppearInTheChosenOrder)
{
    BarPlotData data;
    // Group "West" comes first in the file and is cluster 1; "East" cluster 0.
    data.panels = {HardPanel(2, {1, 1, 0, 0, 1, 0})};
    data.groups = {"West", "West", "East", "East", "West", "East"};
    const QSize size(600, 200);
    for (GroupOrder groupOrder : {GroupOrder::FirstAppearance, GroupOrder::Name}) {
        OrderOptions options;
        options.groupOrder = groupOrder;
        const Rendered r = Render(data, size, options);
        const QRectF panel = r.layout.PanelRect(0);
        const int y = static_cast<int>(panel.center().y());
        const QRgb left = r.image.pixel(static_cast<int>(panel.left() + panel.width() * 0.25), y);
        const QRgb right = r.image.pixel(static_cast<int>(panel.left() + panel.width() * 0.75), y);
        const int westCluster = 1, eastCluster = 0;
        const bool westFirst = groupOrder == GroupOrder::FirstAppearance;
        EXPECT_EQ(Hex(left), Hex(ClusterColor(westFirst ? westCluster : eastCluster)));
        EXPECT_EQ(Hex(right), Hex(ClusterColor(westFirst ? eastCluster : westCluster)));
        // The separator between the two groups is drawn at the boundary.
        const int boundary = static_cast<int>(r.layout.Edge(3));
        EXPECT_EQ(Hex(r.image.pixel(boundary, y)), Hex(0xFF000000u));
    }
}

// Height in pixels of colour c in the middle column of a bar.
int ColourRun(const Rendered &r, int individual, int panel, QRgb c)
{
    const QRectF bar = r.layout.IndividualRect(individual, panel);
    const int x = static_cast<int>(bar.center().x());
    int n = 0;
    for (int y = static_cast<int>(bar.top()); y < static_cast<int>(bar.bottom()); ++y)
        n += r.image.pixel(x, y) == c;
    return n;
}

TEST(BarPlotImage, InsideAGroupBarsRunByDominantClusterThenShareDescending)
{
    BarPlotData data;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> share(0.55, 0.95);
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 40; ++i) {
        // Mostly cluster 1, then 0, a few 2; the rest of each row goes to
        // cluster 0 (to 1 for cluster 0's own), keeping cluster 2 last.
        const int own = i % 5 == 0 ? 2 : (i % 3 == 0 ? 0 : 1);
        std::vector<double> row(3, 0.0);
        row[own] = share(random);
        row[own == 0 ? 1 : 0] = 1 - row[own];
        rows.push_back(row);
    }
    data.panels = {MakePanel(rows)};
    const Rendered r = Render(data, QSize(800, 300));

    std::vector<int> runOf;
    std::vector<int> height;
    for (int pos = 0; pos < data.N(); ++pos) {
        const int i = r.order.individuals[pos];
        const int d = Dominant(data.panels[0], i);
        runOf.push_back(d);
        height.push_back(ColourRun(r, i, 0, ClusterColor(d)));
    }
    // Dominant clusters in runs: the group's biggest first.
    std::vector<int> runs = {runOf[0]};
    for (int d : runOf)
        if (d != runs.back())
            runs.push_back(d);
    EXPECT_EQ(runs, (std::vector<int>{1, 0, 2}));
    for (int pos = 1; pos < data.N(); ++pos) {
        if (runOf[pos] == runOf[pos - 1]) {
            EXPECT_GE(height[pos - 1], height[pos]) << "position " << pos;
        }
    }
}

TEST(BarPlotImage, ManyMoreIndividualsThanPixelsLeaveNoGapsAndNoStripes)
{
    // 20,000 individuals alternating between two clusters, in file order,
    // on 1,000 pixels: every column holds 20 of them, half and half, so every
    // column must show the same half-height boundary. A renderer that picks
    // one individual per column, or draws 20,000 thin rectangles with
    // antialiasing, shows stripes or background instead.
    const int N = 20000;
    std::vector<int> cluster(N);
    for (int i = 0; i < N; ++i)
        cluster[i] = i % 2;
    BarPlotData data;
    data.panels = {HardPanel(2, cluster), HardPanel(2, cluster)};
    OrderOptions options;
    options.sortWithinGroups = false;
    BarPlotStyle style;
    style.margin = 0;
    style.showPanelLabels = false;
    const Rendered r = Render(data, QSize(1000, 300), options, style);
    ASSERT_FALSE(r.layout.WholePixelBars());
    for (int p = 0; p < 2; ++p) {
        const QRect panel = r.layout.PanelRect(p).toRect();
        std::map<int, int> boundaries;  // colour-0 height -> columns
        for (int x = panel.left(); x <= panel.right(); ++x) {
            int zeros = 0;
            for (int y = panel.top(); y <= panel.bottom(); ++y) {
                const QRgb c = r.image.pixel(x, y);
                ASSERT_NE(c, kWhite) << "background at " << x << "," << y;
                zeros += c == ClusterColor(0);
            }
            ++boundaries[zeros];
        }
        ASSERT_EQ(boundaries.size(), 1u) << "panel " << p;
        EXPECT_NEAR(boundaries.begin()->first, panel.height() / 2.0, 0.5);
    }
}

TEST(BarPlotImage, FewIndividualsGetWholePixelBarsWithoutGaps)
{
    for (int N : {1, 7, 20, 333}) {
        std::vector<int> cluster(N);
        for (int i = 0; i < N; ++i)
            cluster[i] = i % 3;
        BarPlotData data;
        data.panels = {HardPanel(3, cluster)};
        OrderOptions options;
        options.sortWithinGroups = false;
        const Rendered r = Render(data, QSize(700, 200), options);
        ASSERT_TRUE(r.layout.WholePixelBars());
        const QRect panel = r.layout.PanelRect(0).toRect();
        double narrowest = 1e9, widest = 0;
        for (int pos = 0; pos < N; ++pos) {
            const double w = r.layout.Edge(pos + 1) - r.layout.Edge(pos);
            narrowest = std::min(narrowest, w);
            widest = std::max(widest, w);
            // Whole bar in its cluster's colour, edge to edge.
            const QRgb c = ClusterColor(cluster[pos]);
            for (double x = r.layout.Edge(pos); x < r.layout.Edge(pos + 1); ++x)
                for (int y = panel.top(); y <= panel.bottom(); y += 7)
                    ASSERT_EQ(Hex(r.image.pixel(static_cast<int>(x), y)), Hex(c)) << "N " << N << " x " << x;
        }
        EXPECT_LE(widest - narrowest, 1.0) << "N " << N;
        EXPECT_EQ(r.layout.Edge(N) - r.layout.Edge(0), panel.width());
    }
}

TEST(BarPlotImage, APaintClippedToPartOfThePlotDrawsThatPartTheSame)
{
    // A window repaints only what comes into view: the clipped paint must
    // match the whole picture there, names included.
    BarPlotData data = NestedStudy();
    const QSize size(1200, 500);
    const Rendered whole = Render(data, size);
    ASSERT_TRUE(whole.layout.NamesShown());
    for (const QRect clip : {QRect(300, 0, 170, 500), QRect(0, 0, 50, 500), QRect(1100, 300, 100, 200)}) {
        QImage part(size, QImage::Format_RGB32);
        part.fill(Qt::gray);
        {
            QPainter painter(&part);
            painter.setClipRect(clip);
            DrawBarPlot(painter, data, whole.order, whole.layout);
        }
        for (int y = clip.top(); y <= clip.bottom(); ++y)
            for (int x = clip.left(); x <= clip.right(); ++x)
                ASSERT_EQ(part.pixel(x, y), whole.image.pixel(x, y)) << x << "," << y;
    }
}

TEST(BarPlotLayout, HitTestingFindsTheIndividualUnderEveryPixel)
{
    for (int N : {13, 700, 5000}) {
        std::vector<int> cluster(N, 0);
        BarPlotData data;
        data.panels = {HardPanel(2, cluster), HardPanel(3, cluster)};
        data.groups.assign(N, "g");
        for (int i = 0; i < N; i += 3)
            data.groups[i] = "h";
        const BarOrder order = OrderIndividuals(data, {});
        const BarPlotLayout layout(data, order, QSizeF(640, 400));
        const QRectF area = layout.PanelRect(1);
        for (double x = area.left(); x < area.right(); x += 0.5) {
            const int pos = layout.PositionAt(x);
            ASSERT_GE(pos, 0);
            ASSERT_LE(layout.Edge(pos), x);
            ASSERT_GT(layout.Edge(pos + 1), x);
            int panel = -1;
            ASSERT_EQ(layout.IndividualAt(QPointF(x, area.center().y()), &panel), order.individuals[pos]);
            ASSERT_EQ(panel, 1);
        }
        EXPECT_EQ(layout.PositionAt(area.left() - 0.5), -1);
        EXPECT_EQ(layout.PositionAt(area.right()), -1);
        EXPECT_EQ(layout.IndividualAt(QPointF(area.center().x(), area.bottom() + 1)), -1);
        if (layout.WholePixelBars()) {
            for (int i = 0; i < N; ++i) {
                const QRectF bar = layout.IndividualRect(i, 0);
                ASSERT_EQ(layout.IndividualAt(bar.center()), i);
            }
        }
    }
}

TEST(BarPlotLayout, NamesOnlyWhenTheyFitAndGroupNamesTurnWhenTheyDoNot)
{
    BarPlotData data;
    const int N = 300;
    data.panels = {HardPanel(2, std::vector<int>(N, 0))};
    for (int i = 0; i < N; ++i)
        data.names.push_back("ind" + std::to_string(i));

    // Three groups with short names: written level under their groups.
    for (int i = 0; i < N; ++i)
        data.groups.push_back(i < 100 ? "A" : (i < 200 ? "B" : "C"));
    {
        const BarOrder order = OrderIndividuals(data, {});
        const BarPlotLayout wide(data, order, QSizeF(1200, 400));
        EXPECT_FALSE(wide.NamesShown());
        EXPECT_TRUE(wide.GroupsShown());
        EXPECT_FALSE(wide.GroupLabelsRotated());
        const BarPlotLayout fits(data, order, QSizeF(N * 16 + 80, 400));
        EXPECT_TRUE(fits.NamesShown());
        EXPECT_GT(fits.NameBand().height(), 0);
        EXPECT_GE(fits.GroupBand().top(), fits.NameBand().bottom());
        EXPECT_GT(fits.PanelRect(0).height(), 200);
    }

    // 100 groups of three on 600 pixels: rotated, and a name that would
    // overlap the previous one is left out.
    for (int i = 0; i < N; ++i)
        data.groups[i] = "population_" + std::to_string(i / 3);
    const BarOrder order = OrderIndividuals(data, {});
    const BarPlotLayout narrow(data, order, QSizeF(600, 400));
    EXPECT_TRUE(narrow.GroupLabelsRotated());
    const auto &shown = narrow.GroupLabelShown();
    const long written = std::count(shown.begin(), shown.end(), true);
    EXPECT_GT(written, 10);
    EXPECT_LT(written, 100);
    // The rotated names never take more than their share of the height.
    EXPECT_LE(narrow.GroupBand().height(), 0.3 * 400);

    const BarPlotLayout roomy(data, order, QSizeF(3000, 400));
    EXPECT_TRUE(roomy.GroupLabelsRotated());
    EXPECT_EQ(std::count(roomy.GroupLabelShown().begin(), roomy.GroupLabelShown().end(), true), 100);
}

TEST(BarPlotLayout, PanelsShareTheHeightAndKeepTheirLabels)
{
    BarPlotData data = NestedStudy();
    data.panels[1].label = "K=3 (mode 2)";
    const BarOrder order = OrderIndividuals(data, {});
    const BarPlotLayout layout(data, order, QSizeF(900, 500));
    ASSERT_EQ(layout.PanelCount(), 3);
    for (int p = 1; p < 3; ++p) {
        EXPECT_EQ(layout.PanelRect(p).height(), layout.PanelRect(0).height());
        EXPECT_GT(layout.PanelRect(p).top(), layout.PanelRect(p - 1).bottom());
    }
    EXPECT_LE(layout.PanelRect(0).left(), layout.PanelLabelRect(0).right() + 10);
    EXPECT_GT(layout.PanelLabelRect(0).width(), 0);
    EXPECT_LT(layout.GroupBand().bottom(), 500);
}

}  // namespace
