// The recent project list: the stored list, the File menu entries, and
// opening a project through them.

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "frame_fixtures.h"
#include "frame/recentprojects.h"
#include "kelmaragui_tester.h"

// Opens small projects in a real main window and compares the stored recent list with the entries
// visible in the menu. For each test, init makes a fresh temporary folder, points the user
// settings into it and starts the window, and cleanup undoes this in reverse. Tests act through
// the tester by loading a project, triggering an entry or restarting the window, then check order,
// labels and the path each action carries.
class TestRecentProjects : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &relative) const { return dir->path() + '/' + relative; }

    // Returns the full path of the project file, which is the string the stored list is compared
    // with: project("a", "alpha") gives a/alpha.kpj below the temporary folder. Each folder gets
    // its own geno.txt, so one project can be damaged without touching another.
    QString project(const QString &folder, const QString &name)
    {
        return writeProject(path(folder), name, "geno.txt");
    }

    // Hidden actions are skipped, so the result has as many elements as the menu shows entries.
    QStringList visibleEntries() const
    {
        QStringList entries;
        for (int i = 0; i < 8; ++i)
            if (tester->recentProjectAction(i)->isVisible())
                entries << tester->recentProjectAction(i)->text();
        return entries;
    }

    // A failing QVERIFY returns from this helper alone; the calling test is marked as failed but
    // carries on with its next line.
    void open(const QString &fileName) { QVERIFY(tester->loadProject(fileName)); }

