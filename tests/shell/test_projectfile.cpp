// The project file without a window: what is written, what is read back, and
// files that are missing, empty, corrupt or only partly there.

#include <QTemporaryDir>
#include <QtTest>

#include "frame_fixtures.h"
#include "project/projectfile.h"

namespace {

// Writes project files into a temporary folder and checks what comes back, once through the reader
// and once as raw ini entries. A filled sample project serves as the input for writing and also as
// the prefilled target for reading, so a field that was wrongly changed or wrongly left alone
// shows up. Slots ending in _data supply rows that QtTest feeds one by one to the slot of the same
// name without that ending. The tests share one folder but use different file names; where a
// file's absence matters, the slot removes it first.
Project sampleProject()
{
    Project project;
    // Name and path differ from anything the tests save under, so a reader that took them from the
    // stored content instead of the file name would be caught.
    project.name = "ignored.kpj";
    project.path = "/ignored";
    // Comma, equals sign, quotes, semicolon, hash, backslash and a non-ASCII letter all carry
    // meaning or need escaping in an ini file, so this one value exercises the quoting in both
    // directions.
    project.dataFile = "geno, v2 = \"final\" é;#x\\y.txt";
    project.individuals = "3";
    project.ploidy = "2";
    project.loci = "4";
    project.missingDataValue = "-9";
    project.extraRows = "1";
    project.extraColumns = "2";
    project.runCounter = 1000000;
    project.runs = {makeRun("study", project.dataFile, 1, "2", "200", "-1234.5"),
                    makeRun("study", project.dataFile, 999999, "3", "500", "NA")};
    // The first run keeps the file path that makeRun gave it, while this one stores a literal
    // "NA", so both forms go through the round trip.
    project.runs[1].averageLogLikelihoodFile = "NA";
    return project;
}

// Pointers to members let one loop compare all these texts. The counter has another type and is
// compared separately; name and path are left out because they follow the file name. A new text
// field has to be added here, or the tests that loop over this list will not notice its loss.
const auto stringFields = {&Project::dataFile,         &Project::individuals, &Project::ploidy,      &Project::loci,
                           &Project::missingDataValue, &Project::extraRows,   &Project::extraColumns};
// The same idea for the texts of a run, used by the round trip.
const auto runFields = {&ProjectRun::name,
                        &ProjectRun::clusters,
                        &ProjectRun::iterations,
                        &ProjectRun::logLikelihoodHistory,
                        &ProjectRun::averageLogLikelihood,
                        &ProjectRun::averageLogLikelihoodFile,
                        &ProjectRun::assignmentProbabilities,
                        &ProjectRun::textualResults};

} // namespace

class TestProjectFile : public QObject
{
    Q_OBJECT

private:
    // Removed with its content when the test object is destroyed. Until then, files written by one
    // row are still there for the next.
    QTemporaryDir dir;
    // Joins the names without creating anything, so a test that uses a subfolder must make it
    // first.
    QString path(const QString &relative) const { return dir.path() + '/' + relative; }

private slots:
    // QtTest skips all test functions when this slot fails, so none of them runs without a usable
    // folder.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void roundTripKeepsEveryField()
    {
        const Project written = sampleProject();
        const QString fileName = path("round/trip.kpj");
        QDir().mkpath(path("round"));
        QVERIFY(writeProjectFile(fileName, written));

        // Starts out default-constructed, so the sample's values can only have come from the file.
        Project read;
        QVERIFY(readProjectFile(fileName, read));
        QCOMPARE(read.name, QString("trip.kpj"));
        QCOMPARE(read.path, path("round"));
        for (auto field : stringFields)
            QCOMPARE(read.*field, written.*field);
        QCOMPARE(read.runCounter, written.runCounter);
        // QCOMPARE leaves the function on a mismatch, which keeps the at(n) calls below within
        // range when runs are missing.
        QCOMPARE(read.runs.size(), written.runs.size());
        for (int n = 0; n < written.runs.size(); ++n)
            for (auto field : runFields)
                QCOMPARE(read.runs.at(n).*field, written.runs.at(n).*field);
    }

