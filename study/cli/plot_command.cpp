// kelmara-study plot: the bar plot of a folder of runs, drawn without a
// display into a PNG, SVG or PDF file.

#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <set>

#include "bar_plot.h"
#include "commands.h"
#include "study/align.h"
#include "study/bar_plot_study.h"
#include "study/run_set.h"
#include "study/sample_labels.h"

namespace {

// Returns 1 so that a failing step can end the command with return Fail(...). The newline is added
// only where the message lacks one, since some messages are lists that may end in a newline of
// their own.
int Fail(const std::string &message)
{
    std::cerr << "kelmara-study plot: " << message << (message.empty() || message.back() != '\n' ? "\n" : "");
    return 1;
}

// True only when the whole text is a decimal number that fits an int. The first character must be
// a digit because from_chars would take a minus sign; the test of end refuses "3x", and ec an
// overflow. After "3x" value already holds 3, so callers must go by the result alone.
bool ParseWhole(std::string_view text, int &value)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "3", "2-6", "2,4,6", "2-4,6": the Ks, ascending; false on anything else.
bool ParseKList(std::string_view text, std::set<int> &ks)
{
    // Emptied first, but not again on failure: "2,x" returns false and leaves 2 in the set, so the
    // caller must not use ks then.
    ks.clear();
    for (;;) {
        // For "2-4,6" the first item is "2-4", its dash at 1 gives from 2 and to 4, and 2, 3, 4 go
        // in; the rest, "6", has no comma, adds 6 and ends the loop. When find returns npos,
        // substr takes all that is left, which covers the last item and an item without a dash. An
        // empty item, as after the comma in "2,", fails in ParseWhole.
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        int from = 0, to = 0;
        if (!ParseWhole(item.substr(0, dash), from))
            return false;
        to = from;
        if (dash != std::string_view::npos && !ParseWhole(item.substr(dash + 1), to))
            return false;
        // The order of the tests matters: once from is at least 1 and to is not below it, the
        // subtraction cannot overflow. The span limit lets 1-100001 through and refuses 1-100002.
        if (from < 1 || to < from || to - from > 100000)
            return false;
        for (int k = from; k <= to; ++k)
            ks.insert(k);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Qt's offscreen platform greets every program with a note about
// XDG_RUNTIME_DIR, which means nothing when drawing into files.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    std::cerr << message.toStdString() << '\n';
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

int PlotCommand(int argc, char **argv)
{
    CLI::App app{"Draws the aligned memberships of a folder of runs as a bar plot: one panel per K showing the\n"
                 "consensus of the K's major mode, with the clusters aligned across runs and K so that a cluster\n"
                 "keeps its colour; individuals gathered by group and ordered by their main cluster inside a\n"
                 "group. Writes PNG, SVG or PDF after --out's ending; needs no display.",
                 "kelmara-study plot"};
    std::string dir, kList, groupsFile, sort = "file", out;
    // 0 means "not given" for the two columns, sortK and height: their checks below refuse a 0
    // from the user. Width has a real default instead.
    int groupColumn = 0, nameColumn = 0, sortK = 0, width = 1600, height = 0;
    double threshold = study::kDefaultModeThreshold;
    app.add_option("DIR", dir, "folder of runs (a sweep's, a shell project's, or any whose sub-folders hold runs)")
        ->required();
    app.add_option("--k", kList, "the Ks to show, one panel each: 3, 2-6, 2,4,6 (default: every K in DIR)");
    CLI::Option *columnOption =
        app.add_option("--group-column", groupColumn, "groups from this extra column of the data file (from 1)")
            ->check(CLI::PositiveNumber);
    app.add_option("--groups", groupsFile, "groups from a tab-separated sample<TAB>group file")
        ->check(CLI::ExistingFile)
        ->excludes(columnOption);
    app.add_option("--name-column", nameColumn,
                   "names from this extra column of the data file (default: 1 when it has extra columns)")
        ->check(CLI::PositiveNumber);
    app.add_option("--sort", sort, "groups by name, or in the order they first appear in the data file")
        ->check(CLI::IsMember({"name", "file"}))
        ->capture_default_str();
    app.add_option("--sort-k", sortK, "the K whose memberships order individuals inside groups (default: the largest)")
        ->check(CLI::PositiveNumber);
    app.add_option("--threshold", threshold, "similarity at which runs of a K form one mode")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--width", width, "width in pixels")->check(CLI::Range(100, 100000))->capture_default_str();
    app.add_option("--height", height, "height in pixels (default: 150 per panel and 150 for the labels)")
        ->check(CLI::Range(100, 100000));
    app.add_option("--out", out, "the picture: a .png, .svg or .pdf file")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }

    std::set<int> shown;
    // Without --k the set stays empty here and is filled with every completed K once the runs are
    // read.
    if (!kList.empty() && !ParseKList(kList, shown))
        return Fail("--k " + kList + ": expected Ks such as 3, 2-6 or 2,4,6");

    const study::RunSet set = study::ReadRunSet(dir);
    // A problem with the folder as a whole ends the command, while problems of single runs are
    // only listed on stderr and the plot goes on without those runs.
    if (!set.Problem.empty())
        return Fail(set.Problem);
    const std::string problems = study::DescribeRunProblems(set);
    if (!problems.empty())
        std::cerr << "Runs left out of the plot:\n" << problems;
    study::BarPlotStudy study = study::ReadBarPlotStudy(set);
    // Runs that differ in more than K are refused, not skipped, because the names and groups of
    // all panels are read through a single run further down.
    if (!study.Odd.empty())
        return Fail("runs of different data or settings other than K (refused):\n" + study::DescribeOddRuns(study.Odd));
    if (study.Inputs.empty())
        return Fail("no completed runs in " + dir);

    const std::set<int> present = study.CompletedKs();
    if (shown.empty())
        shown = present;
    // Each K asked for must have a completed run; otherwise its panel would be missing from the
    // picture without a word.
    for (int K : shown)
        if (!present.count(K))
            return Fail("no completed run of K = " + std::to_string(K) + " in " + dir);
    if (sortK > 0 && !shown.count(sortK))
        return Fail("--sort-k " + std::to_string(sortK) + " is not among the Ks shown");

    std::string summary, error;
    // The set is ascending, so *shown.rbegin() is the largest K shown; shown must not be empty
    // here.
    if (!study::AlignBarPlotStudy(study, threshold, *shown.rbegin(), &error))
        return Fail(error);
    barplot::BarPlotData data;
    // Panels are added in the order of study.Ks. The sort panel's index is later counted in the
    // ascending set shown, so the two agree only while study.Ks ascends and has an entry for each
    // K shown.
    for (const study::BarPlotK &k : study.Ks) {
        if (!shown.count(k.K))
            continue;
        const study::BarPlotMode &major = k.Modes.front();
        barplot::Panel panel;
        panel.K = major.Consensus.K;
        panel.q = major.Consensus.Values;
        data.panels.push_back(std::move(panel));
        summary += "K=" + std::to_string(k.K) + ": major mode of " + std::to_string(major.Runs) + " of " +
                   std::to_string(k.Runs) + (k.Runs == 1 ? " run" : " runs") + ", best run " + major.BestRun + "\n";
    }

    // Names and groups from the first completed run shown: every run read
    // the same data (odd runs were refused above).
    const study::RunInfo *labelRun = study::LabelRun(set.Runs, shown);
    // A column of 0 or an empty groupsFile is passed on as it is and means that the option was not
    // given.
    study::LabelOptions labelOptions;
    labelOptions.nameColumn = nameColumn;
    labelOptions.groupColumn = groupColumn;
    labelOptions.groupFile = groupsFile;
    study::IndividualLabels labels;
    if (!study::ReadIndividualLabels(labelRun->Folder, labelRun->DataFile, labelRun->Record, labelOptions, labels,
                                     &error))
        return Fail(error);
    // Names and memberships belong together by position, so a differing count would put labels
    // under the wrong bars. The test must run before the names are moved into data.
    if (static_cast<int>(labels.names.size()) != data.N())
        return Fail("the data file names " + std::to_string(labels.names.size()) + " individuals (" +
                    labels.namesFrom + "), the runs have " + std::to_string(data.N()));
    // Individuals missing from the groups file do not stop the plot; they are counted on stderr
    // with the first one named, which helps to spot a misspelt sample.
    if (!labels.unassigned.empty())
        std::cerr << labels.unassigned.size() << (labels.unassigned.size() == 1 ? " individual" : " individuals")
                  << " not in " << groupsFile << ", shown as group unassigned (the first: " << labels.unassigned.front()
                  << ")\n";
    data.names = std::move(labels.names);
    data.groups = std::move(labels.groups);

    barplot::OrderOptions order;
    order.groupOrder = sort == "name" ? barplot::GroupOrder::Name : barplot::GroupOrder::FirstAppearance;
    // sortPanel is a position, not a K: with 2, 3 and 5 shown, --sort-k 5 gives 2. The earlier
    // test that sortK is among the Ks shown keeps find from returning end(). Without the option
    // the field keeps its default.
    if (sortK > 0)
        order.sortPanel = static_cast<int>(std::distance(shown.begin(), shown.find(sortK)));
    const int panels = static_cast<int>(data.panels.size());
    // Three panels give 3 * 150 + 150 = 600 pixels.
    if (height == 0)
        height = 150 * panels + 150;

    // Drawing into files needs no display: the offscreen platform spares a
    // dead or missing X server, unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application is constructed, so that notes Qt writes while starting up
    // pass through it too.
    qInstallMessageHandler(QuietMessages);
    // Qt gets a made-up command line holding just the program's name, so the options of this
    // command never reach it. QGuiApplication keeps references to argc and argv, which must
    // outlive it; declared before it, they are destroyed after it.
    int qtArgc = 1;
    char qtName[] = "kelmara-study";
    char *qtArgv[] = {qtName, nullptr};
    QGuiApplication application(qtArgc, qtArgv);

    QString saveError;
    if (!barplot::SaveBarPlot(QString::fromStdString(out), data, barplot::OrderIndividuals(data, order),
                              QSize(width, height), barplot::BarPlotStyle(), &saveError))
        return Fail(saveError.toStdString());
    // Printed only once the picture is saved, so the list of modes on stdout always comes with a
    // written file.
    std::cout << summary << "Wrote " << out << " (" << width << " x " << height << ", " << data.N()
              << " individuals)\n";
    return 0;
}
