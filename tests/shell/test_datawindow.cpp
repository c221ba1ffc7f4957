/*
 * Writes small files into a temporary folder, loads them into a data window and reads the result
 * back through its item model. cellsOf turns the model into lists of strings, which are compared
 * with hand-written rows or with those splitByRegularExpression makes from the same file. The
 * folder is shared by the tests, so a file name used again overwrites the earlier file. Failures,
 * titles and closing go through the steps in viewer_checks.h.
 */
#include <QAbstractItemModel>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "viewer_checks.h"
#include "viewers/datawindow.h"

using Rows = QList<QStringList>;

// Drives the data window over small files: rows, cells, failures.
class TestDataWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Hides the shared function of the same name; without the :: the call would find this member
    // and recurse.
    QString writeFixture(const QString &name, const QByteArray &bytes)
    {
        return ::writeFixture(dir.filePath(name), bytes);
    }

    // Invalid values are left out, so a short row comes back at its own length: "4 5" in a
    // three-column model gives two strings. An empty cell between filled ones would not show as a
    // gap, as the later cells move left.
    static Rows cellsOf(const QAbstractItemModel *model)
    {
        Rows rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) {
                const QVariant v = model->data(model->index(r, c));
                if (v.isValid())
                    cells << v.toString();
            }
            rows << cells;
        }
        return rows;
    }

    // What reading line by line and splitting on "\s+|\t+" gives.
    static Rows splitByRegularExpression(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QTextStream in(&file);
        const QRegularExpression separators("\\s+|\\t+");
        // Skipping empty parts drops the pieces that a split yields before leading and after
        // trailing blanks.
        Rows rows;
        while (!in.atEnd())
            rows << in.readLine().split(separators, Qt::SkipEmptyParts);
        return rows;
    }

