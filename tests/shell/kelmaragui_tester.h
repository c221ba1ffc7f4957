/*
 * Lets tests drive a real main window through its private commands and read or change its private
 * state, without widening the window's own interface. KelmaraGuiTester keeps no state beyond a
 * reference to the window, so what it returns is the window's current value. MainWindowFixture
 * owns the window and its tester as a pair: startWindow() must run before either is used, and
 * pointers taken from the tester end with the window they came from.
 */
#pragma once
// Reaches into the main window for the frame tests: its commands, its state
// and its widgets. The window names this class as a friend.

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QTextEdit>
#include <QToolBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "frame/kelmaragui.h"

// Tests name the window's private members through these forwarders, so a rename in KELMARAGUI is
// followed here and not in the tests.
class KelmaraGuiTester
{
public:
    // The window is borrowed, not owned, and must outlive the tester.
    explicit KelmaraGuiTester(KELMARAGUI &window) : w(window) {}

    // Commands and operations.
    void newProject() { w.newProject(); }
    void openProject() { w.openProject(); }
    void closeProject() { w.closeProject(); }
    void saveProject() { w.saveProject(); }
    void openData() { w.openData(); }
    void openGraph() { w.openGraph(); }
    void openText() { w.openText(); }
    void openReference() { w.openReference(); }
    void updateWindowMenu() { w.updateWindowMenu(); }
    void arrangeIcons() { w.arrangeIcons(); }
    bool loadProject(const QString &fileName) { return w.loadProject(fileName); }
    bool saveProjectFile(const QString &fileName) { return w.saveProjectFile(fileName); }
    bool readProjectFile(const QString &fileName) { return w.readProjectFile(fileName); }
    bool openDataFile(const QString &fileName) { return w.openDataFile(fileName); }
    void openGraphFile(const QString &fileName) { w.openGraphFile(fileName); }
    void openTextFile(const QString &fileName) { w.openTextFile(fileName); }
    // The 0 is the tree column, which tests do not choose.
    void loadProjectItem(QTreeWidgetItem *item) { w.loadProjectItem(item, 0); }
    void addRunItem(const ProjectRun &run) { w.addRunItem(run); }
    void setCurrentProject(const QString &fileName) { w.setCurrentProject(fileName); }
    void removeRecentProject(const QString &fileName) { w.removeRecentProject(fileName); }
    // Hands a state straight to the window's handler, so a test needs no QProcess to emit the
    // change.
    void setProcessState(QProcess::ProcessState state) { w.kelmaraStateChanged(state); }
    void run() { w.run(); }
    void abort() { w.abort(); }
    // Writes the field directly; engineProgram() then shows which program the window derives.
    void setEngineFolder(const QString &folder) { w.engineFolder = folder; }
    QString engineProgram() const { return w.engineProgram(); }
    // What a completed run does to the project before it saves it.
    void markModified()
    {
        // The flag is set first so that updateMenus() runs with the new value.
        w.projectModified = true;
        w.updateMenus();
    }

    // State.
    Project &project() { return w.project; }
    bool projectOpen() const { return w.projectOpen; }
    bool projectModified() const { return w.projectModified; }
    QString currentProjectFile() const { return w.currentProjectFile; }
    // Returned by reference, like project() and previousRunSecond(), so a test can set up the
    // window's state as well as read it.
    ProjectRun &lastRunSettings() { return w.lastRunSettings; }
    QProcess *process() const { return w.process; }
    QProcess::ProcessState processState() const { return w.processState; }
    QTreeWidgetItem *projectRunsItem() const { return w.projectRunsItem; }
    bool busy() const { return w.isBusy(); }
    // Read from the timer itself, so it is true just while engineStartTimer is running.
    bool startPending() const { return w.engineStartTimer.isActive(); }
    qint64 &previousRunSecond() { return w.previousRunSecond; }

    // Widgets.
    QMdiArea *workspace() const { return w.workspace; }
    QTreeWidget *projectTree() const { return w.projectTree; }
    QTextEdit *infoWindow() const { return w.infoWindow; }
    QDockWidget *projectDock() const { return w.projectDock; }
    QDockWidget *infoDock() const { return w.infoDock; }
    QMenu *fileMenu() const { return w.fileMenu; }
    QMenu *windowMenu() const { return w.windowMenu; }
    QAction *recentSeparator() const { return w.recentSeparatorAct; }
    QAction *windowSeparator() const { return w.windowSeparatorAct; }
    // i is not checked here and must be a valid index into recentProjectActs.
    QAction *recentProjectAction(int i) const { return w.recentProjectActs[i]; }
    QList<QToolBar *> toolBars() const
    {
        return {w.fileToolBar, w.projectToolBar, w.viewToolBar, w.helpToolBar};
    }

    // The window's actions by the names the tests use.
    QAction *action(const QString &name) const
    {
        // Built anew on each call, so the pointers are the window's present ones. A new action
        // needs a row here before tests can ask for it by name.
        const std::pair<const char *, QAction *> actions[] = {
            {"openData", w.openDataAct},   {"newProject", w.newProjectAct},
            {"openProject", w.openProjectAct}, {"closeProject", w.closeProjectAct},
            {"saveProject", w.saveProjectAct}, {"openGraph", w.openGraphAct},
            {"openText", w.openTextAct},   {"quit", w.quitAct},
            {"run", w.runAct},             {"abort", w.abortAct},
            {"clearInfoWindow", w.clearInfoWindowAct}, {"close", w.closeAct},
            {"closeAll", w.closeAllAct},   {"tile", w.tileAct},
            {"cascade", w.cascadeAct},     {"arrangeIcons", w.arrangeAct},
            {"next", w.nextAct},           {"previous", w.previousAct},
            {"reference", w.referenceAct}, {"about", w.aboutAct},
        };
        for (const auto &[key, action] : actions)
            if (name == QLatin1String(key))
                return action;
        // An unknown or misspelt name gives null, so a caller that does not check it will fail on
        // the pointer.
        return nullptr;
    }

private:
    KELMARAGUI &w;
};

// A main window shown for one test function, with its tester. Test classes
// inherit it next to QObject.
class MainWindowFixture
{
protected:
    // Members are destroyed in reverse order, so the tester goes before the window it refers to;
    // keep the two declarations in this order.
    std::unique_ptr<KELMARAGUI> window;
    std::unique_ptr<KelmaraGuiTester> tester;

    // A second start stands for a restart of the program.
    void startWindow(const QSize &size = QSize())
    {
        // The tester refers to the old window, which the next assignment deletes. That assignment
        // constructs the new window first, so both exist for a moment unless stopWindow() ran
        // before.
        tester.reset();
        window = std::make_unique<KELMARAGUI>();
        tester = std::make_unique<KelmaraGuiTester>(*window);
        // A default QSize is -1 by -1 and so not valid, which leaves the window at its own size.
        if (size.isValid())
            window->resize(size);
        window->show();
        // On failure QVERIFY returns from startWindow() only; the calling test function goes on
        // unless it checks for the failure.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void stopWindow()
    {
        tester.reset();
        window.reset();
        // Windows closed on the way are deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
