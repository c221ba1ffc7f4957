#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the number of runs, clusters and iterations of a batch.
class NewRunDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewRunDialog(QWidget *parent = nullptr);

    // Runs checkInput and closes the dialog only if every check passed.
    void accept() override;

    QLineEdit *runsEdit = nullptr;
    QLineEdit *clustersEdit = nullptr;
    QLineEdit *iterationsEdit = nullptr;

private:
    bool checkInput();
};
