#include <QLineEdit>
#include <QtTest>

#include "answers.h"
#include "dialogs/newrundialog.h"
#include "modal.h"
#include "widget_texts.h"

namespace {
const QString RunsInvalid = "Invalid Number of Runs";
const QString ClustersInvalid = "Please input an integer from 1 to 32 for number of clusters.";
const QString IterationsInvalid = "Invalid Number of Iterations";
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
        QCOMPARE(labelTexts(dialog), (QStringList{"Number of Runs:", "Number of Clusters:", "Number of Iterations:"}));
    }

    void okChecksTheThreeFieldsInOrder_data()
    {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("clusters");
        QTest::addColumn<QString>("iterations");
        QTest::addColumn<QString>("message");

        QTest::newRow("typical request") << "1" << "3" << "200" << "";
        QTest::newRow("one cluster") << "1" << "1" << "1" << "";
        QTest::newRow("32 clusters") << "5" << "32" << "200" << "";
        QTest::newRow("largest runs and iterations") << "2147483647" << "2" << "2147483647" << "";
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
        const QString text = answerMessageBoxDuring([&] { dialog.accept(); }, QMessageBox::Ok, &title);
        QCOMPARE(text, RunsInvalid);
        QCOMPARE(title, QString("KELMARA GUI"));
    }

    void cancelSkipsTheChecks()
    {
        NewRunDialog dialog(nullptr);
        dialog.clustersEdit->setText("99");
        dialog.show();
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "Cancel")->click(); });
        QVERIFY(shown.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestNewRunDialog)
#include "test_newrundialog.moc"
