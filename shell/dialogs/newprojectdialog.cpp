/*
 * Asks for a new project's name, folder, data file and data layout, and lets OK through only when
 * the entries fit the file. Each change of the data path goes to dataChanged(), which picks one of
 * two modes by file name. A Structure-layout file has its sizes typed or proposed by
 * detectLayout(), and OK counts its rows and columns. For other formats the size fields are
 * read-only and filled by readDataSizes(), after a short delay and again on OK. The modes share
 * otherFormat, typedTexts and sizesError; project() is meant to be called after the dialog was
 * accepted.
 */
#include "dialogs/newprojectdialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include <climits>
#include <string>

#include "common/fieldsplit.h"
#include "common/waitcursor.h"
#include "io/genotype_formats.h"
#include "dialogs/dialogparts.h"
#include "io/structure_layout.h"
#include "viewers/datawindow.h"

namespace {

QFrame *newSunkenLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return line;
}

QPushButton *newSideButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Push buttons in a dialog are auto-default, so Enter could press a side button; this leaves
    // Enter to OK.
    button->setAutoDefault(false);
    return button;
}

} // namespace

NewProjectDialog::NewProjectDialog(QWidget *parent) : QDialog(parent)
{
    projectNameEdit = new QLineEdit(this);
    projectPathEdit = new QLineEdit(this);
    projectDataEdit = new QLineEdit(this);
    individualsEdit = new QLineEdit(this);
    ploidyEdit = new QLineEdit("2", this);
    lociEdit = new QLineEdit(this);
    missingDataEdit = new QLineEdit("-9", this);
    extraRowsEdit = new QLineEdit("0", this);
    extraColumnsEdit = new QLineEdit("0", this);

    // Room for a typical folder path without scrolling.
    const int pathWidth = fontMetrics().horizontalAdvance(QLatin1Char('x')) * 45;
    projectPathEdit->setMinimumWidth(pathWidth);
    projectDataEdit->setMinimumWidth(pathWidth);

    // Sizes start at 1 and extra rows and columns at 0. The top is INT_MAX, so the toInt() calls
    // in checkInput() cannot overflow on accepted text.
    acceptIntegers(individualsEdit, 1);
    acceptIntegers(ploidyEdit, 1);
    acceptIntegers(lociEdit, 1);
    // Only negative values mark missing data: -9 passes, 0 and 9 do not.
    acceptIntegers(missingDataEdit, INT_MIN, -1);
    acceptIntegers(extraRowsEdit, 0);
    acceptIntegers(extraColumnsEdit, 0);

    QPushButton *browsePathButton = newSideButton(tr("Browse..."), "browsePathButton", this);
    QPushButton *browseDataButton = newSideButton(tr("Browse..."), "browseDataButton", this);
    viewDataButton = newSideButton(tr("View Data..."), "viewDataButton", this);
    viewDataButton->setEnabled(false);
    detectButton = newSideButton(tr("Detect from file"), "detectButton", this);
    detectButton->setEnabled(false);
    dataInfoLabel = new QLabel(this);
    dataInfoLabel->setObjectName(QStringLiteral("dataInfoLabel"));
    dataInfoLabel->setWordWrap(true);
    // The detection's proposal is laid out in columns.
    dataInfoLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    dataInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Each start() in dataChanged() restarts the 300 ms, so a path being typed is read once after
    // a pause, not at every key.
    sizesTimer.setSingleShot(true);
    sizesTimer.setInterval(300);

    auto *projectGrid = new QGridLayout;
    projectGrid->addWidget(new QLabel(tr("Project Name:"), this), 0, 0);
    projectGrid->addWidget(projectNameEdit, 0, 1);
    projectGrid->addWidget(new QLabel(tr("Project Path:"), this), 1, 0);
    projectGrid->addWidget(projectPathEdit, 1, 1);
    projectGrid->addWidget(browsePathButton, 1, 2);
    projectGrid->addWidget(new QLabel(tr("Project Data:"), this), 2, 0);
    projectGrid->addWidget(projectDataEdit, 2, 1);
    projectGrid->addWidget(browseDataButton, 2, 2);

    auto *formatGrid = new QGridLayout;
    formatGrid->addWidget(viewDataButton, 0, 0);
    formatGrid->addWidget(detectButton, 0, 1, Qt::AlignLeft);
    formatGrid->addWidget(new QLabel(tr("Number of Individuals:"), this), 1, 0);
    formatGrid->addWidget(individualsEdit, 1, 1);
    formatGrid->addWidget(new QLabel(tr("Ploidy:"), this), 2, 0);
    formatGrid->addWidget(ploidyEdit, 2, 1);
    formatGrid->addWidget(new QLabel(tr("Number of Loci:"), this), 3, 0);
    formatGrid->addWidget(lociEdit, 3, 1);
    formatGrid->addWidget(new QLabel(tr("Missing Data Value:"), this), 4, 0);
    formatGrid->addWidget(missingDataEdit, 4, 1);
    formatGrid->addWidget(dataInfoLabel, 5, 0, 1, 2);

    auto *extraGrid = new QGridLayout;
    extraGrid->addWidget(new QLabel(tr("Number of Extra Rows:"), this), 0, 0);
    extraGrid->addWidget(extraRowsEdit, 0, 1);
    extraGrid->addWidget(new QLabel(tr("Number of Extra Columns:"), this), 1, 0);
    extraGrid->addWidget(extraColumnsEdit, 1, 1);

    auto *okButton = new QPushButton(tr("OK"), this);
    okButton->setDefault(true);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(projectGrid);
    mainLayout->addWidget(newSunkenLine(this));
    mainLayout->addLayout(formatGrid);
    mainLayout->addWidget(newSunkenLine(this));
    mainLayout->addLayout(extraGrid);
    mainLayout->addStretch();
    mainLayout->addSpacing(5);
    mainLayout->addLayout(newButtonRow({okButton, cancelButton}));

    // The line edits exist before the buttons, so the creation order would
    // take Tab from the folder straight past the data field.
    const QList<QWidget *> tabOrder{projectNameEdit, projectPathEdit, browsePathButton, projectDataEdit,
                                    browseDataButton, viewDataButton,  detectButton,     individualsEdit,
                                    ploidyEdit,       lociEdit,        missingDataEdit,  extraRowsEdit,
                                    extraColumnsEdit, okButton,        cancelButton};
    // Each call links a widget to the one before it, so the loop starts at 1: 15 widgets make 14
    // links.
    for (qsizetype w = 1; w < tabOrder.size(); ++w)
        setTabOrder(tabOrder[w - 1], tabOrder[w]);

    connect(browsePathButton, &QPushButton::clicked, this, &NewProjectDialog::browsePath);
    connect(browseDataButton, &QPushButton::clicked, this, &NewProjectDialog::browseData);
    connect(viewDataButton, &QPushButton::clicked, this, &NewProjectDialog::viewData);
    connect(detectButton, &QPushButton::clicked, this, &NewProjectDialog::detectLayout);
    connect(&sizesTimer, &QTimer::timeout, this, &NewProjectDialog::readDataSizes);
    // textChanged is also sent for setText(), so a file picked in browseData() takes the same path
    // as a typed one.
    connect(projectDataEdit, &QLineEdit::textChanged, this, &NewProjectDialog::dataChanged);
    connect(okButton, &QPushButton::clicked, this, &NewProjectDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &NewProjectDialog::reject);

    setWindowTitle(tr("New Project"));
}