private slots:
    // Tests close windows and start new ones in one process. With Qt's default, closing the last
    // window would make the application quit.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init()
    {
        // The order matters: the settings are redirected into the new folder before the window
        // starts, so the window cannot pick up the list of the real user or of the previous test.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        isolateUserSettings(path("settings"));
        startWindow();
    }

    void cleanup()
    {
        // The window goes first, while the folder holding its project and settings still exists.
        stopWindow();
        dir.reset();
    }

    // The stored list itself, without the menu: kept in the user settings
    // under its fixed key, cut to eight entries.
    void storedListIsCutToEight()
    {
        QCOMPARE(readRecentProjects(), QStringList());
        QStringList files;
        // These files are never created, which shows that writing and reading the list does not
        // depend on the projects being present.
        for (int i = 1; i <= 10; ++i)
            files << path(QStringLiteral("p%1/p%1.kpj").arg(i));
        writeRecentProjects(files);
        // Ten entries go in and p1 to p8 come back; the cut is made at the tail.
        QCOMPARE(readRecentProjects(), files.mid(0, 8));
        QCOMPARE(storedRecentProjects(), files.mid(0, 8));
        writeRecentProjects({});
        QCOMPARE(readRecentProjects(), QStringList());
    }

    void emptyListShowsNothing()
    {
        QVERIFY(visibleEntries().isEmpty());
        QVERIFY(!tester->recentSeparator()->isVisible());
        QVERIFY(storedRecentProjects().isEmpty());
    }

    void reopenedProjectMovesToTheHead()
    {
        const QString a = project("a", "alpha");
        const QString b = project("b", "beta");
        // The list grows to a, then b a, and the third open turns it into a b. The reopened path
        // is moved, not added a second time.
        open(a);
        open(b);
        open(a);
        QCOMPARE(storedRecentProjects(), (QStringList{a, b}));
        QCOMPARE(visibleEntries(), (QStringList{"Recent Project &1: alpha.kpj", "Recent Project &2: beta.kpj"}));
        // The label shows just the file name, so the action's data has to hold the full path.
        QCOMPARE(tester->recentProjectAction(0)->data().toString(), a);
        QCOMPARE(tester->recentProjectAction(1)->data().toString(), b);
        QVERIFY(tester->recentSeparator()->isVisible());

        // Closing a project leaves the list as it is.
        tester->closeProject();
        QCOMPARE(storedRecentProjects(), (QStringList{a, b}));
    }

    void keepsTheLastEight()
    {
        QStringList opened;
        for (int i = 1; i <= 9; ++i) {
            // Prepending keeps the newest first, the same order as the stored list. After nine
            // rounds it runs from p9 down to p1, and the cut to eight drops p1.
            opened.prepend(project(QStringLiteral("p%1").arg(i), QStringLiteral("p%1").arg(i)));
            open(opened.first());
        }
        QCOMPARE(storedRecentProjects(), opened.mid(0, 8));
        QVERIFY(!storedRecentProjects().contains(path("p1/p1.kpj")));
        const QStringList entries = visibleEntries();
        QCOMPARE(entries.size(), 8);
        QCOMPARE(entries.first(), QString("Recent Project &1: p9.kpj"));
        QCOMPARE(entries.last(), QString("Recent Project &8: p2.kpj"));
    }

    void longerStoredListShowsEightAndIsCutOnTheNextChange()
    {
        QStringList stored;
        for (int i = 1; i <= 10; ++i)
            stored << path(QStringLiteral("x%1.kpj").arg(i));
        // Written straight to the settings, because writeRecentProjects would already cut the ten
        // entries to eight.
        QSettings("Orvanti", "KELMARA GUI").setValue("recentProjectList", stored);
        // The window from init began with an empty list, so a new one is needed to load the stored
        // entries.
        startWindow();
        QCOMPARE(visibleEntries().size(), 8);
        // The removal works on the full ten entries and the cut follows. What remains is x1, x2
        // and x4 to x9, so x9, hidden until now, moves up; cutting first would leave seven
        // entries.
        tester->removeRecentProject(path("x3.kpj"));
        QStringList expected = stored;
        expected.removeAt(2);
        QCOMPARE(storedRecentProjects(), expected.mid(0, 8));
    }

    void survivesARestart()
    {
        const QString a = project("a", "alpha");
        open(a);
        startWindow();
        QCOMPARE(visibleEntries(), QStringList{"Recent Project &1: alpha.kpj"});
        QCOMPARE(tester->recentProjectAction(0)->data().toString(), a);
        // The restart brings back the entry but does not reopen the project.
        QVERIFY(!tester->projectOpen());
    }

    void sameFileNameInTwoFolders()
    {
        const QString first = project("one", "study");
        const QString second = project("two", "study");
        open(first);
        open(second);
        // The two labels differ in their number alone, so a mix-up of the paths behind them would
        // not be visible here. The triggers below check it.
        QCOMPARE(visibleEntries(), (QStringList{"Recent Project &1: study.kpj", "Recent Project &2: study.kpj"}));

        // Each entry opens its own path; the one chosen moves to the head.
        tester->recentProjectAction(1)->trigger();
        QCOMPARE(tester->currentProjectFile(), first);
        QCOMPARE(tester->project().path, path("one"));
        QCOMPARE(storedRecentProjects(), (QStringList{first, second}));
        // The first trigger reordered the list to first, second, so index 1 now stands for the
        // other project.
        tester->recentProjectAction(1)->trigger();
        QCOMPARE(tester->currentProjectFile(), second);
        QCOMPARE(tester->project().path, path("two"));
    }

    void pathsDifferingInLetterCaseAreDifferentEntries()
    {
        const QString lower = project("case", "study");
        const QString upper = project("case", "Study");
        open(lower);
        open(upper);
        QCOMPARE(storedRecentProjects(), (QStringList{upper, lower}));
        // No project is written under CASE. The path is entered as a plain string, and differing
        // from an existing entry in letter case is enough to make it a new one.
        tester->setCurrentProject(path("CASE/study.kpj"));
        QCOMPARE(storedRecentProjects(), (QStringList{path("CASE/study.kpj"), upper, lower}));
        // This spelling matches none of the three entries, so nothing is removed.
        tester->removeRecentProject(path("case/STUDY.kpj"));
        QCOMPARE(storedRecentProjects().size(), 3);
    }

    void entryThatFailsIsRemoved_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("project file deleted") << "delete";
        QTest::newRow("not a project file") << "signature";
        QTest::newRow("data file missing") << "data";
    }

    void entryThatFailsIsRemoved()
    {
        QFETCH(QString, damage);
        const QString a = project("a", "alpha");
        const QString b = project("b", "beta");
        const QString c = project("c", "gamma");
        // Opening a, b, c in this order puts b at index 1, between two good entries, so its
        // removal can be told apart from dropping the first or last one.
        open(a);
        open(b);
        open(c);
        QCOMPARE(storedRecentProjects(), (QStringList{c, b, a}));
        QStringList expectedMessages;
        if (damage == "delete") {
            QVERIFY(QFile::remove(b));
        } else if (damage == "signature") {
            // The file remains readable as settings, but its signature is not that of a project.
            writeFile(b, "[General]\nprojectSignature=Something Else\n");
        } else {
            // This is the one case with two messages: the loader names the missing data file
            // first, then the recent list reports the removal.
            QVERIFY(QFile::remove(path("b/geno.txt")));
            expectedMessages << "Cannot load data file " + path("b/geno.txt") + "!";
        }
        expectedMessages << "Cannot open this recent project!\nIt will be removed from the recent project list.";

        // The answers are queued before the trigger, because a modal dialog runs its own event
        // loop inside that call and the lines after it would not be reached until the dialog
        // closes.
        ModalScript script;
        for (int i = 0; i < expectedMessages.size(); ++i)
            script.answer();
        tester->recentProjectAction(1)->trigger();
        QVERIFY(script.finished());
        QVERIFY(script.unexpected.isEmpty());
        QCOMPARE(script.messages, expectedMessages);
        QCOMPARE(script.titles.last(), QString("KELMARA GUI"));

        // The open project was closed first; no project is open now.
        QVERIFY(!tester->projectOpen());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
        QVERIFY(viewers<QWidget>(tester->workspace()).isEmpty());
        // Opening b failed, so c, open until then, keeps its place at the head and nothing is
        // reordered.
        QCOMPARE(storedRecentProjects(), (QStringList{c, a}));
        QCOMPARE(visibleEntries(), (QStringList{"Recent Project &1: gamma.kpj", "Recent Project &2: alpha.kpj"}));
        QVERIFY(!tester->action("closeProject")->isEnabled());
    }

    void entryOfTheOpenProjectDoesNothing()
    {
        const QString a = project("a", "alpha");
        open(a);
        // Loading a project refills the tree, which would sweep away this extra item. A count of
        // 2, the project's root plus the marker, therefore shows that nothing was reloaded.
        new QTreeWidgetItem(tester->projectTree(), QStringList("marker"));
        tester->recentProjectAction(0)->trigger();
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 2);
        QVERIFY(tester->projectOpen());
    }

    void entriesCannotSwitchProjectsWhileBusy()
    {
        const QString a = project("a", "alpha");
        const QString b = project("b", "beta");
        open(a);
        open(b);
        // The state is set by hand, so no engine has to run for the window to count as busy.
        tester->setProcessState(QProcess::Running);
        for (int i = 0; i < 2; ++i)
            QVERIFY(!tester->recentProjectAction(i)->isEnabled());

        // Even if the entry's signal arrives, the running project stays.
        emit tester->recentProjectAction(1)->triggered();
        QVERIFY(tester->projectOpen());
        QCOMPARE(tester->currentProjectFile(), b);

        tester->setProcessState(QProcess::NotRunning);
        QVERIFY(tester->recentProjectAction(1)->isEnabled());
        tester->recentProjectAction(1)->trigger();
        QCOMPARE(tester->currentProjectFile(), a);
    }

    void fileNamesWithAmpersandsShowAsTheyAre()
    {
        const QString fileName = project("rd", "R&D");
        open(fileName);
        // In an action's text a single ampersand marks the shortcut key, as before the 1, and a
        // doubled one is drawn as one character. The path in the data stays undoubled.
        QCOMPARE(visibleEntries(), QStringList{"Recent Project &1: R&&D.kpj"});
        QCOMPARE(tester->recentProjectAction(0)->data().toString(), fileName);
    }
};

QTEST_MAIN(TestRecentProjects)
#include "test_recentprojects.moc"
