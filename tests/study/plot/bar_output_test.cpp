// PNG, SVG and PDF files written by SaveBarPlot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>

#include "cluster_colors.h"
#include "plot_fixtures.h"

namespace {

using namespace barplot;
using plottest::Dominant;
using plottest::MakePanel;
using plottest::SegmentCentre;

// Four groups of five at K = 2 and 3, each group mostly in its own cluster.
BarPlotData FourGroups()
{
    BarPlotData data;
    const char *groups[] = {"Orkney", "Sardinia", "Yakut", "Karitiana"};
    std::vector<std::vector<double>> k2, k3;
    // The own share climbs from 0.7 to 0.9 within each group, so no two members of a group tie. At
    // K = 2 the first two groups share cluster 0 and the others cluster 1.
    for (int g = 0; g < 4; ++g)
        for (int j = 0; j < 5; ++j) {
            data.groups.push_back(groups[g]);
            data.names.push_back(std::string(groups[g]).substr(0, 3) + std::to_string(j));
            const double own = 0.7 + 0.05 * j;
            k2.push_back(g < 2 ? std::vector<double>{own, 1 - own} : std::vector<double>{1 - own, own});
            std::vector<double> row(3, (1 - own) / 2);
            // With four groups and three clusters, the last two groups share cluster 2. For j = 2
            // the own share is 0.8 and the other two clusters get 0.1 each.
            row[std::min(g, 2)] = own;
            k3.push_back(row);
        }
    data.panels = {MakePanel(k2), MakePanel(k3)};
    return data;
}

// Text of every <text> element of an SVG file; fails the test when the
// file is not well-formed XML.
std::vector<QString> SvgTexts(const QString &path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<QString> texts;
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and is reported by
    // the hasError() check after it.
    while (!xml.atEnd()) {
        xml.readNext();
        // IncludeChildElements gathers text from nested elements too; the default behaviour would
        // raise an error on them.
        if (xml.isStartElement() && xml.name() == QLatin1String("text"))
            texts.push_back(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " line " << xml.lineNumber();
    return texts;
}

TEST(SaveBarPlot, SvgIsXmlWithOneLabelPerGroupAndPanel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.svg");
    const BarPlotData data = FourGroups();
    const BarOrder order = OrderIndividuals(data, {});
    QString error;
    ASSERT_TRUE(SaveBarPlot(path, data, order, QSize(1000, 400), BarPlotStyle(), &error)) << error.toStdString();
    // Counting whole strings catches a label drawn twice as well as a missing one.
    std::map<QString, int> count;
    for (const QString &t : SvgTexts(path))
        ++count[t];
    for (const char *g : {"Orkney", "Sardinia", "Yakut", "Karitiana"})
        EXPECT_EQ(count[g], 1) << g;
    EXPECT_EQ(count["K=2"], 1);
    EXPECT_EQ(count["K=3"], 1);
    // 20 bars on 1000 pixels leave room for every name.
    EXPECT_EQ(count["Ork0"], 1);
    EXPECT_EQ(count["Kar4"], 1);
}

TEST(SaveBarPlot, SvgOfManyIndividualsStaysSmall)
{
    // One outline per cluster and panel, not one shape per individual: a
    // plot of 20,000 individuals is a few hundred kilobytes.
    const int N = 20000;
    BarPlotData data;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < N; ++i) {
        // The first share cycles through 97 values from 0 to 96/97 and the rest is split evenly,
        // so each row sums to 1. Cluster 0 dominates from i % 97 = 33 on, where its share passes
        // one third.
        const double a = (i % 97) / 97.0;
        rows.push_back({a, (1 - a) / 2, (1 - a) / 2});
    }
    data.panels = {MakePanel(rows)};
    // Integer division makes 20 groups of 1,000, pop0 to pop19.
    for (int i = 0; i < N; ++i)
        data.groups.push_back("pop" + std::to_string(i / 1000));
    QTemporaryDir dir;
    const QString path = dir.filePath("big.svg");
    QString error;
    ASSERT_TRUE(SaveBarPlot(path, data, OrderIndividuals(data, {}), QSize(1500, 300), BarPlotStyle(), &error))
        << error.toStdString();
    // The limit is 1,048,576 bytes, about 52 per individual, which leaves little room for a
    // separate shape for each one.
    EXPECT_LT(QFileInfo(path).size(), 1 << 20);
    std::map<QString, int> count;
    for (const QString &t : SvgTexts(path))
        ++count[t];
    for (int g = 0; g < 20; ++g)
        EXPECT_EQ(count["pop" + QString::number(g)], 1) << g;
}

TEST(SaveBarPlot, PdfIsOnePageOfThePlotsSize)
{
    QTemporaryDir dir;
    // The upper-case extension checks that the format is recognised whatever the case of the name.
    const QString path = dir.filePath("plot.PDF");
    const BarPlotData data = FourGroups();
    QString error;
    ASSERT_TRUE(SaveBarPlot(path, data, OrderIndividuals(data, {}), QSize(960, 480), BarPlotStyle(), &error))
        << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    // The character after "Page" is part of each pattern so that the page tree's "/Type /Pages" is
    // not counted as a page.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);
    // 960 x 480 pixels at 96 per inch: 720 x 360 points.
    const qsizetype box = pdf.indexOf("/MediaBox [");
    // indexOf gives -1 when there is no match, and the slicing below would then read from the
    // wrong place.
    ASSERT_GE(box, 0);
    // "/MediaBox [" is 11 characters long, so this takes the text between the brackets.
    // simplified() collapses runs of white space, leaving four numbers: left, bottom, right, top.
    const QList<QByteArray> corners = pdf.mid(box + 11, pdf.indexOf(']', box) - box - 11).simplified().split(' ');
    ASSERT_EQ(corners.size(), 4);
    EXPECT_DOUBLE_EQ(corners[2].toDouble(), 720);
    EXPECT_DOUBLE_EQ(corners[3].toDouble(), 360);
}

TEST(SaveBarPlot, PngShowsWhatTheImageRendererDraws)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.png");
    const BarPlotData data = FourGroups();
    ASSERT_TRUE(SaveBarPlot(path, data, OrderIndividuals(data, {}), QSize(800, 300)));
    const QImage png(path);
    // An image that fails to load has size 0 x 0, so this also stops the test before pixels are
    // read.
    ASSERT_EQ(png.size(), QSize(800, 300));
    // Rendered at the same size and with the same defaults, to supply the layout that locates each
    // segment in the saved file. PNG is lossless, so the colours can be compared exactly.
    const plottest::Rendered r = plottest::Render(data, QSize(800, 300));
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < data.N(); ++i) {
            const int d = Dominant(data.panels[p], i);
            EXPECT_EQ(png.pixel(SegmentCentre(r, data.panels[p], i, p, d)), ClusterColor(d));
        }
}

