/*
 * Runs a NewProjectDialog through QtTest by filling its line edits, clicking its buttons and
 * comparing the resulting message boxes, field texts and dialog result. Fixture files are written
 * once into a temporary folder before the tests, which then share those files and build a fresh
 * dialog each. The consistency checks are table driven: a row lists nine field texts and the
 * expected messages, with placeholders for folders that the test function replaces before typing.
 * Modal windows are answered by helpers or catchers set up before the click, so that a test can go
 * on to compare what they recorded.
 */
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "answers.h"
#include "dialogs/newprojectdialog.h"
#include "modal.h"
#include "viewer_checks.h"
#include "viewers/datawindow.h"
#include "widget_texts.h"

namespace {

// These texts are compared whole with what the message boxes show, so a change of wording in the
// dialog has to be repeated here.
const QString NameEmpty = "Project name cannot be empty.";
const QString PathMissing = "The specified project path does not exist.";
const QString ProjectExists = "A project with same name already exists.\nPlease change the name of your project.";
const QString DataMissing = "The specified project data does not exist.";
const QString DataElsewhere = "Please put data in the same directory of project.";

// Takes 64-bit counts because the expected total can exceed an int: 2147483647 individuals of
// ploidy 2 plus one extra row make 4294967295.
QString rowMessage(qint64 expected, qint64 actual)
{
    return QString("According to your input, there should be totally %1 rows in data file,\n"
                   "but the program detected there are actually %2 rows in data file.\n\n"
                   "Please check whether you have correctly input:\n"
                   "Number of Individuals\nPloidy\nNumber of Extra Rows")
        .arg(expected)
        .arg(actual);
}

// The column counterpart of rowMessage. The expected count is loci plus extra columns, which also
// outgrows an int: 2147483647 + 1 = 2147483648.
QString columnMessage(qint64 expected, qint64 actual)
{
    return QString("According to your input, there should be %1 columns in data area,\n"
                   "but the program detected there are actually %2 columns in data area.\n\n"
                   "Please check whether you have correctly input:\n"
                   "Number of Loci\nNumber of Extra Columns\nNumber of Extra Rows")
        .arg(expected)
        .arg(actual);
}

// The values serve as list indexes, so their order must match the defaults in entry() and the
// edits in editsOf(). A field added in one place only would shift texts into the wrong edit.
enum Field { Name, Path, Data, Individuals, Ploidy, Loci, Missing, ExtraRows, ExtraColumns };

// A correct entry for data.txt: 3 individuals, ploidy 2, 5 loci, one header
// row and one extra column; "$P" stands for the project folder.
QStringList entry(std::initializer_list<std::pair<Field, QString>> changes = {})
{
    // These defaults agree with data.txt: 3 * 2 + 1 = 7 rows and 5 + 1 = 6 columns. A test row
    // therefore changes just the fields it wants to be wrong.
    QStringList fields{"study", "$P", "$P/data.txt", "3", "2", "5", "-9", "1", "1"};
    for (const auto &[field, value] : changes)
        fields[field] = value;
    return fields;
}

// Returns the edits in Field order, which lets the tests fill them from an entry() list by index
// and lets mid(3) pick everything from the individuals onwards.
QList<QLineEdit *> editsOf(NewProjectDialog &d)
{
    return {d.projectNameEdit, d.projectPathEdit, d.projectDataEdit, d.individualsEdit, d.ploidyEdit,
            d.lociEdit,        d.missingDataEdit, d.extraRowsEdit,   d.extraColumnsEdit};
}

// Reads the fields back in Field order, so the result can be compared directly with a list built
// by entry().
QStringList textsOf(NewProjectDialog &d)
{
    QStringList texts;
    for (QLineEdit *e : editsOf(d))
        texts << e->text();
    return texts;
}

} // namespace

// Drives the new project dialog: every check of OK in its order, the file
// scan, the two choosers and the data viewer.
class TestNewProjectDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Absolute path of the project folder, empty until initTestCase has run; it replaces "$P" in
    // the test rows.
    QString project;
    // A sibling of the project folder, for data that lies outside it; it replaces "$O" in the test
    // rows.
    QString other;

    // Ends each copy with a newline, so a block can be joined to further lines without gluing two
    // rows together.
    static QByteArray dataLines(int count, const QByteArray &line) { return (line + "\n").repeated(count); }

