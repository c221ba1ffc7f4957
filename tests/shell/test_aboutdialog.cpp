/*
 * Creates the About dialog and reads it back through its child widgets: value labels by object
 * name, row captions by their text. A dialog given an AboutTexts has contents that do not depend
 * on the build, while one made without it is compared with AboutTexts::fromBuild(). Each test
 * makes its own dialog, so the tests share no state.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "dialogs/aboutdialog.h"
#include "widget_texts.h"

// Checks the About box's texts, its links and the rows left out when a build
// setting is empty.
class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void namesShellAndEngine()
    {
        // With every text empty the introduction and the warranty label must still be there, so
        // neither depends on a build setting.
        AboutDialog dialog(AboutTexts{}, nullptr);
        QCOMPARE(dialog.windowTitle(), QString("About KELMARA GUI"));
        auto *intro = dialog.findChild<QLabel *>("introLabel");
        QVERIFY(intro);
        QCOMPARE(intro->text(), QString("<b>KELMARA GUI</b> is a user friendly shell for <b>KELMARA</b>, which is an "
                                        "EM algorithm for inference of population structure."));
        QVERIFY(intro->wordWrap());
        QVERIFY(dialog.findChild<QLabel *>("warrantyLabel")->text().contains("without warranty"));
    }

    void showsCitationAndLinks()
    {
        // The citation carries tags and the address an ampersand: the first must reach the label
        // as markup, the second must be escaped.
        const AboutTexts texts{"A. Author (2024) A method. <i>Journal of Tests</i> <b>12</b>: 1-10.", "help@example.org",
                               "https://example.org/get?a=1&b=2"};
        AboutDialog dialog(texts, nullptr);

        auto *citation = dialog.findChild<QLabel *>("citationLabel");
        QVERIFY(citation);
        QCOMPARE(citation->text(), "For details, refer to the paper: " + texts.citation);
        QCOMPARE(citation->textFormat(), Qt::RichText);

        auto *contact = dialog.findChild<QLabel *>("contactLink");
        QVERIFY(contact);
        QCOMPARE(contact->text(), QString("<a href=\"mailto:help@example.org\">mailto:help@example.org</a>"));
        QVERIFY(contact->openExternalLinks());

        auto *download = dialog.findChild<QLabel *>("downloadLink");
        QVERIFY(download);
        // The label text is HTML, so the ampersand is expected as an entity both in the link
        // target and in the visible address.
        QCOMPARE(download->text(), QString("<a href=\"https://example.org/get?a=1&amp;b=2\">"
                                           "https://example.org/get?a=1&amp;b=2</a>"));
        QVERIFY(download->openExternalLinks());

        const QStringList labels = labelTexts(dialog);
        QVERIFY(labels.contains("Contact Author: "));
        QVERIFY(labels.contains("Download Latest Version: "));
    }

    void leavesOutRowsWithoutText_data()
    {
        QTest::addColumn<QString>("citation");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("url");
        QTest::newRow("nothing") << "" << "" << "";
        QTest::newRow("only the citation") << "Paper" << "" << "";
        QTest::newRow("only the contact") << "" << "a@b.org" << "";
        QTest::newRow("only the download address") << "" << "" << "https://b.org";
    }

    void leavesOutRowsWithoutText()
    {
        QFETCH(QString, citation);
        QFETCH(QString, email);
        QFETCH(QString, url);
        AboutDialog dialog(AboutTexts{citation, email, url}, nullptr);
        const QStringList labels = labelTexts(dialog);
        QCOMPARE(dialog.findChild<QLabel *>("citationLabel") != nullptr, !citation.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>("contactLink") != nullptr, !email.isEmpty());
        QCOMPARE(labels.contains("Contact Author: "), !email.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>("downloadLink") != nullptr, !url.isEmpty());
        QCOMPARE(labels.contains("Download Latest Version: "), !url.isEmpty());
    }

    void buildSettingsAreShownWhenSet()
    {
        // The expected rows are taken from the build settings themselves, so the test holds
        // whichever of them are set.
        const AboutTexts build = AboutTexts::fromBuild();
        AboutDialog dialog(nullptr);
        QCOMPARE(dialog.findChild<QLabel *>("citationLabel") != nullptr, !build.citation.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>("contactLink") != nullptr, !build.contactEmail.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>("downloadLink") != nullptr, !build.downloadUrl.isEmpty());
    }

    void okCloses()
    {
        AboutDialog dialog(nullptr);
        dialog.show();
        // The search gives no name and returns the first push button found, so a second button in
        // the dialog could be picked instead.
        QPushButton *ok = dialog.findChild<QPushButton *>();
        QCOMPARE(ok->text(), QString("OK"));
        ok->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestAboutDialog)
#include "test_aboutdialog.moc"
