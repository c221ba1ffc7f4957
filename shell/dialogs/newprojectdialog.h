#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include "project/project.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Collects a new project's name, folder, data file and data format; refuses
// OK until they agree with each other and with the data file.
//
// A VCF/BCF file or a PLINK binary file set (by the data file's name, as the
// engine tells them) describes itself: its individuals, ploidy and loci are
// read from it and shown, not typed, and it has no extra rows or columns.
// For a file in the Structure layout, "Detect from file" proposes the layout
// for the user to confirm.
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

    // Whether the data file named in the dialog is read as VCF/BCF or PLINK
    // binary rather than in the Structure layout.
    bool isOtherFormat() const { return otherFormat; }

private slots:
    void browsePath();
    void browseData();
    void dataChanged();
    void viewData();
    void detectLayout();
    void readDataSizes();

private:
    bool checkInput();
    void warn(const QString &text);
    void setOtherFormat(bool other);

    QPushButton *viewDataButton = nullptr;
    QString lastDirectory;

    QPushButton *detectButton = nullptr;
    QLabel *dataInfoLabel = nullptr;
    // Reads the sizes of a VCF/BCF or PLINK file once the name has stopped
    // changing, not at every key typed.
    QTimer sizesTimer;
    bool otherFormat = false;
    QString sizesError; // why the sizes could not be read; empty once read
    // The texts typed for a Structure-layout file, back when the name is one
    // again.
    QStringList typedTexts;
};
