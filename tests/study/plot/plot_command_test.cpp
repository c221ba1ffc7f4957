// kelmara-study plot as a whole process, after a sweep of the real engine
// and kelmara-study align, on a simulated data set of three groups.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cluster_colors.h"
#include "plot_fixtures.h"
#include "study/q_format.h"
#include "study_test_support.h"

namespace {

using namespace barplot;
using namespace study_test;
namespace fs = std::filesystem;

const std::string kStudy = KELMARA_STUDY;
const std::string kEngine = KELMARA_ENGINE;
const char *const kGroupNames[] = {"North", "South", "East"};

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The simulated set laid out again with a header row and two extra columns,
// name and group, the individuals in a shuffled order: the plot has to
// gather each group and cannot lean on the simulation's blocks.
struct LabelledData {
    std::string path;
    std::vector<std::string> names;   // in file order
    std::vector<std::string> groups;  // in file order
};

LabelledData MakeLabelledData(const std::string &dir)
{
    const std::vector<std::string> truth = Lines(ReadWholeFile(dir + "/sim.txtGroundTruth.txt"));
    const auto sizesAt = std::find(truth.begin(), truth.end(), "Number of Individuals in each Clusters:");
    EXPECT_NE(sizesAt, truth.end());
    std::vector<int> groupOf;
    for (int k = 0; k < 3; ++k)
        groupOf.insert(groupOf.end(), std::stoi(sizesAt[1 + k]), k);
    EXPECT_EQ(groupOf.size(), 150u);

    const std::vector<std::string> rows = Lines(ReadWholeFile(dir + "/sim.txt"));
    EXPECT_EQ(rows.size(), 300u);
    LabelledData data;
    data.path = dir + "/labelled.txt";
    std::ofstream out(data.path);
    out << "name\tgroup\theader row with locus names\n";
    for (int j = 0; j < 150; ++j) {
        const int i = (j * 7) % 150;  // 7 and 150 are coprime: a permutation
        const std::string name = "ind" + std::to_string(i + 1);
        data.names.push_back(name);
        data.groups.push_back(kGroupNames[groupOf[i]]);
        for (int a = 0; a < 2; ++a)
            out << name << '\t' << data.groups.back() << '\t' << rows[2 * i + a] << '\n';
    }
    return data;
}

std::map<QString, int> SvgTextCounts(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::map<QString, int> counts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("text"))
            ++counts[xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed()];
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return counts;
}

class PlotCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const std::string d = dir_->Path();
        const ProcessResult sim =
            RunProcess({"/usr/bin/env", "TZ=UTC", "faketime", "-f", "2024-03-01 11:00:00", kEngine, "-Do", "-Fsim.txt",
                        "-N150", "-A2", "-L200", "-K3", "-I1", "-o" + d});
        ASSERT_EQ(sim.exitCode, 0) << sim.err;
        data_ = new LabelledData(MakeLabelledData(d));
        const ProcessResult sweep =
            RunProcess({kStudy, "run", data_->path, "-N150", "-A2", "-L200", "-r1", "-c2", "-K2-4", "--runs", "3",
                        "--parallel", "2", "-I300", "--seed", "11", "--out", d + "/sweep"});
        ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
        const ProcessResult align = RunProcess({kStudy, "align", d + "/sweep"});
        ASSERT_EQ(align.exitCode, 0) << align.err;
    }
    static void TearDownTestSuite()
    {
        delete data_;
        delete dir_;
    }

    static std::string Sweep() { return dir_->Path() + "/sweep"; }

    // What the plot should show: the major modes' consensus as align wrote
    // them, with the names and groups of the labelled file.
    static BarPlotData Expected(bool groups)
    {
        BarPlotData data;
        for (int K = 2; K <= 4; ++K) {
            study::MembershipMatrix q;
            std::string error;
            EXPECT_TRUE(study::ReadQFile(Sweep() + "/aligned/K" + std::to_string(K) + "_M1.Q", q, &error)) << error;
            data.panels.push_back({q.K, q.Values, ""});
        }
        data.names = data_->names;
        if (groups)
            data.groups = data_->groups;
        return data;
    }

    static TempDir *dir_;
    static LabelledData *data_;
};

TempDir *PlotCommand::dir_ = nullptr;
LabelledData *PlotCommand::data_ = nullptr;

