#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "project/project.h"

class QLineEdit;
class QPushButton;

// Collects a new project's name, folder, data file and data format; refuses
// OK until they agree with each other and with the data file.
class NewProjectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewProjectDialog(QWidget *parent = nullptr);

    // Runs checkInput and closes the dialog only if every check passed.
    void accept() override;

    // The project the fields describe: a new one, without runs. The data
    // file is named without its folder, which is the project folder.
    Project project() const;

    // The number of fields on each data line of the file (a line with at
    // least one letter, digit or underscore), in file order; empty, after a
    // warning, when the file cannot be read.
    QList<int> verifyDataFile(const QString &fileName);

    // A chosen folder without its one trailing separator; a root folder
    // stays as it is.
    static QString withoutTrailingSeparator(const QString &folder);

    QLineEdit *projectNameEdit = nullptr;
    QLineEdit *projectPathEdit = nullptr;
    QLineEdit *projectDataEdit = nullptr;
    QLineEdit *individualsEdit = nullptr;
    QLineEdit *ploidyEdit = nullptr;
    QLineEdit *lociEdit = nullptr;
    QLineEdit *missingDataEdit = nullptr;
    QLineEdit *extraRowsEdit = nullptr;
    QLineEdit *extraColumnsEdit = nullptr;

private slots:
    void browsePath();
    void browseData();
    void dataChanged();
    void viewData();

private:
    bool checkInput();
    void warn(const QString &text);

    QPushButton *viewDataButton = nullptr;
    QString lastDirectory;
};
