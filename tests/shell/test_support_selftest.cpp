/*
 * Checks that a message box opened inside a callback gets the requested button, and that its text
 * and title come back to the caller.
 */
#include <QMessageBox>
#include <QtTest>

#include "modal.h"

// Guards the helper every shell test relies on to answer modal boxes.
class TestModalCatcher : public QObject
{
    Q_OBJECT

private slots:
    void answersWarningAndRecordsText()
    {
        QString title;
        const QString text = answerMessageBoxDuring(
            [] { QMessageBox::warning(nullptr, "KELMARA GUI", "Something happened."); }, QMessageBox::Ok, &title);
        QCOMPARE(text, QString("Something happened."));
        QCOMPARE(title, QString("KELMARA GUI"));
    }

    void answersQuestionWithNo()
    {
        // No button has the value -1, so the comparison below fails unless the callback ran and
        // the question returned No.
        int answer = -1;
        answerMessageBoxDuring(
            [&] {
                answer = QMessageBox::question(nullptr, "KELMARA GUI", "Quit?", QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::No);
            },
            QMessageBox::No);
        QCOMPARE(answer, int(QMessageBox::No));
    }
};

QTEST_MAIN(TestModalCatcher)
#include "test_support_selftest.moc"
