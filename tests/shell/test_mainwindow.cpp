// The main window: its declaration, actions, menus, tool bars, docks, the
// enabling rules, the Window menu, quitting and the reference manual.

#include <QDesktopServices>
#include <QMenuBar>
#include <QMetaMethod>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "frame_fixtures.h"
#include "kelmaragui_tester.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

// Stands in for the desktop's PDF viewer.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to be a slot taking one QUrl, because QDesktopServices finds the handler method by its
    // name at run time.
    void open(const QUrl &url) { urls << url; }
};

// QObject comes first among the bases, as moc requires. The fixture supplies window and tester;
// init() and cleanup() run around every test function and every data row, so each starts with a
// new main window. Only dir and the files in it carry over, which is why the tests use different
// file names.
class TestMainWindow : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Writes a project with one data file below dir, loads it through the tester and returns the
    // path of the project file.
    QString openSmallProject()
    {
        const QString fileName = writeProject(dir.path() + "/study", "study", "geno.txt");
        // A failed QVERIFY expands to a plain return, which does not compile in a function
        // returning QString. The lambda gives it a void function to leave; the failure is still
        // recorded.
        [&] { QVERIFY(tester->loadProject(fileName)); }();
        return fileName;
    }

    // Turns a menu or tool bar into a list that can be compared in one step, with "-" for each
    // separator so that the grouping is checked too.
    static QStringList texts(const QList<QAction *> &actions)
    {
        QStringList result;
        for (QAction *action : actions)
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The tests close the main window again and again. By default Qt would take the closing of
        // the last window as a request to quit the application.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        // Has to come before startWindow(), so that the window is built with the isolated settings
        // already in place.
        isolateUserSettings(dir.path() + "/settings");
        startWindow();
    }

    void cleanup() { stopWindow(); }

    // moc numbers the methods of a class in a fixed order, and methodOffset() skips the inherited
    // ones. Index i therefore has to match entry i of the list, and adding, removing or moving a
    // slot in the window class means changing this list as well.
    void declaresItsSlotsInOrder()
    {
        const QMetaObject *meta = window->metaObject();
        QCOMPARE(meta->className(), "KELMARAGUI");
        const QList<QByteArray> expected = {
            "openData()", "newProject()", "openProject()", "closeProject()", "saveProject()", "openGraph()",
            "openText()", "openRecentProject()", "quit()", "run()", "abort()", "clearInfoWindow()",
            "openReference()", "about()", "updateMenus()", "updateWindowMenu()",
            "loadProjectItem(QTreeWidgetItem*,int)", "kelmaraError(QProcess::ProcessError)",
            "kelmaraFinished(int,QProcess::ExitStatus)", "kelmaraReadStandardError()", "kelmaraReadStandardOutput()",
            "kelmaraStarted()", "kelmaraStateChanged(QProcess::ProcessState)"};
        // Comparing the count first catches an additional signal, slot or invokable method, which
        // the loop over the expected names would not reach.
        QCOMPARE(meta->methodCount() - meta->methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta->method(meta->methodOffset() + i);
            QCOMPARE(method.methodSignature(), expected.at(i));
            QCOMPARE(method.methodType(), QMetaMethod::Slot);
        }
        // The numbers 16, 17, 18 and 22 are positions in the list above, so they shift if a slot
        // is inserted before them. Parameter names are not part of a method's signature and need
        // these separate checks.
        const QMetaMethod loadItem = meta->method(meta->methodOffset() + 16);
        QCOMPARE(loadItem.parameterNames(), (QList<QByteArray>{"item", "column"}));
        const QMetaMethod finished = meta->method(meta->methodOffset() + 18);
        QCOMPARE(finished.parameterNames(), (QList<QByteArray>{"exitCode", "exitStatus"}));
        QCOMPARE(meta->method(meta->methodOffset() + 17).parameterNames(), QList<QByteArray>{"error"});
        QCOMPARE(meta->method(meta->methodOffset() + 22).parameterNames(), QList<QByteArray>{"newState"});
    }

    void startsReady()
    {
        QCOMPARE(window->windowTitle(), QString("KELMARA GUI"));
        QCOMPARE(window->statusBar()->currentMessage(), QString("Ready"));
        QCOMPARE(tester->processState(), QProcess::NotRunning);
        // With merged channels the engine's error output arrives in the same stream as its
        // standard output.
        QCOMPARE(tester->process()->processChannelMode(), QProcess::MergedChannels);
        // The engine's process belongs to the window's run manager and dies
        // with the window.
        QCOMPARE(tester->process()->parent(), tester->runManager());
        QCOMPARE(tester->runManager()->parent(), window.get());
        QVERIFY(!tester->projectOpen());
        QVERIFY(!tester->projectModified());
        QCOMPARE(tester->projectTree()->topLevelItemCount(), 0);
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("statusTip");
        // Each row is named after the action it looks up. An empty icon means that the action must
        // have none, and an empty shortcut that no key may be assigned.
        auto row = [](const char *name, const char *text, const char *icon, const char *shortcut, const char *tip) {
            QTest::newRow(name) << name << text << icon << shortcut << tip;
        };
        row("openData", "Open &Data...", ":/images/filedata.png", "Ctrl+D", "Open KELMARA GUI data");
        row("newProject", "&New Project...", ":/images/filenew.png", "Ctrl+N", "Create a new KELMARA GUI project");
        row("openProject", "&Open Project...", ":/images/fileopen.png", "Ctrl+O", "Open an existing KELMARA GUI project");
        row("closeProject", "&Close Project", ":/images/fileclose.png", "", "Close the opened KELMARA GUI project");
        row("saveProject", "&Save Project", ":/images/filesave.png", "Ctrl+S", "Save the current KELMARA GUI project");
        row("openGraph", "Open &Graphical Results...", ":/images/filegraph.png", "Ctrl+G",
            "Open graphical KELMARA GUI results");
        row("openText", "Open &Textual Results...", ":/images/filetext.png", "Ctrl+T",
            "Open textual KELMARA GUI results");
        row("quit", "&Quit", ":/images/filequit.png", "Ctrl+Q", "Quit KELMARA GUI");
        row("run", "&Run...", ":/images/projectrun.png", "Ctrl+R", "Run KELMARA GUI project");
        row("abort", "&Abort...", ":/images/projectabort.png", "", "Abort running KELMARA GUI project");
        row("runs", "Ru&ns", ":/images/projectruns.png", "", "Show the runs of the KELMARA GUI project side by side");
        row("chooseK", "Choose &K", ":/images/projectchoosek.png", "",
            "Choose the number of clusters from the runs of the KELMARA GUI project");
        row("clearInfoWindow", "&Clear Information Window", ":/images/viewclear.png", "", "Clear information window");
        row("close", "Cl&ose", "", "Ctrl+F4", "Close the active window");
        row("closeAll", "Close &All", "", "", "Close all the windows");
        row("tile", "&Tile", "", "", "Tile the windows");
        row("cascade", "&Cascade", "", "", "Cascade the windows");
        row("arrangeIcons", "Arrange &Icons", "", "", "Arrange the icons");
        row("next", "Ne&xt", "", "Ctrl+F6", "Move the focus to the next window");
        row("previous", "Pre&vious", "", "Ctrl+Shift+F6", "Move the focus to the previous window");
        row("reference", "&Reference Manual", ":/images/helpreference.png", "", "Open the reference manual");
        row("about", "&About...", ":/images/helpabout.png", "", "Show the About box of KELMARA GUI");
    }

    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QString, shortcut);
        QFETCH(QString, statusTip);
        QAction *action = tester->action(name);
        QVERIFY(action);
        QCOMPARE(action->parent(), window.get());
        QCOMPARE(action->text(), text);
        // An empty string gives an empty QKeySequence, so rows without a shortcut are checked by
        // the same line.
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->statusTip(), statusTip);
        if (icon.isEmpty()) {
            QVERIFY(action->icon().isNull());
        } else if (QFile::exists(icon)) {
            QVERIFY(!action->icon().isNull());
            // QIcon has no equality operator, so both icons are rendered at 16 x 16 and compared
            // as images.
            QCOMPARE(action->icon().pixmap(16, 16).toImage(), QIcon(icon).pixmap(16, 16).toImage());
        }
    }

    void menusAndToolBars()
    {
        QStringList menuTitles;
        for (QAction *action : window->menuBar()->actions())
            menuTitles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(menuTitles, (QStringList{"&File", "&Project", "&View", "&Window", "-", "&Help"}));

        // The recent entries are hidden while the list is empty, but they are there.
        QStringList file = texts(tester->fileMenu()->actions());
        // The File menu is checked by position: 0 to 8 are the commands, 9 is the separator of the
        // recent projects, 10 to 17 are their eight entries, and the rest starts at 18. A new
        // command moves all the numbers after it.
        QCOMPARE(file.mid(0, 9), (QStringList{"Open &Data...", "-", "&New Project...", "&Open Project...",
                                              "&Close Project", "&Save Project", "-", "Open &Graphical Results...",
                                              "Open &Textual Results..."}));
        QCOMPARE(tester->fileMenu()->actions().at(9), tester->recentSeparator());
        // The eight recent entries are part of the menu from the start, so they can be compared by
        // pointer even though they are hidden and have no project to show.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(tester->fileMenu()->actions().at(10 + i), tester->recentProjectAction(i));
        QCOMPARE(file.mid(18), (QStringList{"-", "&Quit"}));

        // Returns an empty list for an unknown title, so a missing or renamed menu fails the
        // comparison instead of leading to a null pointer.
        auto menuTexts = [&](const QString &title) {
            for (QAction *action : window->menuBar()->actions())
                if (action->text() == title)
                    return texts(action->menu()->actions());
            return QStringList();
        };
        QCOMPARE(menuTexts("&Project"), (QStringList{"&Run...", "&Abort...", "-", "Ru&ns", "Choose &K"}));
        QCOMPARE(menuTexts("&View"), QStringList{"&Clear Information Window"});
        QCOMPARE(menuTexts("&Help"), (QStringList{"&Reference Manual", "-", "&About..."}));

        const QList<QToolBar *> bars = tester->toolBars();
        QStringList titles;
        for (QToolBar *bar : bars)
            titles << bar->windowTitle();
        QCOMPARE(titles, (QStringList{"File", "Project", "View", "Help"}));
        // The tool bar has the same commands as the File menu but leaves out the recent projects.
        QCOMPARE(texts(bars.at(0)->actions()),
                 (QStringList{"Open &Data...", "-", "&New Project...", "&Open Project...", "&Close Project",
                              "&Save Project", "-", "Open &Graphical Results...", "Open &Textual Results...", "-",
                              "&Quit"}));
        QCOMPARE(texts(bars.at(1)->actions()), (QStringList{"&Run...", "&Abort...", "-", "Ru&ns", "Choose &K"}));
        QCOMPARE(texts(bars.at(2)->actions()), QStringList{"&Clear Information Window"});
        QCOMPARE(texts(bars.at(3)->actions()), (QStringList{"&Reference Manual", "-", "&About..."}));
    }

    void docks()
    {
        QDockWidget *project = tester->projectDock();
        QCOMPARE(project->windowTitle(), QString("Project"));
        QCOMPARE(project->allowedAreas(), Qt::LeftDockWidgetArea);
        QCOMPARE(window->dockWidgetArea(project), Qt::LeftDockWidgetArea);
        QVERIFY(!project->features().testFlag(QDockWidget::DockWidgetClosable));
        QVERIFY(project->features().testFlag(QDockWidget::DockWidgetMovable));
        QVERIFY(project->features().testFlag(QDockWidget::DockWidgetFloatable));
        QCOMPARE(project->widget(), tester->projectTree());
        QCOMPARE(tester->projectTree()->columnCount(), 1);
        QVERIFY(tester->projectTree()->isHeaderHidden());

        QDockWidget *info = tester->infoDock();
        QCOMPARE(info->windowTitle(), QString("Information"));
        QCOMPARE(info->allowedAreas(), Qt::BottomDockWidgetArea);
        QCOMPARE(window->dockWidgetArea(info), Qt::BottomDockWidgetArea);
        QVERIFY(!info->features().testFlag(QDockWidget::DockWidgetClosable));
        QVERIFY(info->features().testFlag(QDockWidget::DockWidgetMovable));
        QCOMPARE(info->widget(), tester->infoWindow());

        // Without the closable feature a dock draws no close button.
        for (QDockWidget *dock : {project, info}) {
            const QList<QAbstractButton *> buttons = dock->findChildren<QAbstractButton *>();
            // The button is recognised by the object name Qt gives it. It may exist as a child and
            // merely be hidden, so the test looks at its visibility and not at its absence.
            for (QAbstractButton *button : buttons)
                if (button->objectName() == QLatin1String("qt_dockwidget_closebutton"))
                    QVERIFY(!button->isVisible());
        }
    }

    void informationWindowKeepsItsFont()
    {
        QTextEdit *info = tester->infoWindow();
        QVERIFY(info->isReadOnly());
        QCOMPARE(info->lineWrapMode(), QTextEdit::NoWrap);
        info->append("Run 1 of 2 Runs:");
        // This font differs from the expected one in family, size, weight and slant, so each of
        // the checks below would fail if clearing the window left the font alone.
        info->setCurrentFont(QFont("Serif", 20, QFont::Bold, true));
        tester->action("clearInfoWindow")->trigger();
        QVERIFY(info->toPlainText().isEmpty());
        const QFont font = info->currentFont();
        QCOMPARE(font.family(), QString("Courier"));
        QCOMPARE(font.pointSize(), 9);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic());
    }

    // Each row splits the same fifteen actions between the enabled and the disabled list. An
    // action that changes sides in one state has to be moved from one list to the other in that
    // row.
    void enablingRules_data()
    {
        QTest::addColumn<bool>("withProject");
        QTest::addColumn<QProcess::ProcessState>("state");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        const QStringList always = {"openData", "openGraph", "openText", "clearInfoWindow", "reference", "about"};
        QTest::newRow("start") << false << QProcess::NotRunning
                               << always + QStringList{"newProject", "openProject", "quit"}
                               << QStringList{"closeProject", "saveProject", "run", "abort", "runs", "chooseK"};
        // The study windows follow the runs while they complete.
        const QStringList study = {"runs", "chooseK"};
        // A project that has just been loaded is unmodified, so saving stays disabled here;
        // saveProjectFollowsModifiedFlag() covers the modified case.
        QTest::newRow("project open") << true << QProcess::NotRunning
                                      << always + study +
                                             QStringList{"newProject", "openProject", "quit", "closeProject", "run"}
                                      << QStringList{"saveProject", "abort"};
        // Starting and running have the same expectations: as soon as the engine is being started,
        // the project can no longer be closed, replaced or run again, and only then is abort
        // offered.
        QTest::newRow("engine starting") << true << QProcess::Starting << always + study + QStringList{"abort"}
                                         << QStringList{"newProject", "openProject", "quit", "closeProject",
                                                        "saveProject", "run"};
        QTest::newRow("engine running") << true << QProcess::Running << always + study + QStringList{"abort"}
                                        << QStringList{"newProject", "openProject", "quit", "closeProject",
                                                       "saveProject", "run"};
    }

    void enablingRules()
    {
        QFETCH(bool, withProject);
        QFETCH(QProcess::ProcessState, state);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        if (withProject)
            openSmallProject();
        tester->setProcessState(state);
        // Makes sure that the state really took effect, since the checks below would otherwise
        // describe a different state than the row names.
        QCOMPARE(tester->processState(), state);
        for (const QString &name : enabled)
            QVERIFY2(tester->action(name)->isEnabled(), qPrintable(name));
        for (const QString &name : disabled)
            QVERIFY2(!tester->action(name)->isEnabled(), qPrintable(name));
        // Back to idle before cleanup(), because closing a window while the engine is busy asks a
        // question first, as quitAsksWhileBusy() shows.
        tester->setProcessState(QProcess::NotRunning);
    }

    void saveProjectFollowsModifiedFlag()
    {
        openSmallProject();
        QVERIFY(!tester->action("saveProject")->isEnabled());
        tester->markModified();
        QVERIFY(tester->action("saveProject")->isEnabled());
        // A busy engine outranks the modified flag: saving is disabled while it runs, although the
        // project still has unsaved changes. The flag itself survives, and the save below clears
        // it.
        tester->setProcessState(QProcess::Running);
        QVERIFY(!tester->action("saveProject")->isEnabled());
        tester->setProcessState(QProcess::NotRunning);
        tester->saveProject();
        QVERIFY(!tester->projectModified());
        QVERIFY(!tester->action("saveProject")->isEnabled());
    }

    void windowCommandsFollowTheSubWindows()
    {
        const QStringList windowCommands = {"close", "closeAll", "tile", "cascade", "arrangeIcons", "next", "previous"};
        for (const QString &name : windowCommands)
            QVERIFY2(!tester->action(name)->isEnabled(), qPrintable(name));
        QVERIFY(!tester->windowSeparator()->isVisible());

        // Only the fixed entries while no sub-window is open.
        tester->updateWindowMenu();
        // These ten fixed entries fill positions 0 to 9, and entries for open windows follow from
        // 10. The last separator sits between the two groups and is visible only when there are
        // windows to list.
        QCOMPARE(texts(tester->windowMenu()->actions()),
                 (QStringList{"Cl&ose", "Close &All", "-", "&Tile", "&Cascade", "Arrange &Icons", "-", "Ne&xt",
                              "Pre&vious", "-"}));
        QVERIFY(!tester->windowMenu()->actions().last()->isVisible());

        const QString file = dir.path() + "/one.txt";
        writeFile(file, "text\n");
        tester->openTextFile(file);
        settle();
        for (const QString &name : windowCommands)
            QVERIFY2(tester->action(name)->isEnabled(), qPrintable(name));
        QVERIFY(tester->windowSeparator()->isVisible());

        // Closing the only sub-window has to bring back the initial state: every window command
        // disabled and the separator hidden.
        tester->action("close")->trigger();
        settle();
        QVERIFY(tester->workspace()->subWindowList().isEmpty());
        for (const QString &name : windowCommands)
            QVERIFY2(!tester->action(name)->isEnabled(), qPrintable(name));
        QVERIFY(!tester->windowSeparator()->isVisible());
    }

    void windowMenuNumbersTenWindows()
    {
        QStringList files;
        for (int i = 1; i <= 10; ++i) {
            files << dir.path() + QStringLiteral("/window%1.txt").arg(i);
            writeFile(files.last(), "text\n");
            tester->openTextFile(files.last());
        }
        settle();
        // In creation order windows.at(i) shows files.at(i), which the loop over the labels relies
        // on.
        const QList<QMdiSubWindow *> windows = tester->workspace()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 10);
        tester->workspace()->setActiveSubWindow(windows.at(3));

        // Emitting the signal by hand has the menu rebuilt as if the user had opened it, without a
        // popup that would have to be closed again.
        emit tester->windowMenu()->aboutToShow();
        const QList<QAction *> entries = tester->windowMenu()->actions().mid(10);
        QCOMPARE(entries.size(), 10);
        QVERIFY(tester->windowMenu()->actions().at(9)->isVisible());
        for (int i = 0; i < 10; ++i) {
            const QString canonical = QFileInfo(files.at(i)).canonicalFilePath();
            // The first nine windows get their digit as the access key: "&1 path" up to "&9 path".
            // The tenth is written "10 path" without one, since an access key is a single
            // character.
            const QString expected = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(canonical)
                                           : QStringLiteral("10 %1").arg(canonical);
            QCOMPARE(entries.at(i)->text(), expected);
            QVERIFY(entries.at(i)->isCheckable());
            QCOMPARE(entries.at(i)->isChecked(), i == 3);
        }

        // Choosing an entry activates its window; the menu shows it checked next time.
        entries.at(9)->trigger();
        // currentSubWindow() also gives an answer when the application is not the active one,
        // where activeSubWindow() may return null. The test therefore does not depend on the
        // focus.
        QCOMPARE(tester->workspace()->currentSubWindow(), windows.at(9));
        emit tester->windowMenu()->aboutToShow();
        // The list is fetched anew after each aboutToShow, because the signal replaces the window
        // entries and the earlier pointers no longer stand for the menu's content.
        const QList<QAction *> rebuilt = tester->windowMenu()->actions().mid(10);
        QCOMPARE(rebuilt.size(), 10);
        QVERIFY(rebuilt.at(9)->isChecked());
        QVERIFY(!rebuilt.at(3)->isChecked());

        // Next and Previous walk the windows.
        tester->action("next")->trigger();
        QVERIFY(tester->workspace()->currentSubWindow() != windows.at(9));
        tester->action("previous")->trigger();
        QCOMPARE(tester->workspace()->currentSubWindow(), windows.at(9));

        // A window that closed while the old menu was built is skipped, not touched.
        const QList<QAction *> stale = tester->windowMenu()->actions().mid(10);
        windows.at(0)->close();
        settle();
        stale.at(0)->trigger();
        QCOMPARE(tester->workspace()->currentSubWindow(), windows.at(9));

        tester->action("closeAll")->trigger();
        settle();
        QVERIFY(tester->workspace()->subWindowList().isEmpty());
        emit tester->windowMenu()->aboutToShow();
        // Only the ten fixed entries remain; none of the window entries may survive the rebuild.
        QCOMPARE(tester->windowMenu()->actions().size(), 10);
    }

    void windowMenuLabelsKeepAmpersands()
    {
        const QString file = dir.path() + "/R&D.txt";
        writeFile(file, "text\n");
        tester->openTextFile(file);
        settle();
        emit tester->windowMenu()->aboutToShow();
        // A single ampersand in an action's text marks the access key, so one that belongs to the
        // path has to be doubled: "R&D.txt" becomes "R&&D.txt". The replacement applies to the
        // path alone and leaves the "&" before the 1 as it is.
        QCOMPARE(tester->windowMenu()->actions().at(10)->text(),
                 "&1 " + QFileInfo(file).canonicalFilePath().replace("&", "&&"));
    }

    void tileCascadeAndArrangeIcons()
    {
        // Large enough to tile four windows without overlap and to hold three minimised windows in
        // a single row.
        window->resize(1400, 1000);
        // Lets the event loop run once, so that the new size reaches the workspace before the
        // windows are arranged.
        QTest::qWait(1);
        QList<QMdiSubWindow *> windows;
        for (int i = 1; i <= 4; ++i) {
            const QString file = dir.path() + QStringLiteral("/arrange%1.txt").arg(i);
            writeFile(file, "text\n");
            tester->openTextFile(file);
        }
        settle();
        windows = tester->workspace()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 4);

        tester->action("tile")->trigger();
        for (int i = 0; i < windows.size(); ++i)
            for (int j = i + 1; j < windows.size(); ++j)
                QVERIFY(!windows.at(i)->geometry().intersects(windows.at(j)->geometry()));

        tester->action("cascade")->trigger();
        // In creation order, each window has to lie to the right of and below the one before it.
        for (int i = 1; i < windows.size(); ++i) {
            QVERIFY(windows.at(i)->x() > windows.at(i - 1)->x());
            QVERIFY(windows.at(i)->y() > windows.at(i - 1)->y());
        }

        // Minimised windows scattered about are lined up along the bottom edge.
        const QPoint scattered[] = {{300, 50}, {10, 200}, {500, 120}};
        for (int i = 0; i < 3; ++i) {
            windows.at(i)->showMinimized();
            windows.at(i)->move(scattered[i]);
        }
        tester->action("arrangeIcons")->trigger();
        const int bottom = tester->workspace()->viewport()->height();
        // Left edge expected for the next minimised window; it grows by the width of each one
        // passed. With windows 200 wide, the edges would be 0, 200 and 400.
        int x = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(windows.at(i)->isMinimized());
            QCOMPARE(windows.at(i)->x(), x);
            // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
            // hence the + 1 to compare it with the viewport's height.
            QCOMPARE(windows.at(i)->geometry().bottom() + 1, bottom);
            x += windows.at(i)->width();
        }
        QVERIFY(!windows.at(3)->isMinimized());

        // In a workspace too narrow for one row they stack upwards, none hidden.
        window->resize(windows.at(0)->width() * 1.5 + tester->projectDock()->width(), 1000);
        QTest::qWait(1);
        tester->action("arrangeIcons")->trigger();
        const QRect area = tester->workspace()->viewport()->rect();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(area.contains(windows.at(i)->geometry()));
            for (int j = i + 1; j < 3; ++j)
                QVERIFY(!windows.at(i)->geometry().intersects(windows.at(j)->geometry()));
        }
        // The first window keeps its place on the bottom edge, and the second goes to the row
        // above it.
        QCOMPARE(windows.at(0)->geometry().bottom() + 1, area.height());
        QVERIFY(windows.at(1)->y() < windows.at(0)->y());
    }

    void quitAsksWhileBusy_data()
    {
        QTest::addColumn<QProcess::ProcessState>("state");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closes");
        // No question is expected when idle, so the answer in this row is never used.
        QTest::newRow("idle") << QProcess::NotRunning << QMessageBox::No << false << true;
        QTest::newRow("running, no") << QProcess::Running << QMessageBox::No << true << false;
        QTest::newRow("starting, no") << QProcess::Starting << QMessageBox::No << true << false;
        QTest::newRow("running, yes") << QProcess::Running << QMessageBox::Yes << true << true;
    }

    void quitAsksWhileBusy()
    {
        QFETCH(QProcess::ProcessState, state);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        openSmallProject();
        tester->setProcessState(state);

        // The answer is queued before close(), which does not return while the message box is
        // open. With nothing queued, a box that appears anyway ends up among the unexpected ones
        // and fails the test.
        ModalScript script;
        if (asked)
            script.answer(answer);
        // The title bar's close button and Quit take the same path.
        window->close();
        QVERIFY(script.finished());
        QVERIFY(script.unexpected.isEmpty());
        if (asked) {
            QCOMPARE(script.messages, QStringList{"Project is running. Do you really want to quit?"});
            QCOMPARE(script.titles, QStringList{"KELMARA GUI"});
        }
        QCOMPARE(window->isVisible(), !closes);
        // The project stays open whichever answer is given, even when the window closes.
        QVERIFY(tester->projectOpen());
        tester->setProcessState(QProcess::NotRunning);
    }

    void quitCommandClosesTheWindow()
    {
        QVERIFY(window->isVisible());
        tester->action("quit")->trigger();
        QVERIFY(!window->isVisible());
    }

    void referenceManual()
    {
        const QString manual = QCoreApplication::applicationDirPath() + "/manual.pdf";
        QVERIFY2(QFile::exists(manual), "the build puts manual.pdf beside the programs");
        // The size and the signature at the start of the file rule out an empty or wrongly
        // generated manual, which the check for existence would let through.
        QVERIFY(QFileInfo(manual).size() > 1000);
        QCOMPARE(readFile(manual).left(5), QByteArray("%PDF-"));

        UrlRecorder viewer;
        // From here on, URLs with the file scheme go to the recorder instead of the desktop. The
        // handler applies to the whole process, so it has to be removed before the local recorder
        // is destroyed.
        QDesktopServices::setUrlHandler("file", &viewer, "open");
        tester->openReference();
        QCOMPARE(viewer.urls, QList<QUrl>{QUrl::fromLocalFile(manual)});

        // Without the manual: a warning, and nothing is opened.
        const QString aside = manual + ".aside";
        // This moves the real manual in the build directory, so it has to be put back for later
        // tests and runs.
        QVERIFY(QFile::rename(manual, aside));
        ModalScript script;
        script.answer();
        tester->openReference();
        // The result is only stored here and checked after the handler is removed, because a
        // failed QVERIFY leaves the function at once and would skip the clean-up.
        const bool restored = QFile::rename(aside, manual);
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY(restored);
        QCOMPARE(script.messages, QStringList{"Reference manual is missing!"});
        QCOMPARE(script.titles, QStringList{"KELMARA GUI"});
        // Still the one URL from the first call: the second call showed the warning and opened
        // nothing.
        QCOMPARE(viewer.urls.size(), 1);
    }

    void aboutBoxIsModal()
    {
        ModalScript script;
        // Registered before the action is triggered, because trigger() returns only after the
        // callback has closed the modal dialog.
        script.then([](QWidget *w) {
            // inherits() goes by the class name, so the dialog's header is not needed; accept() is
            // reached through the QDialog base.
            QVERIFY(w->inherits("AboutDialog"));
            QVERIFY(!w->parentWidget());
            static_cast<QDialog *>(w)->accept();
        });
        tester->action("about")->trigger();
        QVERIFY(script.finished());
        QVERIFY(script.unexpected.isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
