#pragma once

#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QString>

#include <memory>

#include "frame/recentprojects.h"
#include "project/project.h"
#include "project/projectlock.h"
#include "project/projectsession.h"

class QAction;
class QCloseEvent;
class QDockWidget;
class QMenu;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class RunManager;
class StudyWindows;

// The shell's one main window: its actions, menus, tool bars and docks, the
// workspace of viewer sub-windows, and the open project they show. The
// project file, the project tree's entries, the recent list and the engine
// runs are parts of their own; the window wires them to its commands.
class KELMARAGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit KELMARAGUI(QWidget *parent = nullptr);
    ~KELMARAGUI() override;

    // Opens the project file fileName as Open Project does with the file
    // chosen, for a project named on the command line. False, once the user
    // has been told why, when it is not open afterwards.
    bool openProjectFile(const QString &fileName);
    // The file of the open project; empty while none is open.
    QString openProjectFileName() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void openData();
    void newProject();
    void openProject();
    void closeProject();
    void saveProject();
    void openGraph();
    void openText();
    void openRecentProject();
    void quit();
    void run();
    void abort();
    void clearInfoWindow();
    void openReference();
    void about();
    void updateMenus();
    void updateWindowMenu();
    void loadProjectItem(QTreeWidgetItem *item, int column);
    // The engine's notices are taken by the run manager, which reports what
    // they mean through its own signals; of these, only the state change
    // concerns the window, to keep the commands in line with it.
    void kelmaraError(QProcess::ProcessError error);
    void kelmaraFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void kelmaraReadStandardError();
    void kelmaraReadStandardOutput();
    void kelmaraStarted();
    void kelmaraStateChanged(QProcess::ProcessState newState);

private:
    // Tests drive the window through its slots and inspect its state.
    friend class KelmaraGuiTester;

    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createDockWindows();
    void arrangeIcons();

    // Project commands.
    std::unique_ptr<ProjectLock> lockProject(const QString &fileName);
    bool loadProject(const QString &fileName);
    void discardProject();
    bool saveProjectFile(const QString &fileName);
    bool keepOrDiscardUnsavedProject();
    void resetRunDefaults();

    // Project tree and sub-windows.
    bool buildProjectTree();
    void addRunItem(const ProjectRun &projectRun);
    bool openDataFile(const QString &fileName);
    void openGraphFile(const QString &fileName);
    void openTextFile(const QString &fileName);
    template <class Window>
    bool openSubWindow(const QString &fileName);
    template <class Window>
    QMdiSubWindow *findSubWindow(const QString &fileName) const;

    // Recent project list.
    void updateRecentProjectActions();
    void setCurrentProject(const QString &fileName);
    void removeRecentProject(const QString &fileName);

    // Runs.
    void recordRun(const ProjectRun &run);
    // The study windows (plain functions, not slots: the window's slots are
    // a fixed list).
    void showRuns();
    void showChooseK();
    void showTreeMenu(const QPoint &position);
    int runClusters(const QString &runName) const;
    void keepRunCounter();
    void appendInfo(const QString &text);
    bool isBusy() const;

    QMdiArea *workspace = nullptr;
    QTreeWidget *projectTree = nullptr;
    QTreeWidgetItem *projectRunsItem = nullptr;
    QTextEdit *infoWindow = nullptr;
    QDockWidget *projectDock = nullptr;
    QDockWidget *infoDock = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *projectMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *windowMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QToolBar *fileToolBar = nullptr;
    QToolBar *projectToolBar = nullptr;
    QToolBar *viewToolBar = nullptr;
    QToolBar *helpToolBar = nullptr;

    QAction *openDataAct = nullptr;
    QAction *newProjectAct = nullptr;
    QAction *openProjectAct = nullptr;
    QAction *closeProjectAct = nullptr;
    QAction *saveProjectAct = nullptr;
    QAction *openGraphAct = nullptr;
    QAction *openTextAct = nullptr;
    QAction *quitAct = nullptr;
    QAction *runAct = nullptr;
    QAction *abortAct = nullptr;
    QAction *runsAct = nullptr;
    QAction *chooseKAct = nullptr;
    QAction *clearInfoWindowAct = nullptr;
    QAction *closeAct = nullptr;
    QAction *closeAllAct = nullptr;
    QAction *tileAct = nullptr;
    QAction *cascadeAct = nullptr;
    QAction *arrangeIconsAct = nullptr;
    QAction *nextAct = nullptr;
    QAction *previousAct = nullptr;
    QAction *referenceAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *recentSeparatorAct = nullptr;
    QAction *windowSeparatorAct = nullptr;
    QAction *recentProjectActs[MaxRecentProjects] = {};

    // Project state.
    ProjectSession session;
    BatchRequest lastRunSettings;

    // Run state: the engine runs, and the last state its process reported.
    RunManager *runManager = nullptr;
    QProcess::ProcessState processState = QProcess::NotRunning;
    bool runCounterUnsaved = false; // a run folder was made since the project was last written

    StudyWindows *studyWindows = nullptr;
};

template <class Window>
QMdiSubWindow *KELMARAGUI::findSubWindow(const QString &fileName) const
{
    const QString canonicalFilePath = QFileInfo(fileName).canonicalFilePath();
    if (canonicalFilePath.isEmpty())
        return nullptr;
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows) {
        auto *viewer = qobject_cast<Window *>(window->widget());
        if (viewer && viewer->currentFile() == canonicalFilePath)
            return window;
    }
    return nullptr;
}