// Overrides the OK action: when a check fails the dialog stays open with its entries, and
// checkInput() has already shown why.
void NewProjectDialog::accept()
{
    if (checkInput())
        QDialog::accept();
}

Project NewProjectDialog::project() const
{
    Project created;
    created.name = projectNameEdit->text();
    created.path = projectPathEdit->text();
    // The bare name is enough because checkInput() demands that the file lie in the project
    // folder. The numbers are passed on as text, just as they stand in the fields.
    created.dataFile = QFileInfo(projectDataEdit->text()).fileName();
    created.individuals = individualsEdit->text();
    created.ploidy = ploidyEdit->text();
    created.loci = lociEdit->text();
    created.missingDataValue = missingDataEdit->text();
    created.extraRows = extraRowsEdit->text();
    created.extraColumns = extraColumnsEdit->text();
    return created;
}

// Removes one trailing separator, so that "/data/study/" becomes "/data/study".
QString NewProjectDialog::withoutTrailingSeparator(const QString &folder)
{
    // A root such as "/" must keep its separator, as it would otherwise become an empty path.
    if (QDir(folder).isRoot())
        return folder;
    if (folder.endsWith('/'))
        return folder.chopped(1);
#ifdef Q_OS_WIN
    // Elsewhere a backslash is an ordinary character of a folder's name.
    if (folder.endsWith('\\'))
        return folder.chopped(1);
#endif
    return folder;
}

