#pragma once

#include <QDialog>

#include "project/project.h"

class QLineEdit;

// Asks for the number of runs, clusters and iterations of a batch.
class NewRunDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewRunDialog(QWidget *parent = nullptr);

    // Runs checkInput and closes the dialog only if every check passed.
    void accept() override;

    // The runs asked for, and the values the fields start from.
    RunRequest request() const;
    void setRequest(const RunRequest &request);

    QLineEdit *runsEdit = nullptr;
    QLineEdit *clustersEdit = nullptr;
    QLineEdit *iterationsEdit = nullptr;

private:
    bool checkInput();
};
