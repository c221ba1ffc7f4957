#pragma once
// Shared by the main-window screenshot programs.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTreeWidgetItem>
#include <QWidget>

#include <cstdio>

// The window's action of exactly this text (with its & marks), or null.
inline QAction *findAction(const QWidget &window, const QString &text)
{
    for (QAction *a : window.findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The first child of parent whose text starts with start.
inline QTreeWidgetItem *findItem(QTreeWidgetItem *parent, const QString &start)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).startsWith(start))
            return parent->child(i);
    return nullptr;
}

// <work>/study, made afresh, with the example data file in it.
inline QString freshExampleFolder(const QString &work, const QString &data)
{
    const QString folder = work + "/study";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(data, folder + "/example.txt");
    return folder;
}

// Saves a picture of the window and ends the program.
inline void grabAndQuit(QWidget &window, const QString &picture)
{
    if (!window.grab().save(picture)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(picture));
        QApplication::exit(1);
        return;
    }
    QApplication::quit();
}