    // Pins the stored key names, which a round trip cannot do: a key renamed in both writer and
    // reader would still read back well, yet existing files would lose that value.
    void writesTheSettingsLayout()
    {
        Project project = sampleProject();
        project.dataFile = "geno.txt";
        // The run is built anew because its file paths contain the data file name, as in
        // "study_RUN_000001/geno.txtLH.png".
        project.runs = {makeRun("study", "geno.txt", 1, "2", "200", "-1234.5")};
        const QString fileName = path("layout.kpj");
        QVERIFY(writeProjectFile(fileName, project));
        // The whole map is compared, so an additional key fails the test just as a missing one
        // does. Array elements count from 1 and are separated from their key by a single
        // backslash, doubled here for C++.
        const QMap<QString, QString> expected = {
            {"General/projectSignature", "KELMARA GUI Project"},
            {"projectInfo/data", "geno.txt"},
            {"dataInfo/N", "3"},
            {"dataInfo/A", "2"},
            {"dataInfo/L", "4"},
            {"dataInfo/M", "-9"},
            {"dataFormat/R", "1"},
            {"dataFormat/C", "2"},
            {"runInfo/i", "1000000"},
            {"runs/1\\name", "study_RUN_000001"},
            {"runs/1\\K", "2"},
            {"runs/1\\I", "200"},
            {"runs/1\\LH", "study_RUN_000001/geno.txtLH.png"},
            {"runs/1\\L", "-1234.5"},
            {"runs/1\\AL", "study_RUN_000001/geno.txtAL.txt"},
            {"runs/1\\AP", "study_RUN_000001/geno.txtAP.png"},
            {"runs/1\\TR", "study_RUN_000001/geno.txtTR.txt"},
            {"runs/size", "1"},
        };
        QCOMPARE(iniEntries(fileName), expected);
    }

    void shorterRunListLeavesNoStaleRuns()
    {
        Project project = sampleProject();
        const QString fileName = path("shorter.kpj");
        QVERIFY(writeProjectFile(fileName, project));
        project.runs.removeLast();
        QVERIFY(writeProjectFile(fileName, project));
        // Looks at the raw entries because the reader stops at the stored count: with size=1 it
        // would hide a leftover second run.
        QVERIFY(!iniEntries(fileName).contains("runs/2\\name"));
        Project read;
        QVERIFY(readProjectFile(fileName, read));
        QCOMPARE(read.runs.size(), 1);
    }