void NewProjectDialog::browsePath()
{
    const QString folder = withoutTrailingSeparator(
        QFileDialog::getExistingDirectory(this, tr("Choose Project Path"), lastDirectory, QFileDialog::ShowDirsOnly));
    // Cancelling gives an empty name, which leaves both the field and lastDirectory alone.
    if (!folder.isEmpty()) {
        projectPathEdit->setText(folder);
        lastDirectory = folder;
    }
}

void NewProjectDialog::browseData()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Choose Project Data File"), lastDirectory);
    if (!fileName.isEmpty()) {
        projectDataEdit->setText(fileName);
        // Shared with browsePath(), so each file dialog starts where the last choice was made.
        lastDirectory = QFileInfo(fileName).absolutePath();
    }
}

void NewProjectDialog::dataChanged()
{
    const QString fileName = projectDataEdit->text();
    viewDataButton->setEnabled(!fileName.isEmpty());
    // Goes by the file name alone, without opening the file. It must run before the lines below,
    // which read the otherFormat it sets.
    setOtherFormat(!fileName.isEmpty() && !isStructureLayout(QFileInfo(fileName).fileName()));
    detectButton->setEnabled(!fileName.isEmpty() && !otherFormat);
    dataInfoLabel->clear();
    if (otherFormat) {
        // Set before the delayed read, so that sizesError is empty only after readDataSizes() has
        // succeeded for the current path.
        sizesError = tr("The file has not been read yet.");
        sizesTimer.start();
    } else {
        // Drops a read still pending for the previous path.
        sizesTimer.stop();
    }
}

// Switches between typed sizes and sizes taken from the file, keeping the user's texts in
// typedTexts meanwhile.
void NewProjectDialog::setOtherFormat(bool other)
{
    // Runs on each edit of the path, so this return is what protects typedTexts: a second pass
    // with other set would save the cleared fields over the user's entries.
    if (other == otherFormat)
        return;
    otherFormat = other;
    QLineEdit *const sizes[] = {individualsEdit, ploidyEdit, lociEdit};
    QLineEdit *const extras[] = {extraRowsEdit, extraColumnsEdit};
    if (other) {
        // Saved in a fixed order, for example 150, 2, 10 for the sizes and then 0, 1 for the
        // extras. Restoring walks the same two arrays, so a field added to one must be handled in
        // both directions.
        typedTexts.clear();
        for (QLineEdit *edit : sizes) {
            typedTexts << edit->text();
            edit->clear();
            // Read-only rather than disabled, since these fields go on to show the values found in
            // the file. The extras have no use there and are fixed at 0 and disabled.
            edit->setReadOnly(true);
        }
        for (QLineEdit *edit : extras) {
            typedTexts << edit->text();
            edit->setText(QStringLiteral("0"));
            edit->setEnabled(false);
        }
        return;
    }
    int n = 0;
    for (QLineEdit *edit : sizes) {
        edit->setReadOnly(false);
        // value() gives an empty text for an index that was not saved, where operator[] would be
        // out of range.
        edit->setText(typedTexts.value(n++));
    }
    for (QLineEdit *edit : extras) {
        edit->setEnabled(true);
        edit->setText(typedTexts.value(n++));
    }
}

// The sizes of a VCF/BCF or PLINK file come from the file itself, through
// the engine's readers.
void NewProjectDialog::readDataSizes()
{
    // checkInput() calls this directly as well; without the stop, a pending timeout would read the
    // same file a second time.
    sizesTimer.stop();
    if (!otherFormat)
        return;
    const QString fileName = projectDataEdit->text();
    GenotypeFileInfo info;
    std::string error;
    bool read = false;
    {
        WaitCursor wait;
        // encodeName() turns the path into the bytes the file system uses, which the engine's
        // readers expect.
        read = ProbeGenotypeFile(QFile::encodeName(fileName).toStdString(), info, error);
    }
    if (!read) {
        sizesError = QString::fromStdString(error);
        // Clears sizes left from an earlier file, so they cannot pass for this one's. The error
        // stays in sizesError for checkInput().
        individualsEdit->clear();
        ploidyEdit->clear();
        lociEdit->clear();
        dataInfoLabel->setText(sizesError);
        return;
    }
    sizesError.clear();
    individualsEdit->setText(QString::number(info.N));
    ploidyEdit->setText(QString::number(info.A));
    lociEdit->setText(QString::number(info.L));
    dataInfoLabel->setText(tr("%1 file: %2 individuals, ploidy %3, %4 loci, read from the file.")
                               .arg(QString::fromLatin1(GenotypeFormatTitle(info.Format)))
                               .arg(info.N)
                               .arg(info.A)
                               .arg(info.L));
}

