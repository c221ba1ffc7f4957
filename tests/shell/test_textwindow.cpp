/*
 * Loads fixture files from one temporary folder into a text window and checks what it displays and
 * what it refuses. The display test inspects the widget directly, while the refusal and title
 * tests hand most of their checks to shared helpers.
 */
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include "viewer_checks.h"
#include "viewers/textwindow.h"

// Drives the text window: content, read-only, no wrap, font, failures.
class TestTextWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // The leading :: selects the free function; without it this method would call itself without
    // end.
    QString writeFixture(const QString &name, const QByteArray &bytes)
    {
        return ::writeFixture(dir.filePath(name), bytes);
    }

private slots:
    void showsTheFileReadOnlyUnwrappedInBoldCourier()
    {
        // 9 characters times 200 gives an 1800-character line, far wider than the 300-pixel
        // window, so the horizontal scroll bar must have a range.
        const QByteArray longLine = QByteArray("0.123456 ").repeated(200);
        const QString path = writeFixture("TR.txt", "Membership\r\n" + longLine + "\r\nend\r\n");

        TextWindow window(nullptr);
        QVERIFY(window.loadFile(path));
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.toPlainText(), "Membership\n" + QString::fromLatin1(longLine) + "\nend\n");
        QVERIFY(window.isReadOnly());
        QCOMPARE(window.lineWrapMode(), QTextEdit::NoWrap);
        QVERIFY(window.horizontalScrollBar()->maximum() > 0);
        // Three lines plus the empty block after the last newline make four.
        QCOMPARE(window.document()->blockCount(), 4);

        QTextCursor cursor(window.document());
        // charFormat() describes the character before the cursor, so step past the first one.
        cursor.movePosition(QTextCursor::NextCharacter);
        const QFont shown = cursor.charFormat().font();
        QCOMPARE(shown.family(), QString("Courier"));
        QCOMPARE(shown.pointSize(), 10);
        QVERIFY(shown.bold());

        QTest::keyClicks(window.viewport(), "xyz");
        QTest::keyClick(window.viewport(), Qt::Key_Delete);
        QTest::keyClick(window.viewport(), Qt::Key_Backspace);
        QCOMPARE(window.toPlainText(), "Membership\n" + QString::fromLatin1(longLine) + "\nend\n");
    }

    void unreadableFileShowsWarning()
    {
        TextWindow window(nullptr);
        // The path is a folder, which cannot be read as a text file.
        verifyLoadFailure(window, dir.path(), QString("Cannot load text file %1!").arg(dir.path()));
        QVERIFY(window.toPlainText().isEmpty());
    }

    void pipeDeviceOrHugeFileIsRefusedAtOnce()
    {
        verifyRefusesWhatIsNoFileToShow<TextWindow>(dir.path(), "TR.txt", "text file", quint64{128} << 20, "128 MiB");
    }

    void titleIsThePathAndCurrentFileItsCanonicalForm()
    {
        writeFixture("AL.txt", "-1234.5\n");
        verifyTitlePathAndClosing<TextWindow>(dir.path(), "AL.txt");
    }
};

QTEST_MAIN(TestTextWindow)
#include "test_textwindow.moc"
