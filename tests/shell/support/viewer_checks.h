#pragma once
// Steps shared by the tests of the viewer windows.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/stat.h>

#include "modal.h"

inline QString writeFixture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// lineCount lines of fewer than piecesBelow pieces each, drawn from pieces by
// a generator seeded with seed, every line ending in '\n'.
inline QByteArray randomLines(const QList<QByteArray> &pieces, quint32 seed, int lineCount, int piecesBelow)
{
    QRandomGenerator random(seed);
    QByteArray content;
    for (int line = 0; line < lineCount; ++line) {
        const int n = random.bounded(piecesBelow);
        for (int i = 0; i < n; ++i)
            content += pieces[random.bounded(pieces.size())];
        content += '\n';
    }
    return content;
}

// Loads folder/fileName by a roundabout path: the title must be that path as
// passed, currentFile its canonical form; the window has an icon and closing
// it deletes it.
template <typename Window>
void verifyTitlePathAndClosing(const QString &folder, const QString &fileName)
{
    QVERIFY(QDir(folder).mkpath("sub"));
    const QString roundabout = folder + "/sub/../" + fileName;
    auto *window = new Window(nullptr);
    QPointer<Window> alive(window);
    QVERIFY(window->loadFile(roundabout));
    QCOMPARE(window->windowTitle(), roundabout);
    QCOMPARE(window->currentFile(), QFileInfo(folder + "/" + fileName).canonicalFilePath());
    QVERIFY(!window->windowIcon().isNull());
    window->show();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
}

// Loading path must fail with one warning box titled "KELMARA GUI" that
// says expectedText, leaving no current file.
template <typename Window>
void verifyLoadFailure(Window &window, const QString &path, const QString &expectedText)
{
    bool loaded = true;
    QString title;
    const QString text = answerMessageBoxDuring([&] { loaded = window.loadFile(path); }, QMessageBox::Ok, &title);
    QVERIFY(!loaded);
    QCOMPARE(text, expectedText);
    QCOMPARE(title, QString("KELMARA GUI"));
    QCOMPARE(window.currentFile(), QString());
}

// A named pipe, a link to /dev/zero and a (sparse) file just above the
// window's limit in folder, each under a name that ends in `ending`: the
// window refuses each at once with one warning that says why, instead of
// waiting for a writer or filling the memory.
template <typename Window>
void verifyRefusesWhatIsNoFileToShow(const QString &folder, const QString &ending, const QString &what,
                                     quint64 limitBytes, const QString &limitText)
{
    const QString pipe = folder + "/pipe" + ending;
    const QString zero = folder + "/zero" + ending;
    const QString huge = folder + "/huge" + ending;
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QVERIFY(QFile::link("/dev/zero", zero));
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(limitBytes) + 1));
    file.close();
    const struct {
        QString path, reason;
    } cases[] = {{pipe, "not a regular file"}, {zero, "not a regular file"}, {huge, "larger than " + limitText}};
    for (const auto &c : cases) {
        Window window(nullptr);
        verifyLoadFailure(window, c.path, QString("Cannot load %1 %2: %3.").arg(what, c.path, c.reason));
    }
}