private slots:
    void showsOneRowPerLineAndOneCellPerField_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("columns");

        QTest::newRow("ragged lines leave empty cells at the right")
            << QByteArray("1 2 3\n4 5\n6\n") << Rows{{"1", "2", "3"}, {"4", "5"}, {"6"}} << 3;
        QTest::newRow("leading blanks and runs of blanks and tabs")
            << QByteArray("  \t7\t\t8   9 \t\n") << Rows{{"7", "8", "9"}} << 3;
        QTest::newRow("empty and blank lines are empty rows")
            << QByteArray("1 2\n\n \t \n3 4\n") << Rows{{"1", "2"}, {}, {}, {"3", "4"}} << 2;
        QTest::newRow("last line without line end") << QByteArray("a b\nc") << Rows{{"a", "b"}, {"c"}} << 2;
        QTest::newRow("CR LF line ends") << QByteArray("1 2\r\n3 4\r\n") << Rows{{"1", "2"}, {"3", "4"}} << 2;
        QTest::newRow("empty file") << QByteArray() << Rows{} << 0;
        QTest::newRow("header and extra columns are plain cells")
            << QByteArray("Loc1 Loc2\nind1 pop1 1 -9\nind1 pop1 2 3\n")
            << Rows{{"Loc1", "Loc2"}, {"ind1", "pop1", "1", "-9"}, {"ind1", "pop1", "2", "3"}} << 4;
        QTest::newRow("UTF-8 text with byte order mark")
            << QByteArray("\xEF\xBB\xBF\xC3\x8Ele 12\n") << Rows{{QString::fromUtf8("\xC3\x8Ele"), "12"}} << 2;
        // The length is passed because the text holds zero bytes, at which a plain C string would
        // end: two bytes of order mark and four characters of two bytes each make 10. The literal
        // is split after FE so that the letter a is not read as a further hex digit.
        QTest::newRow("UTF-16 text with byte order mark")
            << QByteArray("\xFF\xFE" "a\0 \0b\0\n\0", 10) << Rows{{"a", "b"}} << 2;
    }

    void showsOneRowPerLineAndOneCellPerField()
    {
        QFETCH(QByteArray, content);
        QFETCH(Rows, rows);
        QFETCH(int, columns);

        DataWindow window(nullptr);
        QVERIFY(window.loadFile(writeFixture("cells.txt", content)));
        QCOMPARE(window.model()->rowCount(), rows.size());
        QCOMPARE(window.model()->columnCount(), columns);
        QCOMPARE(cellsOf(window.model()), rows);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < columns; ++c) {
                const QVariant alignment = window.model()->data(window.model()->index(r, c), Qt::TextAlignmentRole);
                // Cells beyond the end of a short row are not held to an alignment.
                if (c < rows[r].size())
                    QCOMPARE(alignment.toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
            }
        }
    }

    // Lines made of every kind of blank, word and non-ASCII character split
    // exactly as the regular expression splits them.
    void splitsLikeTheRegularExpression()
    {
        // The no-break space and the em space are blanks in Unicode but not to \s without the
        // Unicode properties option, so they must stay inside a field. A splitter relying on
        // QChar::isSpace() would fail here.
        const QList<QByteArray> pieces = {" ", "\t", "\v", "\f", "\r", "  ", "12", "-9", "a_b", "-", "--",
                                          "\xC2\xA0", "\xC3\xA9", "\xE2\x80\x83", "x"};
        const QString path = writeFixture("random.txt", randomLines(pieces, 20240301, 400, 12));

        DataWindow window(nullptr);
        QVERIFY(window.loadFile(path));
        const Rows expected = splitByRegularExpression(path);
        QCOMPARE(cellsOf(window.model()), expected);
        qsizetype widest = 0;
        for (const QStringList &row : expected)
            widest = std::max(widest, row.size());
        QCOMPARE(window.model()->columnCount(), int(widest));
    }

    // More rows than the window keeps split at a time, read in an order that
    // keeps evicting them.
    void readsCellsOfManyRowsInAnyOrder()
    {
        // Columns stay below 100, so r * 100 + c differs for each cell and a mixed-up row or
        // column shows: row 3, column 5 holds 305.
        QByteArray content;
        for (int r = 0; r < 1000; ++r) {
            for (int c = 0; c < 40; ++c)
                content += QByteArray::number(r * 100 + c) + '\t';
            content += '\n';
        }
        DataWindow window(nullptr);
        QVERIFY(window.loadFile(writeFixture("many.txt", content)));
        QCOMPARE(window.model()->rowCount(), 1000);
        QCOMPARE(window.model()->columnCount(), 40);
        for (int i = 0; i < 3000; ++i) {
            // 379 and 1000 have no common factor, so each row comes up once in every 1000 steps,
            // three times in all. Successive rows lie far apart: 0, 379, 758, 137.
            const int r = (i * 379) % 1000;
            const int c = (i * 7) % 40;
            QCOMPARE(window.model()->data(window.model()->index(r, c)).toString(), QString::number(r * 100 + c));
        }
    }

    void headerLabelsCountFromOne()
    {
        DataWindow window(nullptr);
        QVERIFY(window.loadFile(writeFixture("header.txt", "1 2\n3 4\n")));
        QCOMPARE(window.model()->headerData(0, Qt::Horizontal).toString(), QString("1"));
        QCOMPARE(window.model()->headerData(1, Qt::Vertical).toString(), QString("2"));
    }

    void cellsAreSelectableButNotEditable()
    {
        DataWindow window(nullptr);
        QVERIFY(window.loadFile(writeFixture("edit.txt", "1 2 3\n4\n")));
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The first cell holds "2"; the second lies beyond the only field of its row, so an empty
        // cell is tried as well.
        for (const QModelIndex &index : {window.model()->index(0, 1), window.model()->index(1, 2)}) {
            QVERIFY(!(window.model()->flags(index) & Qt::ItemIsEditable));
            QVERIFY(window.model()->flags(index) & Qt::ItemIsSelectable);

            const QRect cell = window.visualRect(index);
            QTest::mouseClick(window.viewport(), Qt::LeftButton, {}, cell.center());
            QVERIFY(window.selectionModel()->isSelected(index));
            QTest::mouseDClick(window.viewport(), Qt::LeftButton, {}, cell.center());
            QTest::keyClicks(window.viewport(), "77");
            QTest::keyClick(window.viewport(), Qt::Key_Return);
            // The default delegate edits text in a line edit placed in the viewport, so finding
            // none means that neither the double-click nor the typing opened an editor.
            QVERIFY(window.viewport()->findChildren<QLineEdit *>().isEmpty());
        }
        QCOMPARE(cellsOf(window.model()), (Rows{{"1", "2", "3"}, {"4"}}));
    }

    // A PLINK set is shown as its genotypes, one row a sample; a file that
    // only bears the name (a genome browser's BED) is text like any other,
    // and so is the next file of a window that showed genotypes.
    void genotypeFilesShowTheirGenotypes()
    {
        // Four samples at two SNPs, two bits each, the first sample in the
        // lowest bits: 11 A2/A2, 10 A1/A2, 00 A1/A1, 01 missing.
        writeFixture("set.bim", "1\tsnp1\t0\t100\tG\tA\n1\tsnp2\t0\t200\tT\tC\n");
        // The second column holds the sample names expected below as row headers.
        writeFixture("set.fam", "f a 0 0 0 -9\nf b 0 0 0 -9\nf c 0 0 0 -9\nf d 0 0 0 -9\n");
        // Three header bytes, then one byte a SNP. 4b is 01 00 10 11 in bits; read from the low
        // end it gives samples a to d 0/0, 0/1, 1/1 and missing, the first column below.
        const QString bed = writeFixture("set.bed", QByteArray("\x6c\x1b\x01\x4b\xc6", 5));
        DataWindow window(nullptr);
        QVERIFY(window.loadFile(bed));
        QCOMPARE(cellsOf(window.model()), (Rows{{"0/0", "0/1"}, {"0/1", "./."}, {"1/1", "1/1"}, {"./.", "0/0"}}));
        QStringList names;
        for (int r = 0; r < 4; ++r)
            names << window.model()->headerData(r, Qt::Vertical).toString();
        QCOMPARE(names, (QStringList{"a", "b", "c", "d"}));
        QVERIFY(!(window.model()->flags(window.model()->index(0, 0)) & Qt::ItemIsEditable));

        QVERIFY(window.loadFile(writeFixture("cells.txt", "1 2 3\n")));
        QCOMPARE(cellsOf(window.model()), (Rows{{"1", "2", "3"}}));

        DataWindow browser(nullptr);
        QVERIFY(browser.loadFile(writeFixture("peaks.bed", "chr1\t100\t200\tpeak1\n")));
        QCOMPARE(cellsOf(browser.model()), (Rows{{"chr1", "100", "200", "peak1"}}));
    }

    void unreadableFileShowsWarning()
    {
        DataWindow window(nullptr);
        // A folder cannot be opened as a file, not even by root.
        verifyLoadFailure(window, dir.path(), QString("Cannot load data file %1!").arg(dir.path()));
        // The failed load must leave the model without rows.
        QCOMPARE(window.model()->rowCount(), 0);
    }

    void pipeDeviceOrHugeFileIsRefusedAtOnce()
    {
        // 512 shifted by 20 bits is 536870912 bytes, so the oversized file is made 536870913 bytes
        // long, the smallest size that must be refused.
        verifyRefusesWhatIsNoFileToShow<DataWindow>(dir.path(), ".txt", "data file", quint64{512} << 20, "512 MiB");
    }

    void titleIsThePathAndCurrentFileItsCanonicalForm()
    {
        // The file must exist beforehand, as a canonical path is empty for a missing one.
        writeFixture("named.txt", "1\n");
        verifyTitlePathAndClosing<DataWindow>(dir.path(), "named.txt");
    }
};

QTEST_MAIN(TestDataWindow)
#include "test_datawindow.moc"