// Proposes the layout of a Structure-layout file; the user checks each
// field, and OK checks them against the file as for any typed entry.
void NewProjectDialog::detectLayout()
{
    const QString fileName = projectDataEdit->text();
    // isFile() also refuses a folder, which a plain test for existence would let through.
    if (!QFileInfo(fileName).isFile()) {
        warn(tr("The specified project data does not exist."));
        return;
    }
    // Hands over the ploidy only if the field is acceptable; otherwise 0, a value the field itself
    // never accepts.
    const int ploidy = isAcceptable(ploidyEdit) ? ploidyEdit->text().toInt() : 0;
    LayoutProposal proposal;
    std::string error;
    bool detected = false;
    {
        // The block ends before any message box opens, so the wait cursor does not stay up while
        // the user reads a warning.
        WaitCursor wait;
        detected = DetectStructureLayout(QFile::encodeName(fileName).toStdString(), ploidy, proposal, error);
    }
    if (!detected) {
        // One arg() call with both texts: a "%2" within the file name is then not taken for a
        // placeholder, as it would be with chained calls.
        warn(tr("Cannot detect the layout of data file %1:\n%2").arg(fileName, QString::fromStdString(error)));
        return;
    }
    // Missing data value and ploidy are not touched by the proposal.
    extraRowsEdit->setText(QString::number(proposal.ExtraRows));
    extraColumnsEdit->setText(QString::number(proposal.ExtraColumns));
    lociEdit->setText(QString::number(proposal.Loci));
    // Written only when the count is positive and fits the field's int range; otherwise the user's
    // entry stays as it was.
    if (proposal.Individuals > 0 && proposal.Individuals <= INT_MAX)
        individualsEdit->setText(QString::number(proposal.Individuals));
    dataInfoLabel->setText(tr("Detected from the file; please check every field.\n%1")
                               .arg(QString::fromStdString(DescribeLayoutProposal(proposal)).trimmed()));
}

void NewProjectDialog::viewData()
{
    const QString fileName = projectDataEdit->text();
    if (!QFile::exists(fileName)) {
        warn(tr("The specified project data does not exist."));
        return;
    }

    auto *viewer = new QDialog;
    // The viewer has no parent, so closing is what deletes it. That is why a failed load below
    // also ends in close(), though the dialog was never shown.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(tr("Project Data"));
    auto *dataWindow = new DataWindow;
    auto *layout = new QHBoxLayout(viewer);
    // Adding to the viewer's layout makes dataWindow its child, so it is deleted along with the
    // viewer.
    layout->addWidget(dataWindow);
    viewer->resize(480, 320);

    if (dataWindow->loadFile(fileName))
        viewer->exec();
    else
        viewer->close();
}

// Returns the number of fields for each line that has at least one ASCII letter, digit or
// underscore. Blank lines and lines of punctuation only are left out: "1 -9 3" adds 3, while "---
// ..." adds nothing. A file that cannot be opened gives a warning and an empty list.
QList<int> NewProjectDialog::verifyDataFile(const QString &fileName)
{
    QList<int> fieldCounts;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        warn(tr("Cannot verify data file %1!").arg(fileName));
        return fieldCounts;
    }

    // Made after the open check, so that its warning shows a normal cursor; it lasts until the
    // function returns.
    WaitCursor wait;
    QTextStream in(&file);
    QString line;
    bool firstLine = true;
    // Reuses one string for all lines. The pointers begin and end point into it and hold only
    // until the next read.
    while (in.readLineInto(&line)) {
        // A byte order mark before the first field is no part of it: with a
        // blank after it, it would count as a field of its own. The stream
        // drops a UTF-8 mark it recognises; this one is left if it was not.
        if (firstLine && line.startsWith(QChar::ByteOrderMark))
            line.remove(0, 1);
        firstLine = false;
        const QChar *begin = line.constData();
        const QChar *end = begin + line.size();
        if (fieldsplit::hasWordChar(begin, end))
            fieldCounts.append(static_cast<int>(std::min<qsizetype>(fieldsplit::countFields(begin, end), INT_MAX)));
    }
    return fieldCounts;
}

