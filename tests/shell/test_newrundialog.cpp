/*
 * Tests the new run dialog from outside, by setting its fields, pressing its buttons and reading
 * back the texts of the message boxes that appear. Two table-driven tests feed rows of field texts
 * to OK: a row with an empty expected message must be accepted, and another must show that one
 * message, keep what was typed and leave the dialog unaccepted. The remaining tests cover the
 * start state, the part that opens and closes, the request built from the fields, the title of a
 * warning, and Cancel. Every test makes its own dialog, so none depends on the order in which they
 * run.
 */
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "answers.h"
#include "dialogs/newrundialog.h"
#include "modal.h"
#include "widget_texts.h"

namespace {
// The messages are compared whole with the text of the box, so a change of wording in the dialog
// has to be made here too.
const QString RunsInvalid = "Invalid Number of Runs";
const QString ClustersInvalid = "Please input an integer from 1 to 32 for number of clusters.";
const QString IterationsInvalid = "Invalid Number of Iterations";
const QString RangeReversed = "The clusters of a range run from the smaller number to the larger.";
const QString ParallelInvalid = "Please input an integer from 1 to 256 for number of parallel runs.";
const QString SeedInvalid = "Please input an integer from 1 to 2147483647 for the seed,\n"
                            "or leave it empty for a seed drawn for each run.";
const QString PseudoCountInvalid = "Please input a decimal number of at least 0 for the pseudo-count.";
const QString ThreadsInvalid = "Please input an integer from 0 to 2147483647 for number of threads.";
} // namespace