private slots:
    // QtTest calls this once before the other slots. If one of its checks fails, the remaining
    // tests are not run, so they can rely on the folders and files.
    void initTestCase()
    {
        project = dir.filePath("proj");
        other = dir.filePath("other");
        QVERIFY(QDir().mkpath(project + "/sub"));
        // A folder in place of a data file: it exists and lies directly in the project, so it gets
        // past those two checks and fails only when it is opened.
        QVERIFY(QDir().mkpath(project + "/folderdata"));
        QVERIFY(QDir().mkpath(other));

        // The header has five fields and the rows six. With one extra row declared, the column
        // check must skip the header, or 5 against 6 would be reported.
        const QByteArray header = "L1 L2 L3 L4 L5\n";
        const QByteArray row = "ind1 1 2 3 4 5";
        writeFixture(project + "/data.txt", header + dataLines(6, row));
        // Only lines holding a word character count as rows, so this file still has 7: the header
        // and two blocks of three. The hyphen line, though not blank, must not be counted.
        writeFixture(project + "/blanks.txt",
                     "\n" + header + "   \t \n" + dataLines(3, row) + "- - -\n-----\n\n ; , .\n" + dataLines(3, row));
        // Keeps the 7 rows that pass the row check but has two short lines, of 5 and then 4
        // fields. The different lengths show which of them is reported.
        writeFixture(project + "/short.txt", header + row + "\nind2 1 2 3 4\n" + row + "\nind4 1 2 3\n" +
                                                 dataLines(2, row));
        writeFixture(project + "/extracolumn.txt", header + dataLines(6, row + " 6"));
        writeFixture(project + "/noheader.txt", dataLines(4, "1 2 3"));
        // The short line comes first, where it would go unnoticed if the column check skipped a
        // line although no extra rows are declared.
        writeFixture(project + "/shortfirst.txt", "1 2\n" + dataLines(3, "1 2 3"));
        // Blocks the project name "existing", since OK refuses a name whose .kpj file is already
        // in the project folder.
        writeFixture(project + "/existing.kpj", "[Project]\n");
        writeFixture(project + "/sub/data.txt", header + dataLines(6, row));
        writeFixture(other + "/data.txt", header + dataLines(6, row));
        // A byte order mark before the first field, once glued to it and
        // once followed by a blank.
        writeFixture(project + "/bom.txt", "\xEF\xBB\xBF" + dataLines(4, "1 2 3"));
        writeFixture(project + "/bomblank.txt", "\xEF\xBB\xBF " + dataLines(4, "1 2 3"));

        // Three diploid samples at four loci as VCF, and at two SNPs as a
        // PLINK set, whose .bed bytes follow the format's definition: two
        // bits a sample, the first sample in the lowest bits; 00 A1/A1,
        // 01 missing, 10 A1/A2, 11 A2/A2, with A2 the allele coded 0.
        writeFixture(project + "/calls.vcf",
                     "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                     "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                     "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tanna\tben\tcleo\n"
                     "1\t100\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\t./.\n"
                     "1\t200\t.\tC\tT,G\t.\t.\t.\tGT\t0|2\t0/0\t1/2\n"
                     "1\t300\t.\tG\tA\t.\t.\t.\tGT\t0/0\t0/1\t1/1\n"
                     "1\t400\t.\tT\tC\t.\t.\t.\tGT\t1/0\t./.\t0/0\n");
        // The column line stops after POS, so there is no sample to read and the file has to be
        // refused.
        writeFixture(project + "/cut.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\n");
        // Three samples at two bits each fit into one byte, so after the three leading bytes there
        // is one byte for each of the two SNPs.
        writeFixture(project + "/set.bed", QByteArray("\x6c\x1b\x01\x0b\x2d", 5));
        writeFixture(project + "/set.bim", "1\tsnp1\t0\t100\tG\tA\n1\tsnp2\t0\t200\tT\tC\n");
        writeFixture(project + "/set.fam", "f1 s1 0 0 0 -9\nf2 s2 0 0 0 -9\nf3 s3 0 0 0 -9\n");
        // A header row and two extra columns (name, population) before
        // three loci, two rows an individual.
        QByteArray labelled = "loc1 loc2 loc3\n";
        // Both rows of an individual carry the same name, giving 6 data rows of 5 fields below a
        // header of 3.
        for (int i = 1; i <= 3; ++i)
            labelled += dataLines(2, "ind" + QByteArray::number(i) + " pop1 1 2 -9");
        writeFixture(project + "/labelled.txt", labelled);
    }

    // Walks the focus chain with real Tab presses, starting from the name edit, which is why that
    // edit is not in the expected list.
    void tabFollowsTheLayout()
    {
        NewProjectDialog dialog(nullptr);
        dialog.projectDataEdit->setText("data.txt");  // enables View Data...
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // Without an active window QApplication::focusWidget() is null, and the key clicks below
        // would have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.projectNameEdit->setFocus();
        const QList<QWidget *> expected{dialog.projectPathEdit, button(dialog, "browsePathButton"),
                                        dialog.projectDataEdit, button(dialog, "browseDataButton"),
                                        button(dialog, "viewDataButton"), button(dialog, "detectButton"),
                                        dialog.individualsEdit,
                                        dialog.ploidyEdit, dialog.lociEdit, dialog.missingDataEdit,
                                        dialog.extraRowsEdit, dialog.extraColumnsEdit, button(dialog, "OK"),
                                        button(dialog, "Cancel")};
        // The key goes to whichever widget has the focus at that moment, so each step depends on
        // the one before and the first wrong stop ends the test.
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void startsWithDefaultsAndViewDataDisabled()
    {
        NewProjectDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QString("New Project"));
        QCOMPARE(textsOf(dialog), (QStringList{"", "", "", "", "2", "", "-9", "0", "0"}));
        QPushButton *viewData = button(dialog, "View Data...");
        QVERIFY(!viewData->isEnabled());
        // Push buttons in a QDialog are autoDefault unless told otherwise. Such a button becomes
        // the default one while focused, and Enter would then open a chooser or the viewer instead
        // of pressing OK.
        for (const char *name : {"browsePathButton", "browseDataButton", "viewDataButton"})
            QVERIFY(!button(dialog, name)->autoDefault());
        QVERIFY(button(dialog, "OK")->isDefault());

        const QStringList labels = labelTexts(dialog);
        for (const char *label : {"Project Name:", "Project Path:", "Project Data:", "Number of Individuals:",
                                     "Ploidy:", "Number of Loci:", "Missing Data Value:", "Number of Extra Rows:",
                                     "Number of Extra Columns:"})
            QVERIFY2(labels.contains(label), label);

        // Any text is enough to enable the button. Whether the file exists is checked only on the
        // click, as viewDataOfMissingFileWarns shows.
        dialog.projectDataEdit->setText("x");
        QVERIFY(viewData->isEnabled());
        dialog.projectDataEdit->clear();
        QVERIFY(!viewData->isEnabled());
    }

    // The number in a row's name is the position of the check in the sequence. Rows with several
    // wrong fields prove the order, because only the earliest failure may be reported.
    void okRunsTheChecksInOrder_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("messages");

        // Rows that end in acceptance reuse the name "study" in the same folder, which works
        // because accepting does not itself leave a project file behind.
        QTest::newRow("all consistent") << entry() << QStringList();
        QTest::newRow("1 empty name, everything else wrong too")
            << entry({{Name, ""}, {Path, ""}, {Individuals, ""}}) << QStringList{NameEmpty};
        QTest::newRow("2 empty path") << entry({{Path, ""}}) << QStringList{PathMissing};
        QTest::newRow("2 missing path") << entry({{Path, "$P/nowhere"}}) << QStringList{PathMissing};
        // The data field is empty as well, so a message about missing data here would mean that
        // checks 3 and 4 had changed places.
        QTest::newRow("3 project file exists, before the data is looked at")
            << entry({{Name, "existing"}, {Data, ""}}) << QStringList{ProjectExists};
        QTest::newRow("4 empty data") << entry({{Data, ""}}) << QStringList{DataMissing};
        QTest::newRow("4 missing data") << entry({{Data, "$P/missing.txt"}}) << QStringList{DataMissing};
        // Being somewhere below the project folder is not enough; the file must lie directly in
        // it.
        QTest::newRow("5 data in a sub-folder") << entry({{Data, "$P/sub/data.txt"}}) << QStringList{DataElsewhere};
        QTest::newRow("5 data in another folder") << entry({{Data, "$O/data.txt"}}) << QStringList{DataElsewhere};
        QTest::newRow("6 individuals empty") << entry({{Individuals, ""}})
                                             << QStringList{"Invalid Number of Individuals"};
        QTest::newRow("6 individuals 0") << entry({{Individuals, "0"}}) << QStringList{"Invalid Number of Individuals"};
        // The comma must make the number invalid and not be read as a thousands separator, which
        // would let 1000 through to the row check.
        QTest::newRow("6 individuals with digit grouping")
            << entry({{Individuals, "1,000"}}) << QStringList{"Invalid Number of Individuals"};
        QTest::newRow("7 ploidy 0, loci wrong too")
            << entry({{Ploidy, "0"}, {Loci, ""}}) << QStringList{"Invalid Ploidy"};
        QTest::newRow("8 loci empty") << entry({{Loci, ""}}) << QStringList{"Invalid Number of Loci"};
        QTest::newRow("9 missing value 0")
            << entry({{Missing, "0"}}) << QStringList{"Please use a negative integer to represent missing data."};
        QTest::newRow("9 missing value empty")
            << entry({{Missing, ""}}) << QStringList{"Please use a negative integer to represent missing data."};
        // The largest value allowed; together with the row for 0 it fixes the boundary.
        QTest::newRow("9 missing value -1 passes") << entry({{Missing, "-1"}}) << QStringList();
        QTest::newRow("10 extra rows negative") << entry({{ExtraRows, "-1"}})
                                                << QStringList{"Invalid Number of Extra Rows"};
        QTest::newRow("11 extra columns not a number")
            << entry({{ExtraColumns, "x"}}) << QStringList{"Invalid Number of Extra Columns"};
        // 4 individuals * ploidy 2 + 1 extra row = 9 expected rows, against the 7 in data.txt.
        QTest::newRow("12 one individual too many") << entry({{Individuals, "4"}}) << QStringList{rowMessage(9, 7)};
        QTest::newRow("12 header not declared") << entry({{ExtraRows, "0"}}) << QStringList{rowMessage(6, 7)};
        // In 32-bit arithmetic the product would wrap around, so the exact figure in the message
        // shows that the total is computed in a wider type.
        QTest::newRow("12 expected rows beyond the int range")
            << entry({{Individuals, "2147483647"}}) << QStringList{rowMessage(4294967295LL, 7)};
        // The one case with two messages: the failed read is reported first, then the scan's empty
        // result goes through the row check as 0 rows against 3 * 2 + 1 = 7.
        QTest::newRow("12 unreadable data file")
            << entry({{Data, "$P/folderdata"}})
            << QStringList{QString("Cannot verify data file %1!").arg("$P/folderdata"), rowMessage(7, 0)};
        // Now 5 + 0 columns are expected, while the data rows have 6 fields. The row count still
        // fits, so the column check is reached.
        QTest::newRow("13 extra column not declared") << entry({{ExtraColumns, "0"}})
                                                      << QStringList{columnMessage(5, 6)};
        QTest::newRow("13 one column too many") << entry({{Data, "$P/extracolumn.txt"}})
                                                << QStringList{columnMessage(6, 7)};
        // The line with 5 fields is reported and the later one with 4 is not, so the check stops
        // at the first mismatch.
        QTest::newRow("13 first short line only") << entry({{Data, "$P/short.txt"}})
                                                  << QStringList{columnMessage(6, 5)};
        QTest::newRow("13 expected columns beyond the int range")
            << entry({{Loci, "2147483647"}}) << QStringList{columnMessage(2147483648LL, 6)};
        QTest::newRow("blank, hyphen and punctuation lines are ignored")
            << entry({{Data, "$P/blanks.txt"}}) << QStringList();
        // Two individuals of ploidy 2 need 4 rows and three loci need 3 columns, which is what the
        // file holds with no extras declared.
        QTest::newRow("diploid file without header keeps the defaults")
            << entry({{Data, "$P/noheader.txt"}, {Individuals, "2"}, {Loci, "3"}, {ExtraRows, "0"}, {ExtraColumns, "0"}})
            << QStringList();
        QTest::newRow("byte order mark glued to the first field")
            << entry({{Data, "$P/bom.txt"}, {Individuals, "2"}, {Loci, "3"}, {ExtraRows, "0"}, {ExtraColumns, "0"}})
            << QStringList();
        QTest::newRow("byte order mark and a blank before the first field")
            << entry({{Data, "$P/bomblank.txt"}, {Individuals, "2"}, {Loci, "3"}, {ExtraRows, "0"}, {ExtraColumns, "0"}})
            << QStringList();
        // The 4 rows fit 2 * 2 + 0, so the row check passes and the first line's 2 fields are
        // compared with the expected 3.
        QTest::newRow("without extra rows the first line is checked")
            << entry({{Data, "$P/shortfirst.txt"}, {Individuals, "2"}, {Loci, "3"}, {ExtraRows, "0"}, {ExtraColumns, "0"}})
            << QStringList{columnMessage(3, 2)};
    }

    void okRunsTheChecksInOrder()
    {
        QFETCH(QStringList, fields);
        QFETCH(QStringList, messages);
        // The search text is a plain string and not a regular expression, so the dollar sign is
        // matched literally.
        fields.replaceInStrings("$P", project).replaceInStrings("$O", other);
        // One expected message quotes the data path, so the placeholder has to be replaced here
        // too.
        messages.replaceInStrings("$P", project);

        NewProjectDialog dialog(nullptr);
        const QList<QLineEdit *> edits = editsOf(dialog);
        for (int i = 0; i < edits.size(); ++i)
            edits[i]->setText(fields[i]);
        // The dialog must really be on screen, or the later isVisible() checks could not tell a
        // closed dialog from one never shown.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); });
        QCOMPARE(shown, messages);
        // OK must leave the entries as typed whether it accepts or refuses, so the user can
        // correct a single field.
        QCOMPARE(textsOf(dialog), fields);
        if (messages.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
        } else {
            QVERIFY(dialog.isVisible());
            // Rejected is also the result a new dialog starts with, so it takes the visibility
            // check as well to tell a refused OK from a cancelled dialog.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    void warningsAreTitledKelmaraGui()
    {
        NewProjectDialog dialog(nullptr);
        QString title;
        // Calls accept() on an untouched dialog: its name is empty, so the very first check raises
        // the box whose title is wanted.
        const QString text = answerMessageBoxDuring([&] { dialog.accept(); }, QMessageBox::Ok, &title);
        QCOMPARE(text, NameEmpty);
        QCOMPARE(title, QString("KELMARA GUI"));
    }

    // The fields are left empty, which OK would refuse with a message. No message at all therefore
    // means that the checks were not run.
    void cancelSkipsTheChecks()
    {
        NewProjectDialog dialog(nullptr);
        dialog.show();
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "Cancel")->click(); });
        QVERIFY(shown.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // Random lines of blanks, words, hyphens and non-ASCII text are counted
    // as matching "\w" and splitting on "\s+|\t+" would count them.
    void scanCountsFieldsLikeTheRegularExpressions()
    {
        // The non-ASCII pieces are a no-break space, an accented letter and an em space. Without
        // Unicode properties the patterns treat none of them as a word character or a separator,
        // so "12", a no-break space and "Loc" in a row make one field.
        const QList<QByteArray> pieces = {" ", "\t", "\v", "\f", "\r", "12", "-9", "_", "-", "--", ".,;",
                                          "\xC2\xA0", "\xC3\xA9", "\xE2\x80\x83", "Loc"};
        const QString path = writeFixture(dir.filePath("random.txt"), randomLines(pieces, 7, 500, 10));

        QList<int> expected;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&file);
        const QRegularExpression word("\\w");
        const QRegularExpression separators("\\s+|\\t+");
        while (!in.atEnd()) {
            const QString line = in.readLine();
            // A line without a word character adds no entry, not even a zero, so the list's length
            // is the row count and each entry is the field count of one row.
            if (line.contains(word))
                expected << int(line.split(separators, Qt::SkipEmptyParts).size());
        }

        NewProjectDialog dialog(nullptr);
        // Comparing whole lists checks which lines are counted, their order and their field counts
        // at once.
        QCOMPARE(dialog.verifyDataFile(path), expected);
    }

    void browseFolderAndDataFile()
    {
        NewProjectDialog dialog(nullptr);
        dialog.show();

        // Starts as a text that is no folder, so a handler that never ran cannot pass for a
        // correct start folder.
        QString openedIn = "unset";
        QString title;
        answerFileDialogDuring([&] { button(dialog, "browsePathButton")->click(); },
                               [&](QFileDialog *d) {
                                   title = d->windowTitle();
                                   filedialog::choose(d, project);
                               });
        QCOMPARE(title, QString("Choose Project Path"));
        QCOMPARE(dialog.projectPathEdit->text(), project);

        answerFileDialogDuring([&] { button(dialog, "browseDataButton")->click(); },
                               [&](QFileDialog *d) {
                                   openedIn = d->directory().absolutePath();
                                   title = d->windowTitle();
                                   filedialog::choose(d, other + "/data.txt");
                               });
        QCOMPARE(title, QString("Choose Project Data File"));
        // With no data file chosen yet, the data chooser starts in the project path picked just
        // before.
        QCOMPARE(openedIn, project);
        QCOMPARE(dialog.projectDataEdit->text(), other + "/data.txt");

        // The data file's folder is where both choosers open next.
        answerFileDialogDuring([&] { button(dialog, "browsePathButton")->click(); },
                               [&](QFileDialog *d) {
                                   openedIn = d->directory().absolutePath();
                                   filedialog::cancel(d);
                               });
        QCOMPARE(openedIn, other);
        // Cancelling must keep the earlier path and not replace it with the chooser's empty
        // answer.
        QCOMPARE(dialog.projectPathEdit->text(), project);
    }

    // The root consists of nothing but its separator, so trimming it like other folders would
    // leave an empty path.
    void browseRootFolderKeepsItsSeparator()
    {
        NewProjectDialog dialog(nullptr);
        dialog.show();
        answerFileDialogDuring([&] { button(dialog, "browsePathButton")->click(); },
                               [&](QFileDialog *d) { filedialog::choose(d, "/"); });
        QCOMPARE(dialog.projectPathEdit->text(), QString("/"));
    }

    void chosenFolderLosesOneTrailingSeparator_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("kept");
        QTest::newRow("trailing slash") << "/data/proj/" << "/data/proj";
        // Exactly one separator goes, so a doubled one leaves a single slash at the end.
        QTest::newRow("only one slash is dropped") << "/data/proj//" << "/data/proj/";
        QTest::newRow("no separator") << "/data/proj" << "/data/proj";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("empty answer of a cancelled chooser") << "" << "";