// Stops at the first failure with one warning. The cheap checks of names and paths come first, and
// the scan of the whole data file last.
bool NewProjectDialog::checkInput()
{
    const QString projectName = projectNameEdit->text();
    const QString projectPath = projectPathEdit->text();
    const QString projectData = projectDataEdit->text();

    if (projectName.isEmpty()) {
        warn(tr("Project name cannot be empty."));
        return false;
    }
    if (projectPath.isEmpty() || !QDir(projectPath).exists()) {
        warn(tr("The specified project path does not exist."));
        return false;
    }
    // Guards the project file that this folder and name lead to, so an existing project is not
    // taken over.
    if (QFile::exists(projectPath + "/" + projectName + ".kpj")) {
        warn(tr("A project with same name already exists.\nPlease change the name of your project."));
        return false;
    }
    if (projectData.isEmpty() || !QFile::exists(projectData)) {
        warn(tr("The specified project data does not exist."));
        return false;
    }
    // Compares directories rather than path texts, so a different spelling of the same folder,
    // such as a trailing separator, does not matter.
    if (QFileInfo(projectData).absoluteDir() != QDir(projectPath)) {
        warn(tr("Please put data in the same directory of project."));
        return false;
    }
    // The file is read again: it may have changed since it was chosen.
    if (otherFormat) {
        // Also refills the size fields, which the number checks below then test like typed ones.
        readDataSizes();
        if (!sizesError.isEmpty()) {
            warn(tr("Cannot read data file %1:\n%2").arg(projectData, sizesError));
            return false;
        }
    }

    // Follows the order of the form, so the first warning is about the topmost wrong field. The
    // missing data value is checked for each format.
    const std::pair<QLineEdit *, QString> numberChecks[] = {
        {individualsEdit, tr("Invalid Number of Individuals")},
        {ploidyEdit, tr("Invalid Ploidy")},
        {lociEdit, tr("Invalid Number of Loci")},
        {missingDataEdit, tr("Please use a negative integer to represent missing data.")},
        {extraRowsEdit, tr("Invalid Number of Extra Rows")},
        {extraColumnsEdit, tr("Invalid Number of Extra Columns")},
    };
    for (const auto &[edit, message] : numberChecks) {
        if (!isAcceptable(edit)) {
            warn(message);
            return false;
        }
    }

    // The reader has checked the file's genotypes against its sizes.
    if (otherFormat)
        return true;

    // Products and sums of fields up to the largest int need 64 bits.
    const qint64 individuals = individualsEdit->text().toInt(nullptr, 10);
    const qint64 ploidy = ploidyEdit->text().toInt(nullptr, 10);
    const qint64 loci = lociEdit->text().toInt(nullptr, 10);
    const qint64 extraRows = extraRowsEdit->text().toInt(nullptr, 10);
    const qint64 extraColumns = extraColumnsEdit->text().toInt(nullptr, 10);

    const QList<int> fieldCounts = verifyDataFile(projectData);

    // Each individual takes one row per allele copy: 150 individuals of ploidy 2 and 1 extra row
    // make 301. Since verifyDataFile() leaves out lines without word characters, empty lines at
    // the end do no harm.
    const qint64 expectedRows = extraRows + individuals * ploidy;
    if (fieldCounts.size() != expectedRows) {
        warn(tr("According to your input, there should be totally %1 rows in data file,\n"
                "but the program detected there are actually %2 rows in data file.\n\n"
                "Please check whether you have correctly input:\n"
                "Number of Individuals\nPloidy\nNumber of Extra Rows")
                 .arg(expectedRows)
                 .arg(fieldCounts.size()));
        return false;
    }

    const qint64 expectedColumns = loci + extraColumns;
    // Begins after the extra rows, whose width is free. With 10 loci and 2 extra columns, every
    // later row needs 12 fields. The index counts the lines kept by verifyDataFile(), not lines of
    // the file.
    for (qsizetype i = extraRows; i < fieldCounts.size(); ++i) {
        if (fieldCounts[i] != expectedColumns) {
            warn(tr("According to your input, there should be %1 columns in data area,\n"
                    "but the program detected there are actually %2 columns in data area.\n\n"
                    "Please check whether you have correctly input:\n"
                    "Number of Loci\nNumber of Extra Columns\nNumber of Extra Rows")
                     .arg(expectedColumns)
                     .arg(fieldCounts[i]));
            return false;
        }
    }
    return true;
}

void NewProjectDialog::warn(const QString &text)
{
    QMessageBox::warning(this, tr("KELMARA GUI"), text);
}
