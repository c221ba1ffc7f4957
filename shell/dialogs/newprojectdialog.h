#pragma once

#include <QDialog>

class QLineEdit;

// Collects a new project's name, folder, data file and data format; refuses
// OK until they agree with each other and with the data file.
class NewProjectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewProjectDialog(QWidget *parent = nullptr);

    QLineEdit *projectNameEdit = nullptr;
    QLineEdit *projectPathEdit = nullptr;
    QLineEdit *projectDataEdit = nullptr;
    QLineEdit *individualsEdit = nullptr;
    QLineEdit *ploidyEdit = nullptr;
    QLineEdit *lociEdit = nullptr;
    QLineEdit *missingDataEdit = nullptr;
    QLineEdit *extraRowsEdit = nullptr;
    QLineEdit *extraColumnsEdit = nullptr;
};
