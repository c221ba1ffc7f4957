#pragma once
// Finding what a window shows: its labels, its buttons and a menu's entries.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

// The texts of every label under parent, in creation order.
inline QStringList labelTexts(const QWidget &parent)
{
    QStringList texts;
    for (QLabel *l : parent.findChildren<QLabel *>())
        texts << l->text();
    return texts;
}

// The push button under parent with this object name or text; a test cannot
// go on without it.
inline QPushButton *button(const QWidget &parent, const QString &objectNameOrText)
{
    for (QPushButton *b : parent.findChildren<QPushButton *>())
        if (b->objectName() == objectNameOrText || b->text() == objectNameOrText)
            return b;
    qFatal("no button %s", qPrintable(objectNameOrText));
}

// The menu's entries in order; "" for a separator.
inline QStringList menuEntries(const QMenu &menu)
{
    QStringList entries;
    for (QAction *a : menu.actions())
        entries << (a->isSeparator() ? QString() : a->text());
    return entries;
}
