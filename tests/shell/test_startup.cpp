// What the shell's start adds for a desktop: a project named on the command
// line, the places the reference manual is looked for, and the project file
// as the installed MIME type recognises it.

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

#include "frame/referencemanual.h"
#include "frame_fixtures.h"
#include "kelmaragui_tester.h"
#include "project/projectfile.h"
#include "viewers/datawindow.h"

// Runs each test on a new main window over a new temporary folder. init() redirects the user
// settings into that folder before the window starts, and cleanup() stops the window before the
// folder goes.
class TestStartup : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    // Held by pointer so that init() can replace it for each test; reset() deletes the folder with
    // the files in it.
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &relative) const { return dir->path() + '/' + relative; }

private slots:
    void init()
    {
        // The folder comes first because path(), used for the settings below, reads it.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        isolateUserSettings(path("settings"));
        startWindow();
    }

    void cleanup()
    {
        // The window is stopped while the folder with its project, lock and settings still exists.
        stopWindow();
        dir.reset();
    }

    void openProjectFile_opensTheProjectAsOpenProjectDoes()
    {
        // The returned name is compared as it stands with the open project's name and the stored
        // recent project, so it has to be a full path.
        const QString fileName = writeProject(path("study"), "study", "geno.txt",
                                              {makeRun("study", "geno.txt", 1, "2", "200", "-1234.5")});
        QVERIFY(window->openProjectFile(fileName));
        QVERIFY(tester->projectOpen());
        QCOMPARE(window->openProjectFileName(), fileName);
        QCOMPARE(storedRecentProjects(), QStringList{fileName});
        QVERIFY(QFile::exists(fileName + ".open.lock"));
        QCOMPARE(viewers<DataWindow>(workspace()).size(), 1);

        // Named again: nothing happens, as with Open Project.
        QVERIFY(window->openProjectFile(fileName));
        // Still one data window: a second one would show that the project had been loaded again.
        QCOMPARE(viewers<DataWindow>(workspace()).size(), 1);
    }

    void openProjectFile_relativeName_isTakenFromTheCurrentFolder()
    {
        const QString fileName = writeProject(path("study"), "study", "geno.txt");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("study")));
        const bool opened = window->openProjectFile("study.kpj");
        // The current folder belongs to the whole process. It is put back before the result is
        // checked, because a failing QVERIFY leaves the test at once and later tests would start
        // in a deleted folder.
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(opened);
        QCOMPARE(window->openProjectFileName(), fileName);
        QCOMPARE(storedRecentProjects(), QStringList{fileName});
        QCOMPARE(tester->project().path, path("study"));
    }

    void openProjectFile_notAProject_warnsAndOpensNothing_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("other INI file") << true;
    }

    void openProjectFile_notAProject_warnsAndOpensNothing()
    {
        QFETCH(bool, exists);
        const QString fileName = path("other.kpj");
        if (exists)
            writeFile(fileName, "[General]\nprojectSignature=Something Else\n");
        ModalScript script;
        // The answer is prepared before the call, since a modal message keeps openProjectFile()
        // from returning until it is closed.
        script.answer();
        QVERIFY(!window->openProjectFile(fileName));
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QCOMPARE(script.messages, QStringList{"Cannot open project!"});
        QCOMPARE(script.titles, QStringList{"KELMARA GUI"});
        QVERIFY(!tester->projectOpen());
        QCOMPARE(window->openProjectFileName(), QString());
        // A refused file must leave no lock beside it.
        QVERIFY(!QFile::exists(fileName + ".open.lock"));
    }

    // The build folder first, then the installed documentation folder, both
    // from the program's own folder: an installed tree can be moved.
    void referenceManual_besideTheProgramThenInTheInstalledDocumentation()
    {
        const QString programFolder = QCoreApplication::applicationDirPath();
        const QStringList candidates = referenceManualCandidates();
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(candidates.at(0), programFolder + "/manual.pdf");
        // cleanPath() removes the ".." by text: a program in /opt/k/bin gives
        // /opt/k/share/doc/kelmara/manual.pdf.
        QCOMPARE(candidates.at(1), QDir::cleanPath(programFolder + "/../share/doc/kelmara/manual.pdf"));
        // Holds where manual.pdf lies in the test program's own folder.
        QCOMPARE(findReferenceManual(), programFolder + "/manual.pdf");
    }

    // The MIME type's magic must keep finding what the shell writes.
    void writtenProjectFile_matchesTheMimeTypesMagic()
    {
        QFile xml(QStringLiteral(KELMARA_SOURCE_DIR "/packaging/kelmara-mime.xml"));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        QString value;
        QString offset;
        QString glob;
        // Value and offset are taken from the same match element; with several of them, the last
        // one read counts.
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            if (reader.name() == QLatin1String("match")) {
                value = reader.attributes().value("value").toString();
                offset = reader.attributes().value("offset").toString();
            } else if (reader.name() == QLatin1String("glob")) {
                glob = reader.attributes().value("pattern").toString();
            }
        }
        // A parse error also ends the loop, so it is told apart from a normal end here.
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(glob, QString("*.kpj"));
        QVERIFY(!value.isEmpty());
        // The offset must be a range such as "0:64"; a single number gives one part and fails.
        const QStringList range = offset.split(':');
        QCOMPARE(range.size(), 2);

        Project project;
        project.dataFile = "geno.txt";
        project.individuals = "3";
        project.ploidy = "2";
        project.loci = "4";
        project.missingDataValue = "-9";
        project.extraRows = "0";
        project.extraColumns = "0";
        const QString fileName = path("study.kpj");
        QVERIFY(writeProjectFile(fileName, project));
        const QByteArray text = readFile(fileName);
        const qsizetype at = text.indexOf(value.toUtf8());
        // indexOf() gives -1 for a missing text, which falls below a range starting at 0.
        QVERIFY2(at >= range.at(0).toInt() && at <= range.at(1).toInt(), text.constData());
    }

private:
    QMdiArea *workspace() const { return window->findChild<QMdiArea *>(); }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