TEST(SaveBarPlot, RefusalsLeaveNoFile)
{
    QTemporaryDir dir;
    const BarPlotData good = FourGroups();
    const BarOrder order = OrderIndividuals(good, {});
    BarPlotData badNames = good;
    // Leaves 19 names for 20 individuals, while the order made from the good data still covers all
    // 20.
    badNames.names.pop_back();
    struct Case {
        QString path;
        const BarPlotData *data;
        QSize size;
        QString message;
    };
    // Named ahead of the table because the expected messages repeat these paths.
    const QString jpg = dir.filePath("plot.jpg"), inMissing = dir.filePath("missing/plot.png");
    const Case cases[] = {
        {jpg, &good, QSize(400, 300), "Cannot tell the format of " + jpg + ": name it .png, .svg or .pdf"},
        {dir.filePath("a.png"), &badNames, QSize(400, 300), "19 names for 20 individuals"},
        {dir.filePath("b.svg"), &good, QSize(0, 300), "Plot size 0 x 300 has no area"},
        {inMissing, &good, QSize(400, 300), "Cannot write " + inMissing},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(SaveBarPlot(c.path, *c.data, order, c.size, BarPlotStyle(), &error));
        // Only the start is compared, so a message may go on with further detail.
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
    }
    // One check after all the cases: no refusal may leave an empty or partial file, nor create the
    // "missing" directory.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
