#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include "modal.h"
#include "viewers/textwindow.h"

// Drives the text window: content, read-only, no wrap, font, failures.
class TestTextWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString writeFixture(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

private slots:
    void showsTheFileReadOnlyUnwrappedInBoldCourier()
    {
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
        QCOMPARE(window.document()->blockCount(), 4);

        QTextCursor cursor(window.document());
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
        const QString path = dir.path();
        bool loaded = true;
        QString title;
        const QString text = answerMessageBoxDuring([&] { loaded = window.loadFile(path); }, QMessageBox::Ok, &title);
        QVERIFY(!loaded);
        QCOMPARE(text, QString("Cannot load text file %1!").arg(path));
        QCOMPARE(title, QString("KELMARA GUI"));
        QVERIFY(window.toPlainText().isEmpty());
        QCOMPARE(window.currentFile(), QString());
    }

    void titleIsThePathAndCurrentFileItsCanonicalForm()
    {
        QVERIFY(QDir(dir.path()).mkpath("run"));
        const QString canonical = QFileInfo(writeFixture("AL.txt", "-1234.5\n")).canonicalFilePath();
        const QString roundabout = dir.path() + "/run/../AL.txt";

        auto *window = new TextWindow(nullptr);
        QVERIFY(window->loadFile(roundabout));
        QCOMPARE(window->windowTitle(), roundabout);
        QCOMPARE(window->currentFile(), canonical);
        QVERIFY(!window->windowIcon().isNull());

        QPointer<TextWindow> alive(window);
        window->show();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }
};

QTEST_MAIN(TestTextWindow)
#include "test_textwindow.moc"
