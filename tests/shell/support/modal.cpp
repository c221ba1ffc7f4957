/*
 * A timer looks for the active modal widget while that widget's own exec() loop runs, so the
 * answer comes from inside the very call that would otherwise block.
 */
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

ModalCatcher::ModalCatcher(std::function<void(QWidget *)> h, QObject *parent)
    : QObject(parent), handler(std::move(h))
{
    connect(&timer, &QTimer::timeout, this, &ModalCatcher::poll);
    timer.start(10);
}

ModalCatcher::~ModalCatcher() = default;

void ModalCatcher::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || seenModal)
        return;
    // Set before the handler runs, so that a poll made while the handler is at work does nothing.
    // Title and text are copied first, because the handler closes the window.
    seenModal = true;
    timer.stop();
    boxTitle = w->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(w))
        boxText = box->text();
    handler(w);
}

ModalCatcher *ModalCatcher::answerMessageBox(QMessageBox::StandardButton answer)
{
    return new ModalCatcher([answer](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *b = box->button(answer))
                b->click();
            else
                box->done(answer);
        } else if (auto *dlg = qobject_cast<QDialog *>(w)) {
            dlg->reject();
        } else {
            w->close();
        }
    });
}

QString answerMessageBoxDuring(const std::function<void()> &action, QMessageBox::StandardButton answer,
                               QString *title)
{
    QPointer<ModalCatcher> catcher = ModalCatcher::answerMessageBox(answer);
    action();
    QString text;
    if (catcher) {
        text = catcher->text();
        if (title)
            *title = catcher->title();
        // Deleting the catcher ends its timer, so if no box appeared it cannot answer a later one.
        delete catcher;
    }
    return text;
}