TEST_F(PlotCommand, PngShowsTheAlignedMajorModesGroupedBySimulatedGroup)
{
    const std::string png = dir_->File("figure.png");
    const ProcessResult plot =
        RunProcess({"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kStudy, "plot",
                    Sweep(), "--k", "2-4", "--group-column", "2", "--out", png});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    EXPECT_NE(plot.out.find("Wrote " + png + " (1600 x 600, 150 individuals)"), std::string::npos) << plot.out;
    // Kept for people to look at.
    fs::copy_file(png, std::string(KELMARA_PLOT_OUTPUT_DIR) + "/barplot-e2e.png", fs::copy_options::overwrite_existing);

    const QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.size(), QSize(1600, 600));
    // The same picture as the library draws from align's files.
    const BarPlotData expected = Expected(true);
    const plottest::Rendered r = plottest::Render(expected, QSize(1600, 600));
    ASSERT_EQ(image.convertToFormat(QImage::Format_RGB32), r.image);

    // Groups in the order they first appear in the file: individual 1 is
    // first, in its group.
    ASSERT_EQ(r.order.groups.size(), 3u);
    EXPECT_EQ(r.order.groups[0].name, data_->groups[0]);

    // The three simulated groups come out as three clusters at K = 3: nearly
    // every member of a group (the engine's fit may leave one or two behind)
    // has its group's main cluster, drawn in that cluster's colour, and the
    // groups' main clusters differ.
    std::map<std::string, std::map<int, int>> clustersOfGroup;
    for (int i = 0; i < expected.N(); ++i) {
        const int d = plottest::Dominant(expected.panels[1], i);
        ++clustersOfGroup[expected.groups[i]][d];
        EXPECT_EQ(image.pixel(plottest::SegmentCentre(r, expected.panels[1], i, 1, d)), ClusterColor(d))
            << expected.names[i];
    }
    ASSERT_EQ(clustersOfGroup.size(), 3u);
    std::map<std::string, int> mainCluster;
    std::set<int> clusters;
    for (const auto &[group, counts] : clustersOfGroup) {
        int members = 0;
        auto best = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            members += it->second;
            if (it->second > best->second)
                best = it;
        }
        EXPECT_GE(best->second, 0.9 * members) << group;
        mainCluster[group] = best->first;
        clusters.insert(best->first);
    }
    EXPECT_EQ(clusters.size(), 3u);
    // From K = 2 to 3 a cluster keeps its colour: at K = 2 two groups share a
    // cluster, and the K = 3 cluster that splits off takes the new colour, so
    // at least two groups keep their K = 2 cluster.
    int kept = 0;
    for (const auto &[group, cluster] : mainCluster) {
        std::map<int, int> atK2;
        for (int i = 0; i < expected.N(); ++i)
            if (expected.groups[i] == group)
                ++atK2[plottest::Dominant(expected.panels[0], i)];
        const auto k2 = std::max_element(atK2.begin(), atK2.end(),
                                         [](const auto &a, const auto &b) { return a.second < b.second; });
        kept += k2->first == cluster;
    }
    EXPECT_GE(kept, 2);
}

TEST_F(PlotCommand, SvgFromAGroupsFileSortedByName)
{
    const std::string groups = dir_->File("groups.tsv");
    std::ofstream(groups) << "sample\tgroup\n";
    for (size_t i = 0; i < data_->names.size(); ++i)
        std::ofstream(groups, std::ios::app) << data_->names[i] << '\t' << data_->groups[i] << '\n';
    const std::string svg = dir_->File("figure.svg");
    const ProcessResult plot = RunProcess(
        {kStudy, "plot", Sweep(), "--k", "2,4", "--groups", groups, "--sort", "name", "--width", "1200", "--out", svg});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    fs::copy_file(svg, std::string(KELMARA_PLOT_OUTPUT_DIR) + "/barplot-e2e.svg", fs::copy_options::overwrite_existing);
    const std::map<QString, int> texts = SvgTextCounts(QString::fromStdString(svg));
    for (const char *g : kGroupNames)
        EXPECT_EQ(texts.count(g) ? texts.at(g) : 0, 1) << g;
    EXPECT_EQ(texts.count("K=2"), 1u);
    EXPECT_EQ(texts.count("K=3"), 0u);
    EXPECT_EQ(texts.count("K=4"), 1u);
    // By name, East comes first.
    const std::string content = ReadWholeFile(svg);
    EXPECT_LT(content.find(">East<"), content.find(">North<"));
    EXPECT_LT(content.find(">North<"), content.find(">South<"));
}

