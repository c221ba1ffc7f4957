// The study windows over a project of real engine runs: the Runs window's
// rows, numeric sorting, best-run marks and table file; the Choose K
// window's series, notes, refusal and exports; and both windows in the main
// window, following completed runs and closing with the project.

#include <QDirIterator>
#include <QListWidget>
#include <QMdiArea>
#include <QSortFilterProxyModel>
#include <QSvgRenderer>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dialogs/newrundialog.h"
#include "frame_fixtures.h"
#include "kelmaragui_tester.h"
#include "modal.h"
#include "studies/barplotview.h"
#include "studies/barplotwindow.h"
#include "studies/choosekwindow.h"
#include "studies/runstablemodel.h"
#include "studies/runswindow.h"
#include "study_fixtures.h"
#include "study/plot/cluster_colors.h"
#include "viewers/graphwindow.h"

namespace {

// What the test expects of one run, read from its files without the study
// library.
struct ExpectedRun
{
    // Finds the run again in an exported table, whose rows may be sorted differently.
    QString name;
    int clusters = 0;
    // Kept as the text of the record, so that table cells can be compared character by character
    // with no rounding in between.
    QMap<QString, QString> record;
    // The record's figure as a number, for means, spreads and the choice of the best run.
    double averageLogLikelihood = 0;
};

// A failing QVERIFY in here returns from this function and not from the test, so callers ask
// QTest::currentTestFailed() afterwards. The target has to be a new folder, because QFile::copy()
// does not overwrite.
void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QVERIFY(QDir().mkpath(to));
    while (it.hasNext()) {
        const QString path = it.next();
        // The path below the source is kept: from/a/b.txt becomes to/a/b.txt.
        const QString target = to + '/' + QDir(from).relativeFilePath(path);
        // QFile::copy() makes no folders, so the ones the iterator names are made with mkpath(),
        // which also accepts a folder that exists.
        if (it.fileInfo().isDir())
            QVERIFY(QDir().mkpath(target));
        else
            QVERIFY2(QFile::copy(path, target), qPrintable(target));
    }
}

// The extra columns of the example data: each individual's first row.
QList<QStringList> exampleColumns(const QString &path)
{
    QList<QStringList> columns;
    const QList<QByteArray> lines = readFile(path).split('\n');
    for (int line = 1; line + 1 < lines.size(); line += 2) {
        // Fields may be separated by several spaces, which would otherwise give empty fields and
        // shift the two columns taken below.
        const QStringList fields = QString::fromUtf8(lines.at(line)).split(' ', Qt::SkipEmptyParts);
        columns << fields.mid(0, 2);
    }
    return columns;
}

// Turns one column of exampleColumns() into the type the bar plot data uses, so that both compare
// directly: 0 gives the names, 1 the populations. A row without that column fails the assertion in
// at().
std::vector<std::string> column(const QList<QStringList> &columns, int which)
{
    std::vector<std::string> values;
    for (const QStringList &row : columns)
        values.push_back(row.at(which).toStdString());
    return values;
}

// Reads the Ks from the panels handed to the drawing, in their order, and not from the window's
// selection, so a choice that never reached the plot is noticed.
QList<int> panelClusters(const BarPlotWindow &window)
{
    QList<int> clusters;
    for (const barplot::Panel &panel : window.plotView()->data().panels)
        clusters << panel.K;
    return clusters;
}

// The group names in the order they are drawn, from left to right, with an unnamed group giving an
// empty text.
QStringList groupNames(const barplot::BarOrder &order)
{
    QStringList names;
    for (const barplot::GroupSpan &span : order.groups)
        names << QString::fromStdString(span.name);
    return names;
}

// A relative tolerance with a floor: values near -1234.5 may differ by about 1.2e-6, values below
// 1 in size by 1e-9. A NaN on either side compares false, so it cannot pass for a match.
bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

// The texts of a column in the order the view shows its rows.
QStringList shownColumn(const QTableView *view, int column)
{
    QStringList texts;
    // The view's own model is read because sorting the view reorders that one, while runsModel()
    // is compared in the project's order.
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// Looks for the first point series of that object name. A missing series gives an empty list, just
// as a series without points does, so tests that expect points also check their number.
QList<QPointF> pointsOf(QChart *chart, const QString &objectName)
{
    const QList<QAbstractSeries *> series = chart->series();
    for (QAbstractSeries *s : series)
        if (s->objectName() == objectName)
            if (auto *xy = qobject_cast<QXYSeries *>(s))
                return xy->points();
    return {};
}

// For series that are not plain point lists, such as the area of the spread band. The chart keeps
// ownership, and an unknown name gives null.
QAbstractSeries *seriesNamed(QChart *chart, const QString &objectName)
{
    const QList<QAbstractSeries *> series = chart->series();
    for (QAbstractSeries *s : series)
        if (s->objectName() == objectName)
            return s;
    return nullptr;
}

} // namespace