// Drives the new run dialog: its three checks in order and their bounds.
class TestNewRunDialog : public QObject
{
    Q_OBJECT

private slots:
    void startsEmptyWithItsLabels()
    {
        NewRunDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QString("New Run(s)"));
        QVERIFY(dialog.runsEdit->text().isEmpty());
        QVERIFY(dialog.clustersEdit->text().isEmpty());
        QVERIFY(dialog.iterationsEdit->text().isEmpty());
        const QStringList labels = labelTexts(dialog);
        // The labels are compared by position, so their order counts as well as their words. The
        // second comparison takes all that follow the third, so an added label fails there.
        QCOMPARE(labels.mid(0, 3), (QStringList{"Number of Runs:", "Number of Clusters:", "Number of Iterations:"}));
        QCOMPARE(labels.mid(3), (QStringList{"to", "Parallel Runs:", "Seed:", "Pseudo-Count:", "Number of Threads:"}));
    }

    // The new fields: a K range, the runs at a time, and the engine's options
    // in a part that is closed until asked for.
    void newFieldsStartWithTheEngineDefaults()
    {
        NewRunDialog dialog(nullptr);
        // isVisible() is true only for a widget whose window is shown. Without this call the check
        // that the seed field is hidden would pass for the wrong reason, and the later checks that
        // it is visible would fail.
        dialog.show();
        QVERIFY(dialog.clustersToEdit->text().isEmpty());
        // Runs of a batch follow one another unless the user asks for more;
        // the tooltip says what this computer could take.
        QCOMPARE(dialog.parallelEdit->text(), QString("1"));
        // The core count is asked for at run time, so the test holds on any machine. " core"
        // without an ending matches both "1 core" and "8 cores".
        QVERIFY2(dialog.parallelEdit->toolTip().contains(QString::number(NewRunDialog::usableCores()) + " core"),
                 qPrintable(dialog.parallelEdit->toolTip()));
        QVERIFY(dialog.seedEdit->text().isEmpty());
        QCOMPARE(dialog.pseudoCountEdit->text(), QString("0"));
        QVERIFY(dialog.threadsEdit->text().isEmpty());

        QVERIFY(!dialog.isAdvancedShown());
        QVERIFY(!dialog.seedEdit->isVisible());
        // Found by its object name, which therefore has to stay "advancedButton" in the dialog.
        auto *advanced = dialog.findChild<QToolButton *>("advancedButton");
        QVERIFY(advanced);
        QCOMPARE(advanced->text(), QString("Advanced"));
        advanced->click();
        QVERIFY(dialog.isAdvancedShown());
        QVERIFY(dialog.seedEdit->isVisible() && dialog.pseudoCountEdit->isVisible() && dialog.threadsEdit->isVisible());
        advanced->click();
        QVERIFY(!dialog.seedEdit->isVisible());
    }

    void requestCarriesEveryFieldAndOneRequestPerK()
    {
        NewRunDialog dialog(nullptr);
        // The eight texts stand in the order in which they are read back below: runs, first K,
        // last K, iterations, parallel runs, seed, pseudo-count, threads.
        const BatchRequest given{"3", "2", "4", "150", "2", "17", "0.01", "4"};
        dialog.setRequest(given);
        const BatchRequest read = dialog.request();
        QCOMPARE(QStringList({read.numberOfRuns, read.clusters, read.clustersTo, read.iterations, read.parallelRuns,
                              read.seed, read.pseudoCount, read.threads}),
                 QStringList({"3", "2", "4", "150", "2", "17", "0.01", "4"}));
        // Three runs for each K from 2 to 4 make 3 * 3 = 9.
        QCOMPARE(read.runCount(), 9);
        const QList<RunRequest> requests = read.requests();
        QCOMPARE(requests.size(), 3);
        for (int n = 0; n < 3; ++n) {
            // The requests come in rising K: 2, 3, 4. The other fields are the same in each.
            QCOMPARE(requests.at(n).clusters, QString::number(2 + n));
            QCOMPARE(requests.at(n).numberOfRuns, QString("3"));
            QCOMPARE(requests.at(n).iterations, QString("150"));
            QCOMPARE(requests.at(n).pseudoCount, QString("0.01"));
            QCOMPARE(requests.at(n).threads, QString("4"));
        }

        // Without "to" the one K stays as typed.
        dialog.clustersToEdit->clear();
        // The leading zero shows that a single K is passed on as text and not rewritten through a
        // number, which would give "5".
        dialog.clustersEdit->setText("05");
        QCOMPARE(dialog.request().requests().size(), 1);
        QCOMPARE(dialog.request().requests().at(0).clusters, QString("05"));
        QCOMPARE(dialog.request().runCount(), 3);
    }

    // Checks of the new fields come after the three of the original dialog.
    void okChecksTheNewFields_data()
    {
        QTest::addColumn<QStringList>("fields"); // runs, from, to, iterations, parallel, seed, pseudo, threads
        QTest::addColumn<QString>("message");

        // Starts from a row that passes and replaces only the fields named by index, so a refusal
        // can be traced to the change. For example {{2, "33"}} leaves clusters from 2 to 33 and
        // everything else valid.
        const auto row = [](std::initializer_list<std::pair<int, QString>> changes) {
            QStringList fields{"2", "2", "", "200", "1", "", "0", ""};
            for (const auto &[index, value] : changes)
                fields[index] = value;
            return fields;
        };
        // An empty message stands for a request that OK accepts without a box.
        QTest::newRow("defaults") << row({}) << "";
        QTest::newRow("range 1 to 32") << row({{1, "1"}, {2, "32"}}) << "";
        QTest::newRow("range of one K") << row({{1, "3"}, {2, "3"}}) << "";
        QTest::newRow("range reversed") << row({{1, "4"}, {2, "3"}}) << RangeReversed;
        QTest::newRow("to 33") << row({{2, "33"}}) << ClustersInvalid;
        QTest::newRow("to 0") << row({{2, "0"}}) << ClustersInvalid;
        // Both fields are wrong, but only the iterations are reported: the end of the range is
        // looked at after the first three fields.
        QTest::newRow("bad iterations come before a bad to")
            << row({{2, "33"}, {3, ""}}) << IterationsInvalid;
        QTest::newRow("parallel 0") << row({{4, "0"}}) << ParallelInvalid;
        QTest::newRow("parallel empty") << row({{4, ""}}) << ParallelInvalid;
        QTest::newRow("parallel 256") << row({{4, "256"}}) << "";
        QTest::newRow("parallel 257") << row({{4, "257"}}) << ParallelInvalid;
        QTest::newRow("seed 1") << row({{5, "1"}}) << "";
        QTest::newRow("seed 0") << row({{5, "0"}}) << SeedInvalid;
        // One more than 2147483647, the largest value a signed 32-bit integer holds.
        QTest::newRow("seed beyond 31 bits") << row({{5, "2147483648"}}) << SeedInvalid;
        QTest::newRow("seed with a sign is its number") << row({{5, "+5"}}) << "";
        QTest::newRow("seed not a number") << row({{5, "5x"}}) << SeedInvalid;
        // The base row asks for two runs, so the seeds are 2147483646 and 2147483647 and nothing
        // has to wrap yet.
        QTest::newRow("last seed of the batch is the largest")
            << row({{5, "2147483646"}}) << "";
        // The seeds of a batch go on at 1 after 2147483647, as a sweep's do.
        QTest::newRow("last seed of the batch wraps to 1") << row({{5, "2147483647"}}) << "";
        // Two runs for each of three K make six seeds: 2147483647 first, then 1 to 5.
        QTest::newRow("largest seed over a K range") << row({{1, "2"}, {2, "4"}, {5, "2147483647"}}) << "";
        QTest::newRow("pseudo-count 0.01") << row({{6, "0.01"}}) << "";
        QTest::newRow("pseudo-count 1e-3") << row({{6, "1e-3"}}) << "";
        QTest::newRow("pseudo-count .5") << row({{6, ".5"}}) << "";
        QTest::newRow("pseudo-count empty") << row({{6, ""}}) << "";
        QTest::newRow("pseudo-count negative") << row({{6, "-1"}}) << PseudoCountInvalid;
        // A double ends near 1.8e308, so this text has the form of a number but no finite value.
        QTest::newRow("pseudo-count too large to hold") << row({{6, "1e400"}}) << PseudoCountInvalid;
        QTest::newRow("pseudo-count with an exponent only") << row({{6, "1e"}}) << PseudoCountInvalid;
        // Qt's own text-to-double conversion takes "nan" as a number, so a successful conversion
        // is not enough to accept the field.
        QTest::newRow("pseudo-count not a number") << row({{6, "nan"}}) << PseudoCountInvalid;
        QTest::newRow("threads 0") << row({{7, "0"}}) << "";
        QTest::newRow("threads 2147483647") << row({{7, "2147483647"}}) << "";
        QTest::newRow("threads negative") << row({{7, "-1"}}) << ThreadsInvalid;
        QTest::newRow("threads beyond the int range") << row({{7, "2147483648"}}) << ThreadsInvalid;
    }

    void okChecksTheNewFields()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, message);

        NewRunDialog dialog(nullptr);
        // Same order as the indexes used in the rows; the two have to change together.
        QLineEdit *edits[] = {dialog.runsEdit,     dialog.clustersEdit, dialog.clustersToEdit,
                              dialog.iterationsEdit, dialog.parallelEdit, dialog.seedEdit,
                              dialog.pseudoCountEdit, dialog.threadsEdit};
        for (int i = 0; i < 8; ++i)
            edits[i]->setText(fields.at(i));
        dialog.show();

        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); });
        // The whole list is compared, so a second message after the first refusal would fail too.
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
        for (int i = 0; i < 8; ++i)
            QCOMPARE(edits[i]->text(), fields.at(i));
        // A dialog that was never finished reports Rejected, which is also its starting result, so
        // this tells that OK did not accept.
        QCOMPARE(dialog.result(), int(message.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    }

    // A field of the closed part that OK complains about is shown.
    void refusedAdvancedFieldOpensThePart()
    {
        NewRunDialog dialog(nullptr);
        // Only the pseudo-count is wrong, and it lies in the closed part, where the user could not
        // see what the message is about.
        dialog.setRequest({"1", "2", "", "200", "1", "", "x", ""});
        dialog.show();
        QVERIFY(!dialog.isAdvancedShown());
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); });
        QCOMPARE(shown, QStringList{PseudoCountInvalid});
        QVERIFY(dialog.isAdvancedShown());
        QVERIFY(dialog.pseudoCountEdit->isVisible());
    }

    void okChecksTheThreeFieldsInOrder_data()
    {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("clusters");
        QTest::addColumn<QString>("iterations");
        QTest::addColumn<QString>("message");

        // The rows set only the first three fields. The others keep their starting values, which
        // must pass, or these rows would show a message of their own.
        QTest::newRow("typical request") << "1" << "3" << "200" << "";
        QTest::newRow("one cluster") << "1" << "1" << "1" << "";
        QTest::newRow("32 clusters") << "5" << "32" << "200" << "";
        QTest::newRow("largest runs and iterations") << "2147483647" << "2" << "2147483647" << "";
        // All three fields are wrong here, and just the first one is reported.
        QTest::newRow("runs empty, reported before clusters") << "" << "33" << "" << RunsInvalid;
        QTest::newRow("runs 0") << "0" << "3" << "200" << RunsInvalid;
        QTest::newRow("runs beyond the int range") << "2147483648" << "3" << "200" << RunsInvalid;
        QTest::newRow("runs with digit grouping") << "1,000" << "3" << "200" << RunsInvalid;
        QTest::newRow("clusters 0") << "1" << "0" << "200" << ClustersInvalid;
        QTest::newRow("clusters 33") << "1" << "33" << "200" << ClustersInvalid;
        QTest::newRow("clusters empty, reported before iterations") << "1" << "" << "" << ClustersInvalid;
        QTest::newRow("clusters negative") << "1" << "-3" << "200" << ClustersInvalid;
        QTest::newRow("iterations empty") << "1" << "3" << "" << IterationsInvalid;
        QTest::newRow("iterations 0") << "1" << "3" << "0" << IterationsInvalid;
        // Exponents are refused for this whole number, although the pseudo-count, a decimal, takes
        // 1e-3.
        QTest::newRow("iterations not a number") << "1" << "3" << "2e2" << IterationsInvalid;
    }

    void okChecksTheThreeFieldsInOrder()
    {
        QFETCH(QString, runs);
        QFETCH(QString, clusters);
        QFETCH(QString, iterations);
        QFETCH(QString, message);

        NewRunDialog dialog(nullptr);
        dialog.runsEdit->setText(runs);
        dialog.clustersEdit->setText(clusters);
        dialog.iterationsEdit->setText(iterations);
        dialog.show();

        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); });
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(dialog.runsEdit->text(), runs);
        QCOMPARE(dialog.clustersEdit->text(), clusters);
        QCOMPARE(dialog.iterationsEdit->text(), iterations);
        QCOMPARE(dialog.isVisible(), !message.isEmpty());
        QCOMPARE(dialog.result(), int(message.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    }

    void warningIsTitledKelmaraGui()
    {
        NewRunDialog dialog(nullptr);
        QString title;
        // accept() is called directly on a dialog that was not shown. Its runs field is still
        // empty, so the first check fails and brings up the box whose title is read.
        const QString text = answerMessageBoxDuring([&] { dialog.accept(); }, QMessageBox::Ok, &title);
        QCOMPARE(text, RunsInvalid);
        QCOMPARE(title, QString("KELMARA GUI"));
    }

    void cancelSkipsTheChecks()
    {
        NewRunDialog dialog(nullptr);
        // 99 clusters and an empty runs field would both be refused by OK, so the absence of a box
        // shows that Cancel runs no check.
        dialog.clustersEdit->setText("99");
        dialog.show();
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "Cancel")->click(); });
        QVERIFY(shown.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Rejected is also the result before any button is pressed; that the dialog is hidden
        // shows that Cancel closed it.
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestNewRunDialog)
#include "test_newrundialog.moc"
