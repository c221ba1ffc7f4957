#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the number of runs, clusters and iterations of a batch.
class NewRunDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewRunDialog(QWidget *parent = nullptr);

    QLineEdit *runsEdit = nullptr;
    QLineEdit *clustersEdit = nullptr;
    QLineEdit *iterationsEdit = nullptr;
};