    void fileThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("no name") << QString();
        QTest::newRow("a folder in its place") << "folder.kpj";
    }

    void fileThatCannotBeWritten()
    {
        QFETCH(QString, fileName);
        // Runs for both rows; mkpath also succeeds when the folder already exists.
        QVERIFY(QDir().mkpath(path("folder.kpj")));
        // The empty name is passed on as it is, since path() would turn it into the temporary
        // folder itself.
        QVERIFY(!writeProjectFile(fileName.isEmpty() ? fileName : path(fileName), sampleProject()));
    }

    // Name and folder come from the file; nothing else changes when the file
    // is not a project file.
    void notAProjectFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A null array stands for no file at all, whereas the non-null empty one in the next row
        // creates a file of zero bytes.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("other signature") << QByteArray("[General]\nprojectSignature=STRUCTURE Project\n");
        QTest::newRow("other letter case") << QByteArray("[General]\nprojectSignature=KELMARA GUI project\n");
        // The quotes keep the blank at the end as part of the value, so the signature must match
        // exactly, without trimming.
        QTest::newRow("trailing blank") << QByteArray("[General]\nprojectSignature=\"KELMARA GUI Project \"\n");
        QTest::newRow("another program's ini") << QByteArray("[Window]\nwidth=300\nheight=200\n");
        // The length is given because the content holds NUL bytes; without it the array would end
        // after the first 8 of the 16 bytes.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        QTest::newRow("signature in a section") << QByteArray("[projectInfo]\nprojectSignature=KELMARA GUI Project\n");
    }

    void notAProjectFile()
    {
        QFETCH(QByteArray, content);
        const QString fileName = path("not/a.kpj");
        QDir().mkpath(path("not"));
        // All rows use the same file name, so the file of the previous row would otherwise stand
        // in for the missing one.
        QFile::remove(fileName);
        if (!content.isNull())
            writeFile(fileName, content);

        // Filled beforehand so that a reader that clears or overwrites fields before it has
        // checked the signature is found out.
        Project project = sampleProject();
        QVERIFY(!readProjectFile(fileName, project));
        QCOMPARE(project.name, QString("a.kpj"));
        QCOMPARE(project.path, path("not"));
        const Project unchanged = sampleProject();
        for (auto field : stringFields)
            QCOMPARE(project.*field, unchanged.*field);
        QCOMPARE(project.runCounter, unchanged.runCounter);
        QCOMPARE(project.runs.size(), unchanged.runs.size());
    }

    // Keys that are not there take their defaults: empty texts, a counter of
    // 0, "NA" for a run's average log-likelihood and its file.
    void partialFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<qint32>("runCounter");
        QTest::addColumn<QStringList>("runs"); // name, K, L, AL of each run

        const QByteArray signature = "[General]\nprojectSignature=KELMARA GUI Project\n";
        QTest::newRow("signature only") << signature << "" << 0 << QStringList();
        QTest::newRow("counter not a number")
            << signature + "[projectInfo]\ndata=geno.txt\n[runInfo]\ni=many\n" << "geno.txt" << 0 << QStringList();
        QTest::newRow("run without L and AL")
            << signature + "[runs]\n1\\name=study_RUN_000001\n1\\K=2\nsize=1\n" << "" << 0
            << QStringList{"study_RUN_000001", "2", "NA", "NA"};
        // Defaults apply to absent keys only: a key that is present with no value yields an empty
        // text, not "NA".
        QTest::newRow("run with empty values")
            << signature + "[runs]\n1\\name=\n1\\K=\n1\\L=\n1\\AL=\nsize=1\n" << "" << 0 << QStringList{"", "", "", ""};
        QTest::newRow("elements beyond the count are ignored")
            << signature + "[runInfo]\ni=7\n[runs]\n1\\name=a\n2\\name=b\nsize=1\n" << "" << 7
            << QStringList{"a", "", "NA", "NA"};
        QTest::newRow("no count: no runs") << signature + "[runs]\n1\\name=a\n" << "" << 0 << QStringList();
        // One above the largest int. The result must be 0, not a number wrapped round to
        // -2147483648; the next row does the same one below the smallest.
        QTest::newRow("counter beyond the int range")
            << signature + "[runInfo]\ni=2147483648\n" << "" << 0 << QStringList();
        QTest::newRow("counter below the int range")
            << signature + "[runInfo]\ni=-2147483649\n" << "" << 0 << QStringList();
    }

    void partialFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, dataFile);
        QFETCH(qint32, runCounter);
        QFETCH(QStringList, runs);
        const QString fileName = path("partial.kpj");
        writeFile(fileName, content);

        // Old values must give way to the defaults here: the sample's "-9" for missing data, for
        // instance, has to end up empty although the file does not mention it.
        Project project = sampleProject();
        QVERIFY(readProjectFile(fileName, project));
        QCOMPARE(project.dataFile, dataFile);
        for (auto field : {&Project::individuals, &Project::ploidy, &Project::loci, &Project::missingDataValue,
                           &Project::extraRows, &Project::extraColumns})
            QCOMPARE(project.*field, QString());
        QCOMPARE(project.runCounter, runCounter);
        // Flattens the runs to four texts each, in the order of the rows, so a wrong number of
        // runs also fails the comparison.
        QStringList read;
        for (const ProjectRun &run : std::as_const(project.runs))
            read << run.name << run.clusters << run.averageLogLikelihood << run.averageLogLikelihoodFile;
        QCOMPARE(read, runs);
    }

    // A file that claims more runs than it holds is read up to its first
    // element without a name, at once, whatever it claims.
    void runsClaimedBeyondTheFile_data()
    {
        QTest::addColumn<QByteArray>("runs");
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<QStringList>("names");
        const QByteArray two = "1\\name=a\n1\\K=2\n2\\name=b\n2\\K=3\n";
        QTest::newRow("as many as claimed") << two + "size=2\n" << qint64(2) << QStringList{"a", "b"};
        QTest::newRow("largest claim") << two + "size=2147483647\n" << qint64(2147483647) << QStringList{"a", "b"};
        QTest::newRow("200000 claimed, none held") << QByteArray("size=200000\n") << qint64(200000) << QStringList();
        // The second element has a K but no name, so reading ends there and "c" is not reached,
        // while the claim is still reported as 3.
        QTest::newRow("a gap ends the list")
            << QByteArray("1\\name=a\n2\\K=3\n3\\name=c\nsize=3\n") << qint64(3) << QStringList{"a"};
        // What counts is that the name key exists, not that it holds text.
        QTest::newRow("an empty name counts") << QByteArray("1\\name=\n2\\name=b\nsize=2\n") << qint64(2)
                                              << QStringList{"", "b"};
        // A negative count is handed back unchanged but yields no runs, even though two elements
        // are there.
        QTest::newRow("negative claim") << two + "size=-5\n" << qint64(-5) << QStringList();
    }

    void runsClaimedBeyondTheFile()
    {
        QFETCH(QByteArray, runs);
        QFETCH(qint64, claimed);
        QFETCH(QStringList, names);
        const QString fileName = path("claims.kpj");
        writeFile(fileName, "[General]\nprojectSignature=KELMARA GUI Project\n[runs]\n" + runs);

        Project project;
        // No row expects -1, so a reader that leaves the claim unset fails.
        qint64 runsClaimed = -1;
        QVERIFY(readProjectFile(fileName, project, &runsClaimed));
        QCOMPARE(runsClaimed, claimed);
        QStringList read;
        for (const ProjectRun &run : std::as_const(project.runs))
            read << run.name;
        QCOMPARE(read, names);
    }

    void runCounterReadAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint32>("counter");
        QTest::newRow("stored") << QByteArray("[General]\nprojectSignature=KELMARA GUI Project\n[runInfo]\ni=41\n")
                                << 41;
        QTest::newRow("missing") << QByteArray("[General]\nprojectSignature=KELMARA GUI Project\n") << 0;
        // The counter is there but the signature is not, so 41 must not be returned. A result of 0
        // therefore does not tell a caller whether the file was absent, foreign or without a
        // counter.
        QTest::newRow("not a project file") << QByteArray("[runInfo]\ni=41\n") << 0;
        QTest::newRow("no file") << QByteArray() << 0;
    }

    void runCounterReadAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint32, counter);
        const QString fileName = path("counter.kpj");
        QFile::remove(fileName);
        if (!content.isNull())
            writeFile(fileName, content);
        QCOMPARE(readRunCounter(fileName), counter);
    }

    // A bare name is one that stays directly inside whatever folder it is appended to: not empty,
    // not "." or "..", and free of slashes and NUL characters. Dots elsewhere in the name do no
    // harm.
    void bareFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << "geno.txt" << true;
        QTest::newRow("blanks, quotes and dots") << "my \"geno\" ..txt" << true;
        QTest::newRow("hidden file") << ".geno" << true;
        QTest::newRow("backslash is a character here") << "a\\b.txt" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("this folder") << "." << false;
        QTest::newRow("parent folder") << ".." << false;
        QTest::newRow("up and across") << "../elsewhere/geno.txt" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("in a subfolder") << "sub/geno.txt" << false;
        QTest::newRow("trailing separator") << "geno.txt/" << false;
        QTest::newRow("nul character") << QString("geno") + QChar(0) + "x" << false;
    }

    void bareFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(isBareFileName(name), bare);
    }

    // Numbers are padded with zeros to at least six digits and not cut beyond that: 1 gives
    // 000001, while 1000000 keeps its seven digits.
    void runFolderNames_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << qint64(1) << "study_RUN_000001";
        QTest::newRow("six digits") << qint64(999999) << "study_RUN_999999";
        QTest::newRow("more digits") << qint64(1000000) << "study_RUN_1000000";
        QTest::newRow("largest counter") << qint64(2147483647) << "study_RUN_2147483647";
    }

    void runFolderNames()
    {
        QFETCH(qint64, number);
        QFETCH(QString, name);
        QCOMPARE(runFolderName("study", number), name);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run on machines without a display.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "test_projectfile.moc"
