#pragma once
// Drives the main window for the frame tests. Commands go through the
// window's slots, widgets and actions are found by their object names; only
// the open project's state and a few operations that no command reaches
// directly need the window's friendship.

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

#include "frame/kelmaragui.h"
#include "runs/runmanager.h"

class KelmaraGuiTester
{
public:
    explicit KelmaraGuiTester(KELMARAGUI &window) : w(window) {}

    // Commands: the window's slots, called directly as their actions would
    // (whether or not the action is enabled).
    void newProject() { invoke("newProject"); }
    void openProject() { invoke("openProject"); }
    void closeProject() { invoke("closeProject"); }
    void saveProject() { invoke("saveProject"); }
    void openReference() { invoke("openReference"); }
    void updateWindowMenu() { invoke("updateWindowMenu"); }
    void run() { invoke("run"); }
    void abort() { invoke("abort"); }
    // As the engine's process would report it.
    void setProcessState(QProcess::ProcessState state)
    {
        QVERIFY(QMetaObject::invokeMethod(&w, "kelmaraStateChanged", Q_ARG(QProcess::ProcessState, state)));
    }
    // A double-click on the entry, as the tree delivers it.
    void loadProjectItem(QTreeWidgetItem *item) { emit projectTree()->itemDoubleClicked(item, 0); }

    // Operations behind the commands.
    bool loadProject(const QString &fileName) { return w.loadProject(fileName); }
    // Opening a project through its command ends with this.
    void updateMenus() { w.updateMenus(); }
    bool openDataFile(const QString &fileName) { return w.openDataFile(fileName); }
    void openGraphFile(const QString &fileName) { w.openGraphFile(fileName); }
    void openTextFile(const QString &fileName) { w.openTextFile(fileName); }
    void setCurrentProject(const QString &fileName) { w.setCurrentProject(fileName); }
    void removeRecentProject(const QString &fileName) { w.removeRecentProject(fileName); }
    // What a completed run does to the project before it saves it.
    void markModified()
    {
        w.session.setModified(true);
        w.updateMenus();
    }

    // State.
    Project &project() { return w.session.project; }
    bool projectOpen() const { return w.session.isOpen(); }
    bool projectModified() const { return w.session.isModified(); }
    QString currentProjectFile() const { return w.session.fileName(); }
    BatchRequest &lastRunSettings() { return w.lastRunSettings; }
    QProcess::ProcessState processState() const { return w.processState; }
    QTreeWidgetItem *projectRunsItem() const { return w.projectRunsItem; }
    RunManager *runManager() const { return w.runManager; }
    QProcess *process() const { return w.runManager->process(); }
    bool busy() const { return w.processState != QProcess::NotRunning || w.runManager->isBusy(); }

    // Widgets, by their object names.
    QMdiArea *workspace() const { return qobject_cast<QMdiArea *>(w.centralWidget()); }
    QTreeWidget *projectTree() const { return child<QTreeWidget>("projectTree"); }
    QTextEdit *infoWindow() const { return child<QTextEdit>("infoWindow"); }
    QDockWidget *projectDock() const { return child<QDockWidget>("projectDock"); }
    QDockWidget *infoDock() const { return child<QDockWidget>("infoDock"); }
    QMenu *fileMenu() const { return child<QMenu>("fileMenu"); }
    QMenu *windowMenu() const { return child<QMenu>("windowMenu"); }
    QAction *recentSeparator() const { return child<QAction>("recentSeparatorAct"); }
    QAction *windowSeparator() const { return child<QAction>("windowSeparatorAct"); }
    QAction *recentProjectAction(int i) const { return child<QAction>("recentProjectAct" + QByteArray::number(i + 1)); }
    QList<QToolBar *> toolBars() const
    {
        return {child<QToolBar>("fileToolBar"), child<QToolBar>("projectToolBar"), child<QToolBar>("viewToolBar"),
                child<QToolBar>("helpToolBar")};
    }

    // The window's actions by the names the tests use: "openData" is the
    // action named openDataAct.
    QAction *action(const QString &name) const { return child<QAction>((name + "Act").toLatin1()); }

private:
    void invoke(const char *slot) { QVERIFY2(QMetaObject::invokeMethod(&w, slot), slot); }

    template <class T>
    T *child(const QByteArray &name) const
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }

    KELMARAGUI &w;
};

// A main window shown for one test function, with its tester. Test classes
// inherit it next to QObject.
class MainWindowFixture
{
protected:
    std::unique_ptr<KELMARAGUI> window;
    std::unique_ptr<KelmaraGuiTester> tester;

    // A second start stands for a restart of the program.
    void startWindow(const QSize &size = QSize())
    {
        tester.reset();
        window = std::make_unique<KELMARAGUI>();
        tester = std::make_unique<KelmaraGuiTester>(*window);
        if (size.isValid())
            window->resize(size);
        window->show();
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