// The engine runs are costly, so initTestCase() makes one project, the sweep, and the tests share
// it. Tests that change files or add runs work on copyOfSweep() instead, so the order of the tests
// does not matter. init() and cleanup() frame each test with private settings and a stopped main
// window.
class TestStudyWindows : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    // One folder serves the whole class, so each copy and each export in it needs a name of its
    // own.
    QTemporaryDir dir;
    // Set once in initTestCase() and only read afterwards; the Project taken from it is changed in
    // copies.
    StudyProject sweep;
    // Runs parallel to sweep.project.runs: entry i is run i there, and row i of an unsorted Runs
    // window.
    QList<ExpectedRun> expected;

    // The runs at K 1 to 4: two at K = 1 (the same fit: zero spread), three
    // at K = 2 and 3, one at K = 4. Seeds of one to four digits, so that an
    // order of characters differs from the order of numbers.
    static QList<StudyRunSpec> sweepRuns()
    {
        // Places in this list matter to the tests: index 0 becomes study_RUN_000001, indexes 5 to
        // 7 are the runs at K = 3, and index 8 is the single run at K = 4. As characters, 1000
        // would come before 12.
        return {{1, 7}, {1, 12}, {2, 3}, {2, 100}, {2, 25}, {3, 9}, {3, 41}, {3, 1000}, {4, 5}};
    }

    // The values come in the project's order; a K without runs gives an empty list.
    QList<double> averagesAt(int clusters) const
    {
        QList<double> values;
        for (const ExpectedRun &run : expected)
            if (run.clusters == clusters)
                values << run.averageLogLikelihood;
        return values;
    }

    // The run with the highest average log-likelihood at each K.
    QStringList bestRuns() const
    {
        // The comparison is strict, so the first of equal runs stays on top: K = 1, whose two runs
        // have the same fit, gives study_RUN_000001. Entry k - 1 belongs to K = k. Each K from 1
        // to 4 needs a run, or there is no name to add; sweepRuns() provides them.
        QStringList best;
        for (int k = 1; k <= 4; ++k) {
            const ExpectedRun *top = nullptr;
            for (const ExpectedRun &run : expected)
                if (run.clusters == k && (!top || run.averageLogLikelihood > top->averageLogLikelihood))
                    top = &run;
            best << top->name;
        }
        return best;
    }

    // Gives a test its own files to change. The name must not have been used before in this class,
    // and the caller checks currentTestFailed(), since a failed copy does not end the test by
    // itself.
    StudyProject copyOfSweep(const QString &name)
    {
        StudyProject copy = sweep;
        copy.folder = dir.path() + '/' + name;
        copyFolder(sweep.folder, copy.folder);
        copy.projectFile = copy.folder + "/study.kpj";
        // The project is read from the copied file, so it reflects the copy on disk and not the
        // sweep's state in memory.
        readProjectFile(copy.projectFile, copy.project);
        return copy;
    }

    // Opens the new run dialog and asks for runs of one K.
    void requestBatch(const QString &runs, const QString &clusters, const QString &iterations)
    {
        // Set up before tester->run(), because that call opens the dialog and does not come back
        // until it is closed.
        ModalCatcher catcher([&](QWidget *w) {
            auto *dialog = qobject_cast<NewRunDialog *>(w);
            // Another dialog, such as an error message, is closed so that the test goes on and
            // does not wait forever.
            if (!dialog) {
                w->close();
                return;
            }
            dialog->runsEdit->setText(runs);
            dialog->clustersEdit->setText(clusters);
            dialog->iterationsEdit->setText(iterations);
            dialog->accept();
            // accept() can leave the dialog open when it does not take the values. Rejecting it
            // then lets run() return, and the missing run shows in the test's later checks.
            if (dialog->isVisible())
                dialog->reject();
        });
        tester->run();
        QVERIFY(catcher.seen());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Tests close windows between them; without this, closing the last one would ask the
        // application to quit and disturb later event loops.
        QApplication::setQuitOnLastWindowClosed(false);
        makeStudyProject(dir.path() + "/sweep", sweepRuns(), sweep);
        // A check that fails inside makeStudyProject() ends only that function, so the failure is
        // picked up here before its files are read.
        QVERIFY(!QTest::currentTestFailed());
        // Builds the expected values from the record files, apart from the library under test, and
        // confirms that run i really has the K and seed of entry i in sweepRuns(). The tests rely
        // on that order.
        for (int i = 0; i < sweep.project.runs.size(); ++i) {
            ExpectedRun run;
            run.name = sweep.project.runs.at(i).name;
            run.record = readRunRecord(sweep.prefix(i) + "Run.txt");
            run.clusters = run.record.value("K").toInt();
            run.averageLogLikelihood = run.record.value("average_log_likelihood").toDouble();
            QCOMPARE(run.clusters, sweepRuns().at(i).clusters);
            QCOMPARE(run.record.value("seed").toUInt(), sweepRuns().at(i).seed);
            expected << run;
        }
        // The fixture must show the cases it is for: spread at K = 2 and 3,
        // none at K = 1.
        QVERIFY(sdOf(averagesAt(2)) > 0);
        QVERIFY(sdOf(averagesAt(3)) > 0);
        // With no spread at K = 1, a reason such as "the runs agree" would be possible there,
        // which chooseKTellsWhereDeltaKIsNotDefined() needs.
        QCOMPARE(sdOf(averagesAt(1)), 0.0);
    }

    // Settings go below the test folder, away from those of the account that runs the tests.
    void init() { isolateUserSettings(dir.path() + "/settings"); }

    // Also runs after tests that never started the main window, and after a failed check has left
    // a test early.
    void cleanup() { stopWindow(); }

    // ---- Runs window ----

    void runsWindowShowsEveryRunFromItsRecord()
    {
        RunsWindow window;
        window.setProject(sweep.project);
        QCOMPARE(window.windowTitle(), QString("Runs - study"));
        const RunsTableModel *model = window.runsModel();
        QCOMPARE(model->rowCount(), expected.size());
        QCOMPARE(model->columnCount(), int(RunsTableModel::ColumnCount));
        // Nothing has been sorted, so the row number is also the index into the expected runs and
        // into the sweep's file prefixes.
        for (int row = 0; row < model->rowCount(); ++row) {
            const ExpectedRun &run = expected.at(row);
            QCOMPARE(model->text(row, RunsTableModel::RunColumn), run.name);
            QCOMPARE(model->text(row, RunsTableModel::ClustersColumn), QString::number(run.clusters));
            // The sweep gives no iterations of its own, so its runs share this number.
            QCOMPARE(model->text(row, RunsTableModel::IterationsColumn), QString("200"));
            QCOMPARE(model->text(row, RunsTableModel::SeedColumn), run.record.value("seed"));
            QCOMPARE(model->text(row, RunsTableModel::PseudoCountColumn), run.record.value("pseudo_count"));
            // The record's full figure, which AL.txt rounds to six digits.
            QCOMPARE(model->text(row, RunsTableModel::AverageLogLikelihoodColumn),
                     run.record.value("average_log_likelihood"));
            // Shows that both files tell the same figure: six significant digits turn -1234.5678
            // into -1234.57.
            QCOMPARE(QString::number(run.record.value("average_log_likelihood").toDouble(), 'g', 6),
                     firstLineOf(sweep.prefix(row) + "AL.txt"));
            QCOMPARE(model->text(row, RunsTableModel::BicColumn), run.record.value("bic"));
            QCOMPARE(model->text(row, RunsTableModel::TimeColumn), run.record.value("elapsed_s"));
            QCOMPARE(model->text(row, RunsTableModel::DateColumn), run.record.value("started_utc"));
            QCOMPARE(model->text(row, RunsTableModel::NoteColumn), QString());
            // Two empty texts would compare equal above, so the record must really have a BIC.
            QVERIFY(!run.record.value("bic").isEmpty());
        }
    }

    void runsWindowSortsNumbersAsNumbers_data()
    {
        // The column numbers travel as plain int, which is why the enum values are cast in each
        // row.
        QTest::addColumn<int>("column");
        QTest::newRow("K") << int(RunsTableModel::ClustersColumn);
        QTest::newRow("seed") << int(RunsTableModel::SeedColumn);
        QTest::newRow("average log-likelihood") << int(RunsTableModel::AverageLogLikelihoodColumn);
        QTest::newRow("BIC") << int(RunsTableModel::BicColumn);
        QTest::newRow("time") << int(RunsTableModel::TimeColumn);
    }

    void runsWindowSortsNumbersAsNumbers()
    {
        QFETCH(int, column);
        RunsWindow window;
        window.setProject(sweep.project);
        QTableView *view = window.tableView();
        // Both directions are checked against a numeric sort of the very values shown. Equal
        // figures, as for runs of one K, may stand in either order, because values are compared
        // and not rows.
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            view->sortByColumn(column, order);
            QList<double> shown;
            for (const QString &text : shownColumn(view, column))
                shown << text.toDouble();
            // Sorting a copy leaves the order on screen intact for the comparison.
            QList<double> sorted = shown;
            std::stable_sort(sorted.begin(), sorted.end());
            if (order == Qt::DescendingOrder)
                std::reverse(sorted.begin(), sorted.end());
            QCOMPARE(shown, sorted);
        }
    }

    void runsWindowSortsSeedsByValueNotByCharacters()
    {
        RunsWindow window;
        window.setProject(sweep.project);
        window.tableView()->sortByColumn(RunsTableModel::SeedColumn, Qt::AscendingOrder);
        // Sorted as characters, the same seeds would read 100, 1000, 12, 25, 3, 41, 5, 7, 9.
        QCOMPARE(shownColumn(window.tableView(), RunsTableModel::SeedColumn),
                 (QStringList{"3", "5", "7", "9", "12", "25", "41", "100", "1000"}));
        // Run names are text, yet their numbers are padded with zeros, so the order of characters
        // puts run 9 last and, descending, first.
        window.tableView()->sortByColumn(RunsTableModel::RunColumn, Qt::DescendingOrder);
        QCOMPARE(shownColumn(window.tableView(), RunsTableModel::RunColumn).first(), QString("study_RUN_000009"));
    }

    void runsWindowMarksTheBestRunOfEachK()
    {
        RunsWindow window;
        window.setProject(sweep.project);
        const RunsTableModel *model = window.runsModel();
        const QStringList best = bestRuns();
        QCOMPARE(best.size(), 4);
        for (int row = 0; row < model->rowCount(); ++row) {
            // At K = 1 two runs share the highest value, and one mark is expected, on the first of
            // them, as bestRuns() picks it.
            const bool isBest = best.contains(expected.at(row).name);
            QCOMPARE(model->isBest(row), isBest);
            QCOMPARE(model->text(row, RunsTableModel::BestColumn), isBest ? QString("yes") : QString());
            // A row without a font of its own gives a default QFont here, which is not bold.
            const QFont font = model->index(row, RunsTableModel::AverageLogLikelihoodColumn)
                                   .data(Qt::FontRole)
                                   .value<QFont>();
            QCOMPARE(font.bold(), isBest);
        }
    }

    void runsWindowExportsTheRowsAsShown()
    {
        RunsWindow window;
        window.setProject(sweep.project);
        // Sorted before the export, so that a file written in the project's order would fail the
        // check of falling values below.
        window.tableView()->sortByColumn(RunsTableModel::AverageLogLikelihoodColumn, Qt::DescendingOrder);
        const QString file = dir.path() + "/runs.tsv";
        QVERIFY(window.exportTable(file));
        const QStringList lines = QString::fromUtf8(readFile(file)).split('\n');
        // Nine runs give 11 parts.
        QCOMPARE(lines.size(), expected.size() + 2); // header, rows, and the empty text after the last line end
        QCOMPARE(lines.last(), QString());
        QCOMPARE(lines.first(), QString("run\tK\titerations\tseed\tpseudo_count\taverage_log_likelihood\tbic\t"
                                        "elapsed_s\tstarted_utc\tbest\tnote"));
        const QStringList best = bestRuns();
        // Starts above any real value, so the first row passes the comparison.
        double previous = std::numeric_limits<double>::infinity();
        for (int i = 1; i <= expected.size(); ++i) {
            const QStringList fields = lines.at(i).split('\t');
            QCOMPARE(fields.size(), 11);
            // The file follows the sort of the view, so a row is matched to its run by name and
            // not by position.
            auto at = std::find_if(expected.begin(), expected.end(),
                                   [&](const ExpectedRun &run) { return run.name == fields.at(0); });
            QVERIFY(at != expected.end());
            const QMap<QString, QString> &record = at->record;
            // Fields 1 to 9 run from K to the best mark. In the file a run that is not best says
            // "no", while the window leaves that cell empty.
            QCOMPARE(fields.mid(1, 9),
                     (QStringList{QString::number(at->clusters), "200", record.value("seed"), record.value("pseudo_count"),
                                  record.value("average_log_likelihood"), record.value("bic"),
                                  record.value("elapsed_s"), record.value("started_utc"),
                                  best.contains(at->name) ? "yes" : "no"}));
            QCOMPARE(fields.at(10), QString());
            // Falling or equal values show that the rows were written in the order on screen.
            QVERIFY(at->averageLogLikelihood <= previous);
            previous = at->averageLogLikelihood;
        }
    }

    void runsWindowShowsWhatARunWithoutRecordHas()
    {
        StudyProject copy = copyOfSweep("partial");
        QVERIFY(!QTest::currentTestFailed());
        // Run 3 as an engine without run records leaves it; run 6 cut short.
        QVERIFY(QFile::remove(copy.prefix(2) + "Run.txt"));
        // ReadWrite keeps the content, and resize() then cuts the file to its first half: the file
        // exists but ends too early.
        QFile results(copy.prefix(5) + "TR.txt");
        QVERIFY(results.open(QIODevice::ReadWrite));
        QVERIFY(results.resize(results.size() / 2));
        results.close();

        RunsWindow window;
        window.setProject(copy.project);
        const RunsTableModel *model = window.runsModel();
        QCOMPARE(model->rowCount(), expected.size());
        // Row 2 is the run that lost its record. Its K, iterations and average must then come from
        // elsewhere, and the average is expected exactly as the project holds it.
        QCOMPARE(model->text(2, RunsTableModel::ClustersColumn), QString("2"));
        QCOMPARE(model->text(2, RunsTableModel::IterationsColumn), QString("200"));
        QCOMPARE(model->text(2, RunsTableModel::AverageLogLikelihoodColumn), copy.project.runs.at(2).averageLogLikelihood);
        // These four have no value without the record, except the note, which is empty because a
        // missing record is no error.
        for (RunsTableModel::Column column : {RunsTableModel::SeedColumn, RunsTableModel::BicColumn,
                                              RunsTableModel::TimeColumn, RunsTableModel::DateColumn,
                                              RunsTableModel::NoteColumn})
            QCOMPARE(model->text(2, column), QString());

        QVERIFY2(model->text(5, RunsTableModel::NoteColumn).startsWith("unreadable: "),
                 qPrintable(model->text(5, RunsTableModel::NoteColumn)));
        QVERIFY(model->text(5, RunsTableModel::NoteColumn).contains("TR.txt"));
        // Row 5 is the cut run at K = 3. It must not be marked even if its average is the highest
        // there, since its results cannot be read.
        QVERIFY(!model->isBest(5));
        // The runs that count still have their best.
        int marked = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            marked += model->isBest(row) ? 1 : 0;
        // One mark for each K from 1 to 4: K = 3 still has two readable runs to choose from.
        QCOMPARE(marked, 4);
    }

    // ---- Choose K window ----

    void chooseKSeriesHoldTheStatistics()
    {
        ChooseKWindow window;
        window.resize(1200, 800);
        window.setProject(sweep.project);
        QCOMPARE(window.windowTitle(), QString("Choose K - study"));

        QChart *likelihood = window.chart(ChooseKWindow::LikelihoodChart);
        const QList<QPointF> means = pointsOf(likelihood, "meanSeries");
        // The band is an area between two line series, so its edges are read from those and not
        // with pointsOf().
        auto *band = qobject_cast<QAreaSeries *>(seriesNamed(likelihood, "sdBand"));
        QVERIFY(band);
        // Both edges have one point per K in rising order, which lets the loop below use k - 1 as
        // the index.
        const QList<QPointF> upper = band->upperSeries()->points(), lower = band->lowerSeries()->points();
        QCOMPARE(means.size(), 4);
        QCOMPARE(upper.size(), 4);
        QCOMPARE(lower.size(), 4);
        for (int k = 1; k <= 4; ++k) {
            const QList<double> values = averagesAt(k);
            // One run, as at K = 4, has no spread to compute, so both edges of the band are
            // expected on the mean itself.
            const double sd = values.size() > 1 ? sdOf(values) : 0.0;
            QCOMPARE(means.at(k - 1).x(), double(k));
            QVERIFY2(close(means.at(k - 1).y(), meanOf(values)), qPrintable(QString::number(k)));
            QVERIFY(close(upper.at(k - 1).y(), meanOf(values) + sd));
            QVERIFY(close(lower.at(k - 1).y(), meanOf(values) - sd));
        }
        // The single runs keep the project's order, so point i is checked against expected run i.
        QList<QPointF> runs = pointsOf(likelihood, "runSeries");
        QCOMPARE(runs.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(runs.at(i).x(), double(expected.at(i).clusters));
            QVERIFY(close(runs.at(i).y(), expected.at(i).averageLogLikelihood));
        }

        // Delta K by its definition, from the runs' values: defined at K = 2
        // and 3 only (K = 1 and 4 are the ends, K = 4 also has one run).
        const QList<QPointF> deltaK = pointsOf(window.chart(ChooseKWindow::DeltaKChart), "deltaKSeries");
        QCOMPARE(deltaK.size(), 2);
        // Means of -1200 below and -1000 above with runs at -1050 and -1070 give |-1000 + 2100 -
        // 1200| = 100 and |-1000 + 2140 - 1200| = 60. Their mean is 80, and a spread of 10 would
        // make delta K 8.
        for (int i = 0; i < 2; ++i) {
            const int k = 2 + i;
            const double below = meanOf(averagesAt(k - 1)), above = meanOf(averagesAt(k + 1));
            double sum = 0;
            for (double value : averagesAt(k))
                sum += std::abs(above - 2 * value + below);
            // The spread is the divisor, so a K whose runs agree exactly has no delta K;
            // initTestCase() makes sure that K = 2 and 3 are not such cases.
            const double expectedDeltaK = sum / averagesAt(k).size() / sdOf(averagesAt(k));
            QCOMPARE(deltaK.at(i).x(), double(k));
            QVERIFY2(close(deltaK.at(i).y(), expectedDeltaK),
                     qPrintable(QString("%1 vs %2").arg(deltaK.at(i).y()).arg(expectedDeltaK)));
        }
        // A line joins the two neighbouring Ks that have delta K.
        QCOMPARE(pointsOf(window.chart(ChooseKWindow::DeltaKChart), "deltaKLine"), deltaK);

        const QList<QPointF> bic = pointsOf(window.chart(ChooseKWindow::BicChart), "bicSeries");
        QCOMPARE(bic.size(), 4);
        for (int k = 1; k <= 4; ++k) {
            // The chart shows the mean BIC of the runs at a K, not the BIC of the best run.
            QList<double> values;
            for (const ExpectedRun &run : expected)
                if (run.clusters == k)
                    values << run.record.value("bic").toDouble();
            QCOMPARE(bic.at(k - 1).x(), double(k));
            QVERIFY(close(bic.at(k - 1).y(), meanOf(values)));
        }

        // The table under the charts: one row per K.
        QTableWidget *table = window.tableWidget();
        QCOMPARE(table->rowCount(), 4);
        for (int k = 1; k <= 4; ++k) {
            // Columns are addressed by number here: 0 holds K, 1 the number of runs and 6 the best
            // run.
            QCOMPARE(table->item(k - 1, 0)->text(), QString::number(k));
            QCOMPARE(table->item(k - 1, 1)->text(), QString::number(averagesAt(k).size()));
            QCOMPARE(table->item(k - 1, 6)->text(), bestRuns().at(k - 1));
        }
    }

    void chooseKTellsWhereDeltaKIsNotDefined()
    {
        ChooseKWindow window;
        window.setProject(sweep.project);
        const QString note = window.noteText();
        QVERIFY2(note.startsWith("Delta K is not defined at\n"), qPrintable(note));
        // The reasons end at the first blank line, where other notes may follow; mid(1) drops the
        // heading line, leaving one line per K.
        const QStringList lines = note.split(QStringLiteral("\n\n")).first().split('\n').mid(1);
        QCOMPARE(lines.size(), 2);
        // K = 1's runs all agree, but that is no reason where K = 0 is missing.
        QVERIFY2(lines.at(0).startsWith("K = 1: ") && lines.at(0).contains("no completed runs at K = 0") &&
                     !lines.at(0).contains("agree"),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith("K = 4: ") && lines.at(1).contains("no completed runs at K = 5") &&
                     lines.at(1).contains("fewer than two runs at K = 4"),
                 qPrintable(lines.at(1)));
        // The same reasons stand in the table, and nowhere where delta K is.
        QTableWidget *table = window.tableWidget();
        // "K = 1: " is seven characters long, so mid(7) leaves the bare reason. This holds while K
        // has one digit.
        QCOMPARE(table->item(0, 9)->text(), lines.at(0).mid(7));
        QCOMPARE(table->item(3, 9)->text(), lines.at(1).mid(7));
        // Rows 1 and 2 are K = 2 and 3: a figure in column 8 and no reason in column 9, the
        // reverse of the two end rows.
        for (int row : {1, 2}) {
            QVERIFY(!table->item(row, 8)->text().isEmpty());
            QVERIFY(table->item(row, 9)->text().isEmpty());
        }
    }

    void chooseKShowsAgreementAndTheChartsChosen()
    {
        ChooseKWindow window;
        window.resize(1200, 800);
        window.setProject(sweep.project);
        // The charts of old are shown, the others chosen from the list, and
        // each of them is built whether shown or not.
        for (int c = 0; c < ChooseKWindow::ChartCount; ++c)
            QCOMPARE(window.chartShown(ChooseKWindow::Chart(c)), c <= ChooseKWindow::BicChart);
        window.setChartShown(ChooseKWindow::AgreementChart, true);
        window.setChartShown(ChooseKWindow::DeltaKChart, false);
        // isHidden() is asked because the window itself is never shown here: isVisible() would be
        // false for each chart, chosen or not.
        QVERIFY(!window.chartView(ChooseKWindow::AgreementChart)->isHidden());
        QVERIFY(window.chartView(ChooseKWindow::DeltaKChart)->isHidden());
        // The list must follow a choice made by code as well as one made by a click.
        QVERIFY(window.chartList()->item(ChooseKWindow::AgreementChart)->checkState() == Qt::Checked);

        // Agreement per K, as the study library aligns the runs: every K
        // with two runs or more has a similarity over all its runs, in
        // [0, 1]; K = 4's single run has none, and is no mode of similarity 1.
        const QList<QPointF> all = pointsOf(window.chart(ChooseKWindow::AgreementChart), "similarityAllSeries");
        // K = 4 has no point at all, so the three points belong to K = 1, 2 and 3, and index k - 1
        // fits.
        QCOMPARE(all.size(), 3);
        for (int k = 1; k <= 3; ++k) {
            QCOMPARE(all.at(k - 1).x(), double(k));
            // The upper bound leaves room for rounding: runs that agree fully may come out a
            // little above 1.
            QVERIFY(all.at(k - 1).y() >= 0.0 && all.at(k - 1).y() <= 1.0 + 1e-12);
        }
        QTableWidget *table = window.tableWidget();
        // Looks columns up by their heading, so the test does not depend on their places. An
        // unknown heading gives -1.
        const auto column = [&](const QString &name) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (table->horizontalHeaderItem(c)->text() == name)
                    return c;
            return -1;
        };
        const int modes = column("Modes"), inMajor = column("Runs in Major Mode"),
                  majorSimilarity = column("Similarity in Major Mode"), pickedBy = column("Picked By");
        // Checked before use, since item() returns null for column -1 and the lines below would
        // read through it.
        QVERIFY(modes >= 0 && inMajor >= 0 && majorSimilarity >= 0 && pickedBy >= 0);
        QCOMPARE(table->item(3, modes)->text(), QString("1"));
        QCOMPARE(table->item(3, inMajor)->text(), QString("1"));
        // A single run has nothing to be compared with, so the cell stays empty and does not claim
        // a similarity of 1.
        QCOMPARE(table->item(3, majorSimilarity)->text(), QString());
        // Each criterion's pick stands in the table: BIC picks one K.
        int bicPicks = 0;
        // Splitting at the commas compares whole names, so a criterion whose name merely contains
        // "bic" is not counted. The bool adds 1 for a match.
        for (int row = 0; row < table->rowCount(); ++row)
            bicPicks += table->item(row, pickedBy)->text().split(',').contains("bic");
        QCOMPARE(bicPicks, 1);
        // Figures for people: no exponents, no seventeen digits.
        for (int row = 0; row < table->rowCount(); ++row)
            for (int c = 0; c < table->columnCount(); ++c) {
                const QString text = table->item(row, c)->text();
                bool number = false;
                text.toDouble(&number);
                if (number)
                    QVERIFY2(!text.contains('e') && text.size() <= 12, qPrintable(text));
            }
        // Without --cv the runs have no cross-validation error: the chart says so.
        QVERIFY(pointsOf(window.chart(ChooseKWindow::CvErrorChart), "cvErrorSeries").isEmpty());
        // An empty chart must explain itself, so the title names the option the runs lacked.
        QVERIFY(window.chart(ChooseKWindow::CvErrorChart)->title().contains("without --cv"));
        // AIC and ICL beside BIC, one point per K.
        QCOMPARE(pointsOf(window.chart(ChooseKWindow::BicChart), "aicSeries").size(), 4);
        QCOMPARE(pointsOf(window.chart(ChooseKWindow::BicChart), "iclSeries").size(), 4);
    }

    void chooseKWithAGapInKDefinesNoDeltaKBesideIt()
    {
        // Without the runs at K = 3, neither K = 2 nor K = 4 has a neighbour
        // on both sides: nothing to draw, every K explained.
        Project project = sweep.project;
        // Indexes 5, 6 and 7 are the three runs at K = 3. The removal works on a copy of the
        // project, and no files are touched.
        project.runs.remove(5, 3);
        ChooseKWindow window;
        window.setProject(project);
        QVERIFY(pointsOf(window.chart(ChooseKWindow::DeltaKChart), "deltaKSeries").isEmpty());
        QVERIFY(pointsOf(window.chart(ChooseKWindow::DeltaKChart), "deltaKLine").isEmpty());
        // The likelihood chart does not need neighbours, so K = 1, 2 and 4 keep their means.
        QCOMPARE(pointsOf(window.chart(ChooseKWindow::LikelihoodChart), "meanSeries").size(), 3);
        const QStringList lines = window.noteText().split(QStringLiteral("\n\n")).first().split('\n').mid(1);
        // One line each for K = 1, 2 and 4, so index 1 below is K = 2.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(1).startsWith("K = 2: ") && lines.at(1).contains("no completed runs at K = 3"),
                 qPrintable(lines.at(1)));
    }

    void chooseKRefusesRunsOfOtherSettings()
    {
        StudyProject copy = copyOfSweep("mixed");
        QVERIFY(!QTest::currentTestFailed());
        // One more run at K = 2 with other iterations.
        ProjectRun odd = makeRun("study", "example.txt", 10, "2", "100", QString());
        // K = 2, seed 77 and 100 iterations: the sweep has 200, and that difference is what must
        // be refused. The run gets the number 10, after the nine of the sweep.
        runEngine(copy.folder, odd.name, {2, 77, 100});
        QVERIFY(!QTest::currentTestFailed());
        // Read after the engine has run, because the file does not exist before.
        odd.averageLogLikelihood = firstLineOf(copy.folder + '/' + odd.averageLogLikelihoodFile);
        copy.project.runs.append(odd);

        ChooseKWindow window;
        window.setProject(copy.project);
        // The note names the run that differs, its setting, and the value of the others, so the
        // user can find it.
        QVERIFY2(window.noteText().contains("study_RUN_000010: I = 100 (the others: 200)"),
                 qPrintable(window.noteText()));
        // A refusal leaves no drawing or row behind: means over runs with different settings would
        // look valid.
        for (int c = 0; c < ChooseKWindow::ChartCount; ++c)
            QVERIFY(window.chart(ChooseKWindow::Chart(c))->series().isEmpty());
        QCOMPARE(window.tableWidget()->rowCount(), 0);

        // The Runs window still lists every run, and says why they do not compare.
        RunsWindow runs;
        runs.setProject(copy.project);
        // The refusal concerns the comparison, so the run still has its row here.
        QCOMPARE(runs.runsModel()->rowCount(), expected.size() + 1);
        auto *note = runs.findChild<QLabel *>("runsNote");
        QVERIFY(note);
        QVERIFY(note->text().contains("study_RUN_000010"));
    }

    void chooseKExportsChartsAndTable()
    {
        ChooseKWindow window;
        window.resize(1200, 800);
        window.setProject(sweep.project);
        window.show();
        // The exported picture is measured against the chart view, which has its final size once
        // the window is laid out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (int c = 0; c < ChooseKWindow::ChartCount; ++c) {
            const auto which = ChooseKWindow::Chart(c);
            const QString png = dir.path() + QString("/chart%1.png").arg(c);
            const QString svg = dir.path() + QString("/chart%1.svg").arg(c);
            QVERIFY(window.exportChart(which, png));
            QVERIFY(window.exportChart(which, svg));
            const QImage image(png);
            QVERIFY(!image.isNull());
            // The picture is in device pixels: a view of 600 by 400 on a screen with ratio 2 gives
            // 1200 by 800.
            QCOMPARE(image.size(), window.chartView(which)->size() * window.chartView(which)->devicePixelRatio());
            QSvgRenderer renderer(svg);
            // The renderer parses the file, so a broken drawing is noticed and not just a missing
            // one.
            QVERIFY(renderer.isValid());
            // The axis titles are text of the drawing, not pixels.
            QVERIFY(readFile(svg).contains("K</text>"));
        }
        // Another ending is refused with a message, and nothing is written.
        const QString text0 = answerMessageBoxDuring(
            [&] { QVERIFY(!window.exportChart(ChooseKWindow::BicChart, dir.path() + "/chart.gif")); });
        // The message must tell which endings are accepted.
        QVERIFY(text0.contains(".png or .svg"));
        QVERIFY(!QFile::exists(dir.path() + "/chart.gif"));

        const QString tsv = dir.path() + "/summary.tsv";
        QVERIFY(window.exportTable(tsv));
        const QStringList lines = QString::fromUtf8(readFile(tsv)).split('\n');
        // The header, four Ks, and the empty text after the last line end.
        QCOMPARE(lines.size(), 6);
        // The table of kelmara-study summary, with the runs compared.
        const QStringList header = lines.first().split('\t');
        // The file has more columns than are checked one by one; the fixed count catches one that
        // is added or lost.
        QCOMPARE(header.size(), 25);
        QCOMPARE(header.mid(0, 10).join('\t'),
                 QString("K\truns\tfailed\tmean_al\tsd_al\tmean_bic\tbest_run\tbest_al\tdelta_k\tdelta_k_note"));
        QCOMPARE(header.at(15), QString("modes"));
        for (int k = 1; k <= 4; ++k) {
            const QStringList fields = lines.at(k).split('\t');
            QCOMPARE(fields.size(), 25);
            QVERIFY2(!fields.at(15).isEmpty(), qPrintable(lines.at(k)));
            // The modes stand in column 15 of the file but in column 14 of the table, so the two
            // indexes differ; the note has number 9 in both.
            QCOMPARE(fields.at(15), window.tableWidget()->item(k - 1, 14)->text());
            QCOMPARE(fields.at(0), QString::number(k));
            QCOMPARE(fields.at(1), QString::number(averagesAt(k).size()));
            QCOMPARE(fields.at(6), bestRuns().at(k - 1));
            // Both sides are compared as truth values: the field is empty at K = 1 and 4 and
            // filled at K = 2 and 3.
            QCOMPARE(fields.at(8).isEmpty(), k == 1 || k == 4);
            QCOMPARE(fields.at(9), window.tableWidget()->item(k - 1, 9)->text());
        }
    }

    // ---- Bar Plot window ----

    void barPlotChoicesReachTheRenderer()
    {
        BarPlotWindow window;
        window.resize(1100, 700);
        window.setProject(sweep.project);
        QCOMPARE(window.windowTitle(), QString("Bar Plot - study"));
        QCOMPARE(window.availableClusters(), (QList<int>{1, 2, 3, 4}));
        // Every K, the major modes, the population column by default.
        const QList<QStringList> columns = exampleColumns(sweep.folder + "/example.txt");
        QCOMPARE(columns.size(), 150);
        QCOMPARE(panelClusters(window), (QList<int>{1, 2, 3, 4}));
        // A pointer into the view, taken again after the selection changes, because the panels are
        // then different.
        const barplot::BarPlotData *data = &window.plotView()->data();
        QCOMPARE(data->names, column(columns, 0));
        QCOMPARE(data->groups, column(columns, 1));
        for (const barplot::Panel &panel : data->panels) {
            // The shares lie in one flat row, individual after individual: cluster k of individual
            // i is at i * K + k. K = 3 gives 450 values.
            QCOMPARE(panel.q.size(), size_t(150 * panel.K));
            // The major mode has no label of its own; the label appears for other modes further
            // down.
            QVERIFY(panel.label.empty());
        }
        QCOMPARE(groupNames(window.plotView()->order()), (QStringList{"PopA", "PopB", "PopC"}));
        QVERIFY2(window.noteText().contains("K = 3: major mode of ") &&
                     window.noteText().contains(
                         "K = 4: major mode of 1 of 1 run, a single run, no similarity, best run study_RUN_000009") &&
                     window.noteText().contains("K = 4 agreement: 1 run, 1 mode (1); the major mode is a single run") &&
                     !window.noteText().contains("nan"),
                 qPrintable(window.noteText()));

        // Leaves two panels, K = 2 at index 0 and K = 3 at index 1, on which the sorting checks
        // build.
        window.selectClusters({2, 3});
        QCOMPARE(window.selectedClusters(), (QList<int>{2, 3}));
        QCOMPARE(panelClusters(window), (QList<int>{2, 3}));

        // Sorting inside groups follows the chosen K, as the renderer's own
        // ordering does it; unsorted, the bars keep file order.
        data = &window.plotView()->data();
        for (int sortK : {2, 3}) {
            window.setSortClusters(sortK);
            barplot::OrderOptions options;
            // The option counts panels, not clusters: sorting by K = 2 is panel 0 and by K = 3
            // panel 1.
            options.sortPanel = sortK - 2;
            QCOMPARE(window.plotView()->order().individuals, barplot::OrderIndividuals(*data, options).individuals);
        }
        window.setSortWithinGroups(false);
        // The numbers 0 to 149, which is the order of the file.
        std::vector<int> fileOrder(150);
        std::iota(fileOrder.begin(), fileOrder.end(), 0);
        QCOMPARE(window.plotView()->order().individuals, fileOrder);
        // Makes sure that sorting would have changed something; otherwise the check for file order
        // would pass even with the switch ignored.
        QVERIFY(window.plotView()->order().individuals !=
                barplot::OrderIndividuals(*data, barplot::OrderOptions()).individuals);

        // Without groups: one unnamed group; with the names column as groups,
        // one group per individual.
        window.setGroupColumn(0);
        // Choice 0 means no groups, so the columns of the data count from 1 here: 1 is the names,
        // column 0 of exampleColumns().
        QVERIFY(window.plotView()->data().groups.empty());
        window.setGroupColumn(1);
        QCOMPARE(window.plotView()->data().groups, column(columns, 0));
        QCOMPARE(window.plotView()->order().groups.size(), size_t(150));

        // Another mode: only the Ks that have one, labelled as such, and the
        // others named in the note.
        window.selectClusters({});
        // Modes count from 0 in the code and from 1 for the user, so mode 1 is "mode 2" in the
        // note and "M2" in the label.
        window.setMode(1);
        QVERIFY2(window.noteText().contains("K = 1 has no mode 2") && window.noteText().contains("K = 4 has no mode 2"),
                 qPrintable(window.noteText()));
        for (const barplot::Panel &panel : window.plotView()->data().panels)
            QCOMPARE(QString::fromStdString(panel.label), QString("K=%1 M2").arg(panel.K));
        // K = 1's runs agree and K = 4 has one run, so neither can have a second mode and neither
        // may be drawn.
        QVERIFY(!panelClusters(window).contains(1));
        QVERIFY(!panelClusters(window).contains(4));
    }

    void barPlotGroupOrderFollowsTheChoice()
    {
        // PopA renamed PopZ: first in the file, last by name.
        StudyProject copy = copyOfSweep("regrouped");
        QVERIFY(!QTest::currentTestFailed());
        QByteArray text = readFile(copy.folder + "/example.txt");
        // The new name is as long as the old one, and just the order by name changes.
        text.replace("PopA", "PopZ");
        QFile file(copy.folder + "/example.txt");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before the window reads the file, so that the buffered text is on disk.
        file.close();

        BarPlotWindow window;
        window.resize(1000, 600);
        window.setProject(copy.project);
        // Without a choice, the groups follow their first appearance in the file.
        QCOMPARE(groupNames(window.plotView()->order()), (QStringList{"PopZ", "PopB", "PopC"}));
        window.setGroupOrder(barplot::GroupOrder::Name);
        QCOMPARE(groupNames(window.plotView()->order()), (QStringList{"PopB", "PopC", "PopZ"}));
        const barplot::BarOrder &order = window.plotView()->order();
        // The renamed group has 23 individuals, so as the last one it begins at position 127.
        QCOMPARE(order.groups.back().begin, 150 - 23);
        // Positions on screen are mapped back to the file: the group comes first there, so its
        // individuals have the numbers 0 to 22.
        for (int position = order.groups.back().begin; position < 150; ++position)
            QVERIFY(order.individuals.at(size_t(position)) < 23);
    }

    void barPlotShowsAndNamesTheIndividualUnderTheMouse()
    {
        BarPlotWindow window;
        window.resize(1100, 700);
        window.setProject(sweep.project);
        window.selectClusters({3});
        window.show();
        // The layout depends on the size the view really gets, so it is not read before the window
        // is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BarPlotView *view = window.plotView();
        const barplot::BarPlotLayout *layout = view->layout();
        QVERIFY(layout);
        // Bars of whole pixels have no blended edges, so a pixel from the middle has the exact
        // cluster colour.
        QVERIFY(layout->WholePixelBars());
        const barplot::Panel &panel = view->data().panels.front();
        const QImage picture = view->grab().toImage();
        // The picture is in device pixels while the layout is in widget coordinates: at ratio 2
        // the point (100, 50) is read at (200, 100).
        const double ratio = picture.devicePixelRatio();

        // Individuals held mostly by one cluster: the middle of the bar shows
        // that cluster's colour, and the tooltip the individual.
        int checked = 0;
        // Steps of 7 take 22 individuals from across the file, so different groups are met.
        for (int individual = 0; individual < 150; individual += 7) {
            int top = 0;
            // Finds the cluster with the largest share; of equal shares the first one is kept.
            for (int k = 1; k < 3; ++k)
                if (panel.q[size_t(individual * 3 + k)] > panel.q[size_t(individual * 3 + top)])
                    top = k;
            // A share of 0.6 or more covers the middle of the bar wherever it is stacked: it
            // begins at 0.4 at the latest and ends at 0.6 at the earliest. With a smaller one, the
            // middle could belong to another cluster.
            if (panel.q[size_t(individual * 3 + top)] < 0.6)
                continue;
            const QRectF bar = layout->IndividualRect(individual, 0);
            const QPoint middle = bar.center().toPoint();
            QCOMPARE(picture.pixelColor((QPointF(middle) * ratio).toPoint()).rgb(), barplot::ClusterColor(top));

            const QString name = QString::fromStdString(view->data().names.at(size_t(individual)));
            const QString group = QString::fromStdString(view->data().groups.at(size_t(individual)));
            QString shares;
            // Three decimals with single spaces, such as "0.900 0.050 0.050", the form the tooltip
            // uses.
            for (int k = 0; k < 3; ++k)
                shares += (k ? " " : "") + QString::number(panel.q[size_t(individual * 3 + k)], 'f', 3);
            QCOMPARE(view->toolTipAt(middle), QString("%1\nGroup: %2\nK=3: %3").arg(name, group, shares));
            ++checked;
        }
        // The loop may skip individuals, so this makes sure that enough of them were really
        // compared.
        QVERIFY(checked >= 5);
        // The corner lies outside the bars, and there the tooltip is empty.
        QCOMPARE(view->toolTipAt(QPoint(1, 1)), QString());

        // Zoomed in, the bars are wider and the mouse still finds its
        // individual.
        const int fitted = view->width();
        const double fittedBar = layout->IndividualRect(42, 0).width();
        window.setZoom(4);
        // The zoom takes effect through pending events, so these are handled before sizes are
        // read.
        settle();
        QVERIFY2(view->width() >= 4 * fitted - 8, qPrintable(QString::number(view->width())));
        // The layout is asked for again, since the pointer taken before the zoom may not be the
        // current one.
        const QRectF bar = view->layout()->IndividualRect(42, 0);
        QVERIFY(bar.width() >= 4 * fittedBar - 1);
        QVERIFY(view->toolTipAt(bar.center().toPoint()).startsWith(QString::fromStdString(view->data().names[42])));
        window.setZoom(1);
        settle();
        // Back at zoom 1 the view has exactly its first width, so zooming leaves nothing behind.
        QCOMPARE(view->width(), fitted);
    }

    void barPlotExportsPicturesAndQFiles()
    {
        BarPlotWindow window;
        window.resize(1000, 600);
        window.setProject(sweep.project);
        const QString png = dir.path() + "/bars.png", svg = dir.path() + "/bars.svg", pdf = dir.path() + "/bars.pdf";
        // The size is in pixels and stays as asked; the resolution is stored in the file and does
        // not scale the picture.
        QVERIFY(window.exportPicture(png, QSize(1200, 500), 192));
        const QImage image(png);
        QCOMPARE(image.size(), QSize(1200, 500));
        // 192 / 0.0254 is 7559.06 dots per metre, stored as a whole number.
        QCOMPARE(image.dotsPerMeterX(), 7559); // 192 dpi
        QVERIFY(window.exportPicture(svg, QSize(900, 400)));
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        // Finding the group's name in the file shows that labels are written as text.
        QVERIFY(readFile(svg).contains("PopB"));
        QVERIFY(window.exportPicture(pdf, QSize(900, 400)));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        const QString refusal =
            answerMessageBoxDuring([&] { QVERIFY(!window.exportPicture(dir.path() + "/bars.gif", QSize(900, 400))); });
        QVERIFY(refusal.contains(".png, .svg or .pdf"));
        // The refusal comes before a file is created.
        QVERIFY(!QFile::exists(dir.path() + "/bars.gif"));

        // The Q files of every run and mode, as kelmara-study align names
        // them: the runs of a K numbered in the project's order.
        const QString out = dir.path() + "/aligned";
        QVERIFY(window.exportQFiles(out));
        // K3_R3.Q is the third run at K = 3, which is study_RUN_000008: the number after R starts
        // again at 1 for each K.
        const QStringList expectedRuns = {"K1_R1.Q", "K1_R2.Q", "K2_R1.Q", "K2_R2.Q", "K2_R3.Q",
                                          "K3_R1.Q", "K3_R2.Q", "K3_R3.Q", "K4_R1.Q"};
        // Each K has at least its first mode, even K = 4 with a single run. Further modes may
        // exist and are not listed.
        for (const QString &name : expectedRuns + QStringList{"K1_M1.Q", "K2_M1.Q", "K3_M1.Q", "K4_M1.Q", "modes.tsv"})
            QVERIFY2(QFile::exists(out + '/' + name), qPrintable(name));
        // The major mode's consensus is what the window draws.
        const QList<QByteArray> lines = readFile(out + "/K3_M1.Q").trimmed().split('\n');
        QCOMPARE(lines.size(), 150);
        // A single K is chosen, so the front panel is the one to compare with the file.
        window.selectClusters({3});
        const barplot::Panel &panel = window.plotView()->data().panels.front();
        // The first, a middle and the last individual, so that a shift of the rows would show.
        for (int individual : {0, 75, 149}) {
            const QList<QByteArray> fields = lines.at(individual).simplified().split(' ');
            QCOMPARE(fields.size(), 3);
            // The file holds rounded decimals while the panel holds full ones, hence the tolerance
            // of 1e-5.
            for (int k = 0; k < 3; ++k)
                QVERIFY(std::abs(fields.at(k).toDouble() - panel.q[size_t(individual * 3 + k)]) < 1e-5);
        }
    }

    // ---- In the main window ----

    void mainWindowOpensEachStudyWindowOnce()
    {
        startWindow(QSize(1200, 900));
        // Without a project there is nothing to show, so the action has to be off.
        QVERIFY(!tester->action("runs")->isEnabled());
        QVERIFY(tester->loadProject(sweep.projectFile));
        // Brings the actions up to date with the loaded project before their state is read;
        // trigger() does nothing on a disabled action.
        tester->updateMenus();
        QVERIFY(tester->action("runs")->isEnabled());
        QVERIFY(tester->action("chooseK")->isEnabled());

        tester->action("runs")->trigger();
        tester->action("chooseK")->trigger();
        QCOMPARE(viewers<RunsWindow>(tester->workspace()).size(), 1);
        QCOMPARE(viewers<ChooseKWindow>(tester->workspace()).size(), 1);
        // Asked for again, the open window comes to the front.
        tester->action("runs")->trigger();
        QCOMPARE(viewers<RunsWindow>(tester->workspace()).size(), 1);
        // The subwindow is a frame around the study window, so its inner widget is compared.
        QCOMPARE(tester->workspace()->activeSubWindow()->widget(), viewers<RunsWindow>(tester->workspace()).first());
        QCOMPARE(viewers<RunsWindow>(tester->workspace()).first()->runsModel()->rowCount(), expected.size());

        // The Window menu names them by their titles.
        tester->updateWindowMenu();
        QStringList entries;
        // The & is part of the action's text and makes the digit a keyboard shortcut, so the
        // expected entries contain it.
        for (QAction *action : tester->windowMenu()->actions())
            entries << action->text();
        QVERIFY2(entries.contains("&2 Runs - study") && entries.contains("&3 Choose K - study"),
                 qPrintable(entries.join(" | ")));
    }

    void doubleClickOpensTheAssignmentChartOnce()
    {
        startWindow(QSize(1200, 900));
        QVERIFY(tester->loadProject(sweep.projectFile));
        tester->updateMenus();
        tester->action("runs")->trigger();
        RunsWindow *runs = viewers<RunsWindow>(tester->workspace()).first();
        QTableView *view = runs->tableView();
        // Descending by name brings study_RUN_000009 to the top, so row 0 on screen is index 8 of
        // the project.
        view->sortByColumn(RunsTableModel::RunColumn, Qt::DescendingOrder);
        // Gives the view time to lay out its rows, from which visualRect() takes the place to
        // click.
        QTest::qWait(50);
        // The index comes from the view's own model; visualRect() takes no index of another model.
        const QModelIndex index = view->model()->index(0, RunsTableModel::AverageLogLikelihoodColumn);
        // The full path with links resolved, as the temporary folder may be reached through one. A
        // missing file would give an empty text.
        const QString chart = QFileInfo(sweep.prefix(8) + "AP.png").canonicalFilePath();
        for (int twice = 0; twice < 2; ++twice) {
            // A double-click begins with a click, which makes the row current.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            const QList<GraphWindow *> graphs = viewers<GraphWindow>(tester->workspace());
            // On the second pass the open chart must be reused, so the count stays at one.
            QCOMPARE(graphs.size(), 1);
            QCOMPARE(graphs.first()->currentFile(), chart);
            QCOMPARE(tester->workspace()->activeSubWindow()->widget(), graphs.first());
            if (twice == 0) // back to the table for the second double-click
                tester->workspace()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(runs->parentWidget()));
        }
    }

    void barPlotOpensFromChooseKRunsAndTheTree()
    {
        startWindow(QSize(1200, 900));
        QVERIFY(tester->loadProject(sweep.projectFile));
        tester->updateMenus();
        tester->action("chooseK")->trigger();
        ChooseKWindow *chooseK = viewers<ChooseKWindow>(tester->workspace()).first();
        // The action is found by its object name, which has to stay the same in both study
        // windows.
        chooseK->findChild<QAction *>("barPlotAct")->trigger();
        QList<BarPlotWindow *> plots = viewers<BarPlotWindow>(tester->workspace());
        QCOMPARE(plots.size(), 1);
        QCOMPARE(panelClusters(*plots.first()), (QList<int>{1, 2, 3, 4}));

        // From the Runs window: the selected run's K, in the same window.
        tester->action("runs")->trigger();
        RunsWindow *runs = viewers<RunsWindow>(tester->workspace()).first();
        // Row 6 is index 6 of the project, since the table has not been sorted.
        runs->tableView()->selectRow(6); // study_RUN_000007, K = 3
        runs->findChild<QAction *>("barPlotAct")->trigger();
        plots = viewers<BarPlotWindow>(tester->workspace());
        // The window opened from Choose K is reused, and its Ks are replaced by that of the
        // selected run.
        QCOMPARE(plots.size(), 1);
        QCOMPARE(panelClusters(*plots.first()), QList<int>{3});
        QCOMPARE(tester->workspace()->activeSubWindow()->widget(), plots.first());

        // From a line under a run's entry in the project tree.
        QTreeWidget *tree = tester->projectTree();
        QVERIFY(tree);
        // Runs sit below other entries of the tree, so the search has to go through its levels.
        const QList<QTreeWidgetItem *> found = tree->findItems("study_RUN_000009", Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        // A line below the run is used, to show that the menu finds the run from its children as
        // well.
        QTreeWidgetItem *line = found.first()->child(0);
        // An item in a closed branch has no place on screen, and visualItemRect() needs one.
        tree->expandItem(found.first());
        tree->scrollToItem(line);
        QString offered;
        // The menu keeps the emit below from returning, so the click on it is queued first and
        // runs inside the menu's own event loop.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Without a menu the text stays empty, and the comparison after the emit fails.
            if (!menu)
                return;
            offered = menu->actions().first()->text();
            // trigger() does not close the menu, so close() follows to let the emit return.
            menu->actions().first()->trigger();
            menu->close();
        });
        // Sent directly in place of a right click, with the position inside the viewport that the
        // tree expects.
        emit tree->customContextMenuRequested(tree->visualItemRect(line).center());
        QCOMPARE(offered, QString("&Bar Plot of K = 4..."));
        plots = viewers<BarPlotWindow>(tester->workspace());
        QCOMPARE(plots.size(), 1);
        QCOMPARE(panelClusters(*plots.first()), QList<int>{4});

        // A QPointer becomes null when its window is deleted, which a plain pointer could not
        // tell.
        QPointer<BarPlotWindow> plot = plots.first();
        tester->closeProject();
        // Windows may be deleted later through the event loop, so pending events are handled
        // before the check.
        settle();
        QVERIFY(plot.isNull());
    }

    void studyWindowsFollowCompletedRunsAndCloseWithTheProject()
    {
        // A run is added to this project, which would change the shared sweep for other tests.
        StudyProject copy = copyOfSweep("growing");
        QVERIFY(!QTest::currentTestFailed());
        startWindow(QSize(1200, 900));
        QVERIFY(tester->loadProject(copy.projectFile));
        tester->updateMenus();
        tester->action("runs")->trigger();
        tester->action("chooseK")->trigger();
        // The pointers are taken once and used after the run, so the checks also show that the
        // same windows were updated and not replaced.
        QPointer<RunsWindow> runs = viewers<RunsWindow>(tester->workspace()).first();
        QPointer<ChooseKWindow> chooseK = viewers<ChooseKWindow>(tester->workspace()).first();
        chooseK->findChild<QAction *>("barPlotAct")->trigger();
        QPointer<BarPlotWindow> plot = viewers<BarPlotWindow>(tester->workspace()).first();
        // A choice other than the default, so that it can be seen to survive the update.
        plot->selectClusters({2, 3});

        // A run at K = 5: a new row, and K = 4 gains its neighbour.
        requestBatch("1", "5", "200");
        // A real engine run takes place here, so the wait goes up to two minutes but ends as soon
        // as the window is no longer busy.
        QTRY_VERIFY_WITH_TIMEOUT(!tester->busy(), 120000);
        QCOMPARE(tester->project().runs.size(), expected.size() + 1);
        // The test never calls setProject() on these windows: the main window has to pass the new
        // run on.
        QCOMPARE(runs->runsModel()->rowCount(), expected.size() + 1);
        // The new run is added at the end, so its row is the old number of runs.
        QCOMPARE(runs->runsModel()->text(expected.size(), RunsTableModel::RunColumn), QString("study_RUN_000010"));
        QCOMPARE(runs->runsModel()->text(expected.size(), RunsTableModel::ClustersColumn), QString("5"));
        // One entry per K, so the single run at K = 5 adds exactly one.
        QCOMPARE(chooseK->summary().size(), size_t(5));
        QCOMPARE(pointsOf(chooseK->chart(ChooseKWindow::LikelihoodChart), "meanSeries").size(), 5);
        QVERIFY(chooseK->noteText().contains("K = 5: "));
        // The bar plot offers the new K and keeps the Ks chosen.
        QCOMPARE(plot->availableClusters(), (QList<int>{1, 2, 3, 4, 5}));
        // The new K is offered but not drawn, since the user had chosen 2 and 3.
        QCOMPARE(panelClusters(*plot), (QList<int>{2, 3}));

        tester->closeProject();
        settle();
        QVERIFY(runs.isNull());
        QVERIFY(chooseK.isNull());
        QVERIFY(plot.isNull());
        // With the project closed, the action is off again as at the start.
        QVERIFY(!tester->action("runs")->isEnabled());
    }
};

// Makes the application object that widgets need and runs the slots. The .moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestStudyWindows)
#include "test_studywindows.moc"