#ifdef Q_OS_WIN
        QTest::newRow("trailing backslash") << "C:\\data\\proj\\" << "C:\\data\\proj";
        // The separator has to stay, because "C:" alone means the current folder of that drive and
        // not its root.
        QTest::newRow("drive root") << "C:/" << "C:/";
#else
        // Outside Windows a backslash is an ordinary character in file names, and removing it
        // would name a different folder.
        QTest::newRow("backslash is part of a name") << "/data/proj\\" << "/data/proj\\";
#endif
    }

    void chosenFolderLosesOneTrailingSeparator()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, kept);
        QCOMPARE(NewProjectDialog::withoutTrailingSeparator(chosen), kept);
    }

    void viewDataShowsTheFileInAModalViewer()
    {
        NewProjectDialog dialog(nullptr);
        dialog.projectDataEdit->setText(project + "/data.txt");
        QString title;
        QSize size;
        // No model has -1 rows, so the value survives only if no DataWindow was found in the
        // viewer.
        int rows = -1;
        QPointer<QWidget> viewer;
        // Created before the click, because its callback has to read and close the viewer while
        // that is open. The QPointer makes the later delete harmless if the catcher has already
        // gone.
        QPointer<ModalCatcher> catcher = new ModalCatcher([&](QWidget *w) {
            viewer = w;
            title = w->windowTitle();
            size = w->size();
            if (auto *data = w->findChild<DataWindow *>())
                rows = data->model()->rowCount();
            w->close();
        });
        button(dialog, "viewDataButton")->click();
        delete catcher;
        QCOMPARE(title, QString("Project Data"));
        QCOMPARE(size, QSize(480, 320));
        // The viewer counts the header line as well: 1 + 6 rows.
        QCOMPARE(rows, 7);
        // Objects released with deleteLater() go only when such events are delivered, and no event
        // loop is running here. After this call a null pointer proves that the viewer was
        // destroyed and not just hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull());
    }

    // VCF/BCF and PLINK files describe themselves: their sizes are read
    // from the file through the engine's readers and cannot be typed, and
    // extra rows and columns do not apply. Typed values come back when the
    // name is one of a Structure-layout file again.
    void otherFormatsShowTheSizesOfTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("sizes"); // individuals, ploidy, loci
        QTest::addColumn<QString>("firstSample");
        QTest::addColumn<QStringList>("firstRow");
        // The first sample's calls as displayed: the phased 0|2 appears as 0/2, while 1/0 keeps
        // its allele order.
        QTest::newRow("VCF") << "calls.vcf" << QStringList{"3", "2", "4"} << "anna"
                             << QStringList{"0/1", "0/2", "0/0", "1/0"};
        // The first sample is homozygous for the allele coded 0 at the first SNP and missing at
        // the second.
        QTest::newRow("PLINK binary") << "set.bed" << QStringList{"3", "2", "2"} << "s1"
                                      << QStringList{"0/0", "./."};
    }

    void otherFormatsShowTheSizesOfTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, sizes);
        QFETCH(QString, firstSample);
        QFETCH(QStringList, firstRow);

        NewProjectDialog dialog(nullptr);
        dialog.show();
        dialog.projectNameEdit->setText("formats");
        dialog.projectPathEdit->setText(project);
        // 7 and 9 differ from the sizes of both files, so it is clear later whether a field shows
        // a typed value or one read from the file.
        dialog.individualsEdit->setText("7");
        dialog.lociEdit->setText("9");
        dialog.extraRowsEdit->setText("1");
        // Set last, since changing the data name switches the format and the typed values have to
        // be in place before that.
        dialog.projectDataEdit->setText(project + '/' + file);
        QVERIFY(dialog.isOtherFormat());
        QVERIFY(!button(dialog, "detectButton")->isEnabled());
        // Retries while events are processed, as the sizes need not be there as soon as the name
        // is set. Once the individuals appear, ploidy and loci must be there too.
        QTRY_COMPARE(dialog.individualsEdit->text(), sizes.at(0));
        QCOMPARE(dialog.ploidyEdit->text(), sizes.at(1));
        QCOMPARE(dialog.lociEdit->text(), sizes.at(2));
        for (QLineEdit *edit : {dialog.individualsEdit, dialog.ploidyEdit, dialog.lociEdit})
            QVERIFY(edit->isReadOnly());
        // The extra rows show 0 although 1 was typed; that 1 has to be kept aside for the switch
        // back.
        for (QLineEdit *edit : {dialog.extraRowsEdit, dialog.extraColumnsEdit}) {
            QVERIFY(!edit->isEnabled());
            QCOMPARE(edit->text(), QString("0"));
        }

        // View Data... shows the genotypes, one row a sample.
        QStringList shownRow;
        QString shownSample;
        int rows = -1, columns = -1;
        QPointer<ModalCatcher> catcher = new ModalCatcher([&](QWidget *w) {
            if (auto *data = w->findChild<DataWindow *>()) {
                QAbstractItemModel *model = data->model();
                rows = model->rowCount();
                columns = model->columnCount();
                shownSample = model->headerData(0, Qt::Vertical).toString();
                // Reads the first sample across all loci; if no table was found, the loop is not
                // reached and the list stays empty.
                for (int l = 0; l < columns; ++l)
                    shownRow << model->index(0, l).data().toString();
            }
            w->close();
        });
        button(dialog, "viewDataButton")->click();
        delete catcher;
        QCOMPARE(rows, sizes.at(0).toInt());
        QCOMPARE(columns, sizes.at(2).toInt());
        QCOMPARE(shownSample, firstSample);
        QCOMPARE(shownRow, firstRow);

        // A name of the Structure layout brings the typed values back.
        dialog.projectDataEdit->setText(project + "/data.txt");
        QVERIFY(!dialog.isOtherFormat());
        // From the individuals onwards these are the typed 7, 9 and 1 again, beside the untouched
        // defaults for ploidy, missing value and extra columns.
        QCOMPARE(textsOf(dialog).mid(3), (QStringList{"7", "2", "9", "-9", "1", "0"}));
        QVERIFY(!dialog.individualsEdit->isReadOnly());
        QVERIFY(dialog.extraRowsEdit->isEnabled());

        dialog.projectDataEdit->setText(project + '/' + file);
        // OK is clicked right after the name changes, with no wait for the sizes, so it must cope
        // with a file whose sizes are not yet shown.
        QCOMPARE(answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); }), QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(textsOf(dialog).mid(3), sizes + QStringList({"-9", "0", "0"}));
    }

    void otherFormatThatCannotBeReadIsRefused()
    {
        NewProjectDialog dialog(nullptr);
        dialog.show();
        dialog.projectNameEdit->setText("formats");
        dialog.projectPathEdit->setText(project);
        dialog.projectDataEdit->setText(project + "/cut.vcf");
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); });
        QCOMPARE(shown.size(), 1);
        // Only the start is compared, because the text after the line break gives the reason for
        // the failure and may vary.
        QVERIFY2(shown.first().startsWith("Cannot read data file " + project + "/cut.vcf:\n"), qPrintable(shown.first()));
        QVERIFY(dialog.isVisible());
        // A failed read must not leave sizes behind that look as if they came from the file.
        QVERIFY(dialog.individualsEdit->text().isEmpty());
    }

    // Detect from file proposes; the user's fields are filled and still
    // editable, and OK checks them as typed ones.
    void detectFromFileProposesTheLayout()
    {
        NewProjectDialog dialog(nullptr);
        dialog.show();
        dialog.projectNameEdit->setText("detected");
        dialog.projectPathEdit->setText(project);
        dialog.projectDataEdit->setText(project + "/labelled.txt");
        QVERIFY(button(dialog, "detectButton")->isEnabled());
        QCOMPARE(answerAllMessageBoxesDuring([&] { button(dialog, "detectButton")->click(); }), QStringList());
        // Five fields less three locus names leave 2 extra columns, and 6 data rows at ploidy 2
        // make 3 individuals; the header is the one extra row.
        QCOMPARE(textsOf(dialog).mid(3), (QStringList{"3", "2", "3", "-9", "1", "2"}));
        QVERIFY(!dialog.individualsEdit->isReadOnly() && dialog.extraColumnsEdit->isEnabled());
        QVERIFY(dialog.findChild<QLabel *>("dataInfoLabel")->text().startsWith("Detected from the file"));

        // Without a ploidy the individuals are not guessed; with another
        // ploidy they follow it.
        dialog.individualsEdit->setText("5");
        // The number of individuals is data rows divided by ploidy, so without a ploidy the 5
        // typed above has to stay.
        dialog.ploidyEdit->clear();
        button(dialog, "detectButton")->click();
        QCOMPARE(dialog.individualsEdit->text(), QString("5"));
        // At ploidy 1 each of the 6 data rows is an individual of its own.
        dialog.ploidyEdit->setText("1");
        button(dialog, "detectButton")->click();
        QCOMPARE(dialog.individualsEdit->text(), QString("6"));
        // Back to the layout the file was written with, so that OK finds 3 * 2 + 1 = 7 rows and 3
        // + 2 = 5 columns.
        dialog.ploidyEdit->setText("2");
        button(dialog, "detectButton")->click();

        QCOMPARE(answerAllMessageBoxesDuring([&] { button(dialog, "OK")->click(); }), QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // The dialog is closed by now, but click() works on a hidden button as long as it is
        // enabled. Detection gives the same message for a missing file as OK does.
        dialog.projectDataEdit->setText(project + "/missing.txt");
        QCOMPARE(answerAllMessageBoxesDuring([&] { button(dialog, "detectButton")->click(); }),
                 QStringList{DataMissing});
    }

    void viewDataOfMissingFileWarns()
    {
        NewProjectDialog dialog(nullptr);
        dialog.projectDataEdit->setText(project + "/missing.txt");
        const QString text = answerMessageBoxDuring([&] { button(dialog, "viewDataButton")->click(); });
        QCOMPARE(text, DataMissing);
    }

    void viewDataOfUnreadableFileClosesTheViewer()
    {
        NewProjectDialog dialog(nullptr);
        const QString folder = project + "/folderdata";
        dialog.projectDataEdit->setText(folder);
        // The folder exists, so the missing-file warning does not apply and the failure comes from
        // loading. Exactly one message is expected.
        const QStringList shown = answerAllMessageBoxesDuring([&] { button(dialog, "viewDataButton")->click(); });
        QCOMPARE(shown, QStringList{QString("Cannot load data file %1!").arg(folder)});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The list of top-level widgets includes hidden ones, so a viewer that was closed but not
        // destroyed would be found here.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(w->windowTitle() != "Project Data");
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestNewProjectDialog)
#include "test_newprojectdialog.moc"
