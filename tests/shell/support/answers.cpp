/*
 * Answers windows that would otherwise block a test, from inside the call that opens them. The
 * action usually waits in a nested event loop, which still delivers timer events, so the timers
 * here must be started before the action runs. Message boxes and popups are polled every 10 ms,
 * while file dialogs reach the handler through ModalCatcher.
 */
#include "answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "modal.h"
#include "widget_texts.h"

QStringList answerAllMessageBoxesDuring(const std::function<void()> &action)
{
    QStringList texts;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // A box can still be the active one at a later tick; the property keeps its text from
            // being recorded twice. A box without an OK button is rejected instead.
            if (box->isVisible() && !box->property("answered").toBool()) {
                box->setProperty("answered", true);
                texts << box->text();
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            }
        }
    });
    timer.start(10);
    action();
    return texts;
}

PopupRecord closePopupDuring(const std::function<void()> &action)
{
    PopupRecord record;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        // Once one popup is recorded, later ones are left alone.
        if (!popup || record.shown)
            return;
        record.shown = true;
        if (auto *menu = qobject_cast<QMenu *>(popup)) {
            record.title = menu->title();
            record.entries = menuEntries(*menu);
        }
        popup->close();
    });
    timer.start(10);
    action();
    return record;
}

void answerFileDialogDuring(const std::function<void()> &action, const std::function<void(QFileDialog *)> &handler)
{
    // The handler is captured by reference, which holds because the catcher is deleted before this
    // function returns. If it has already gone, the QPointer is null and the delete does nothing.
    QPointer<ModalCatcher> catcher = new ModalCatcher([&handler](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w))
            handler(dialog);
        else if (auto *other = qobject_cast<QDialog *>(w))
            other->reject();
    });
    action();
    delete catcher;
}

namespace filedialog {

void choose(QFileDialog *dialog, const QString &path)
{
    // selectFile() leaves the name box alone while it has the focus, and the
    // dialog reads its answer from there: type the path in as a user would.
    dialog->selectFile(path);
    if (auto *nameEdit = dialog->findChild<QLineEdit *>("fileNameEdit"))
        nameEdit->setText(path);
    // accept() is protected in QFileDialog, so it is invoked by name as a slot.
    QMetaObject::invokeMethod(dialog, "accept");
    // Never leave a test waiting on a dialog that refused the answer.
    if (dialog->isVisible())
        dialog->reject();
}

void cancel(QFileDialog *dialog)
{
    dialog->reject();
}

} // namespace filedialog