TEST_F(PlotCommand, PdfOfOneK)
{
    const std::string pdf = dir_->File("figure.pdf");
    const ProcessResult plot = RunProcess({kStudy, "plot", Sweep(), "--k", "3", "--out", pdf});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    const std::string content = ReadWholeFile(pdf);
    EXPECT_EQ(content.rfind("%PDF-", 0), 0u);
    EXPECT_NE(content.find("%%EOF"), std::string::npos);
}

TEST_F(PlotCommand, Refusals)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string out = dir_->File("refused.png");
    const std::vector<Case> cases = {
        {{"--k", "7"}, "kelmara-study plot: no completed run of K = 7 in " + Sweep() + "\n"},
        {{"--k", "2-x"}, "kelmara-study plot: --k 2-x: expected Ks such as 3, 2-6 or 2,4,6\n"},
        {{"--k", "3", "--sort-k", "4"}, "kelmara-study plot: --sort-k 4 is not among the Ks shown\n"},
        {{"--group-column", "3"}, "kelmara-study plot: " + data_->path +
                                      " has 2 extra columns before the genotypes: there is no column 3\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {kStudy, "plot", Sweep(), "--out", out};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult plot = RunProcess(argv);
        EXPECT_EQ(plot.exitCode, 1) << c.args[0];
        EXPECT_EQ(plot.err, c.message);
        EXPECT_FALSE(fs::exists(out));
    }
    const std::string jpg = dir_->File("figure.jpg");
    const ProcessResult badFormat = RunProcess({kStudy, "plot", Sweep(), "--out", jpg});
    EXPECT_EQ(badFormat.exitCode, 1);
    EXPECT_EQ(badFormat.err, "kelmara-study plot: Cannot tell the format of " + jpg + ": name it .png, .svg or .pdf\n");
    EXPECT_FALSE(fs::exists(jpg));

    const ProcessResult help = RunProcess({kStudy, "plot", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--group-column"), std::string::npos);
}

// A VCF's samples keep their names: the engine keeps them in Samples.txt
// and the plot writes them under the bars.
TEST(PlotCommandVcf, SampleNamesFromTheEnginesSampleList)
{
    TempDir dir;
    const int samples = 45, loci = 300;
    const char *const groups[] = {"Ayr", "Brora", "Crail"};
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<double>> frequency(3, std::vector<double>(loci));
    for (auto &g : frequency)
        for (double &f : g)
            f = unit(random);
    std::ofstream vcf(dir.File("panel.vcf"));
    std::ofstream groupFile(dir.File("groups.tsv"));
    vcf << "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    std::vector<std::string> names;
    for (int i = 0; i < samples; ++i) {
        names.push_back("HG" + std::to_string(100 + i));
        vcf << '\t' << names.back();
        groupFile << names.back() << '\t' << groups[i % 3] << '\n';
    }
    vcf << '\n';
    for (int l = 0; l < loci; ++l) {
        vcf << "1\t" << l + 1 << "\t.\tA\tG\t.\tPASS\t.\tGT";
        for (int i = 0; i < samples; ++i) {
            const double f = frequency[i % 3][l];
            vcf << '\t' << (unit(random) < f) << '/' << (unit(random) < f);
        }
        vcf << '\n';
    }
    vcf.close();
    groupFile.close();

    // The engine takes N, A and L from a VCF; kelmara-study run still asks.
    const ProcessResult sweep = RunProcess({kStudy, "run", dir.File("panel.vcf"), "-N45", "-A2", "-L300", "-K2-3",
                                            "--runs", "2", "--parallel", "2", "-I200", "--seed", "3", "--out",
                                            dir.File("sweep")});
    ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
    ASSERT_TRUE(fs::exists(dir.File("sweep/K2_R1/panel.vcfSamples.txt")));
    const std::string svg = dir.File("figure.svg");
    const ProcessResult plot =
        RunProcess({kStudy, "plot", dir.File("sweep"), "--groups", dir.File("groups.tsv"), "--out", svg});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    const std::map<QString, int> texts = SvgTextCounts(QString::fromStdString(svg));
    for (const std::string &name : names)
        EXPECT_EQ(texts.count(QString::fromStdString(name)) ? texts.at(QString::fromStdString(name)) : 0, 1) << name;
    for (const char *g : groups)
        EXPECT_EQ(texts.count(g) ? texts.at(g) : 0, 1) << g;
}

}  // namespace
