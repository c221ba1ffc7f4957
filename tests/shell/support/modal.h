#pragma once
// Answers modal windows (message boxes, dialogs, file dialogs) that the code
// under test opens with exec(), so that a test never blocks on one.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

class ModalCatcher : public QObject
{
    Q_OBJECT

public:
    // Waits (polling the event loop) for the next modal widget and hands it to
    // handler, which must close it. Only the first modal widget is handled.
    explicit ModalCatcher(std::function<void(QWidget *)> handler, QObject *parent = nullptr);
    ~ModalCatcher() override;

    // Answers the next message box with the given button, recording its text
    // and title.
    static ModalCatcher *answerMessageBox(QMessageBox::StandardButton answer = QMessageBox::Ok);

    bool seen() const { return seenModal; }
    QString text() const { return boxText; }
    QString title() const { return boxTitle; }

private slots:
    void poll();

private:
    std::function<void(QWidget *)> handler;
    QTimer timer;
    bool seenModal = false;
    QString boxText;
    QString boxTitle;
};

// Convenience: runs action (which opens a message box synchronously), answers
// the box with answer and returns its text; an empty text if none appeared.
QString answerMessageBoxDuring(const std::function<void()> &action,
                               QMessageBox::StandardButton answer = QMessageBox::Ok,
                               QString *title = nullptr);
