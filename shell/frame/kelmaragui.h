#pragma once

#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include "frame/project.h"

class QAction;
class QCloseEvent;
class QDockWidget;
class QMenu;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The shell's one main window: projects, the project tree, the information
// pane, the viewer sub-windows and the engine process.
class KELMARAGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit KELMARAGUI(QWidget *parent = nullptr);
    ~KELMARAGUI() override;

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

    // Project file and project commands.
    bool loadProject(const QString &fileName);
    bool saveProjectFile(const QString &fileName);
    bool readProjectFile(const QString &fileName);
    bool keepOrDiscardUnsavedProject();
    void resetRunDefaults();
    QString projectSignature() const;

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
    void writeRecentProjects(QStringList files);

    // Run manager.
    void startNextRun();
    void startEngine();
    void stopBatch();
    void endBatch();
    void removeCurrentRunFiles();
    void appendInfo(const QString &text);
    QString engineProgram() const;
    QStringList engineArguments() const;

    // A batch counts as busy as a whole, also while the next run waits for
    // its start second.
    bool isBusy() const { return processState != QProcess::NotRunning || batchRunning; }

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
    QAction *clearInfoWindowAct = nullptr;
    QAction *closeAct = nullptr;
    QAction *closeAllAct = nullptr;
    QAction *tileAct = nullptr;
    QAction *cascadeAct = nullptr;
    QAction *arrangeAct = nullptr;
    QAction *nextAct = nullptr;
    QAction *previousAct = nullptr;
    QAction *referenceAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *recentSeparatorAct = nullptr;
    QAction *windowSeparatorAct = nullptr;
    enum { MaxRecentProjects = 8 };
    QAction *recentProjectActs[MaxRecentProjects] = {};

    // Project state.
    Project project;
    QString currentProjectFile;
    bool projectOpen = false;
    bool projectModified = false;
    ProjectRun lastRunSettings;

    // Run state, owned by the run manager.
    QProcess *process = nullptr;
    QProcess::ProcessState processState = QProcess::NotRunning;
    qint32 runIndex = 0;
    ProjectRun currentRun;
    QString logLikelihoodHistoryFile;
    QString averageLogLikelihoodFile;
    QString assignmentProbabilitiesFile;
    QString textualResultsFile;
    bool batchRunning = false;
    bool runAborted = false;      // no run of this batch may be recorded any more
    bool runCounterUnsaved = false;
    QString batchProjectFile;     // the project the batch records into
    qint64 previousRunSecond = -1; // latest calendar second the last engine run was seen in
    QTimer engineStartTimer;      // holds a run back until a later second
    // The engine prints file names in the system's encoding; a character may
    // be split between two chunks of output.
    QStringDecoder engineOutputDecoder{QStringDecoder::System};
    // The folder searched for the engine before the search path; empty means
    // the shell's own folder. Tests point it elsewhere.
    QString engineFolder;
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
