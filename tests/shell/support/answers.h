#pragma once
// More ways to answer what the code under test pops up while it runs:
// several message boxes in a row, popup menus, and file dialogs.

#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;

// Runs action and answers every message box that it shows with OK, in order;
// returns their texts.
QStringList answerAllMessageBoxesDuring(const std::function<void()> &action);

struct PopupRecord
{
    bool shown = false;
    QString title;
    QStringList entries; // action texts; "" for a separator
};

// Runs action and closes the first popup menu it opens, recording it.
PopupRecord closePopupDuring(const std::function<void()> &action);

// Runs action and hands the first file dialog it opens to handler; the
// handler picks with choose() or cancels with cancel().
void answerFileDialogDuring(const std::function<void()> &action, const std::function<void(QFileDialog *)> &handler);

namespace filedialog {
// Selects path in the dialog and accepts it.
void choose(QFileDialog *dialog, const QString &path);
void cancel(QFileDialog *dialog);
} // namespace filedialog
