/*
 * Runs the main window: a workspace of viewer windows, a project tree, an information pane and the
 * commands that act on them. The session holds one project at a time; loadProject locks it, reads
 * it, fills the tree and opens its data, and discardProject clears all that away. Batches go to
 * runManager, whose signals come back here to print output, record completed runs in the project
 * file and keep the run counter. updateMenus works out the state of the commands from the session,
 * the runs and the current sub-window, so code that changes one of these calls it afterwards.
 */
#include "frame/kelmaragui.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "dialogs/aboutdialog.h"
#include "dialogs/newprojectdialog.h"
#include "dialogs/newrundialog.h"
#include "frame/projecttree.h"
#include "frame/referencemanual.h"
#include "project/projectfile.h"
#include "runs/runmanager.h"
#include "studies/studywindows.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

KELMARAGUI::KELMARAGUI(QWidget *parent) : QMainWindow(parent)
{
    // The order of construction matters. createActions connects to the workspace, the menus and
    // tool bars take the finished actions, the tree's signals need createDockWindows, and
    // updateMenus touches the actions, so it comes last.
    workspace = new QMdiArea(this);
    setCentralWidget(workspace);
    connect(workspace, &QMdiArea::subWindowActivated, this, &KELMARAGUI::updateMenus);

    // The commands' state follows the runs from the start.
    runManager = new RunManager(this);
    connect(runManager, &RunManager::output, this, &KELMARAGUI::appendInfo);
    connect(runManager, &RunManager::processStateChanged, this, &KELMARAGUI::kelmaraStateChanged);
    connect(runManager, &RunManager::busyChanged, this, &KELMARAGUI::updateMenus);
    // The counter is only noted here, not written. It reaches the file with the next recorded run,
    // or through keepRunCounter when the batch ends without one.
    connect(runManager, &RunManager::runCounterChanged, this, [this](qint32 runCounter) {
        session.project.runCounter = runCounter;
        runCounterUnsaved = true;
    });
    connect(runManager, &RunManager::runCompleted, this, &KELMARAGUI::recordRun);
    connect(runManager, &RunManager::batchFinished, this, &KELMARAGUI::keepRunCounter);

    studyWindows = new StudyWindows(workspace, this);
    // Naming this window as the context makes it the receiver of the lambda, so the destructor's
    // disconnect(this) cuts this connection too.
    connect(studyWindows, &StudyWindows::graphRequested, this, [this](const QString &fileName) {
        openGraphFile(fileName);
    });

    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    createDockWindows();

    connect(projectTree, &QTreeWidget::itemDoubleClicked, this, &KELMARAGUI::loadProjectItem);
    // With this policy the tree sends customContextMenuRequested in place of handling the event
    // itself; showTreeMenu depends on it.
    projectTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(projectTree, &QWidget::customContextMenuRequested, this, &KELMARAGUI::showTreeMenu);

    setWindowTitle(tr("KELMARA GUI"));

    // isBusy reads processState, so it needs its value before the first updateMenus.
    processState = QProcess::NotRunning;
    updateMenus();
}

KELMARAGUI::~KELMARAGUI()
{
    // Children die after this destructor has run; their last notices (the
    // workspace's activation changes, the engine's end) must not reach a
    // half-destroyed window. An unfinished run is not recorded.
    workspace->disconnect(this);
    runManager->disconnect(this);
    studyWindows->disconnect(this);
}

void KELMARAGUI::createActions()
{
    const QString title = tr("KELMARA GUI");
    // The receiver and the slot are generic so that one helper can connect actions to this window
    // and to the workspace alike. A null icon or an empty shortcut leaves that property unset.
    auto makeAction = [this](const char *name, const QString &text, const char *icon, const QString &shortcut,
                             const QString &statusTip, auto *receiver, auto slot) {
        auto *action = new QAction(text, this);
        // Found by this name, not by its translatable text.
        action->setObjectName(QLatin1String(name));
        if (icon)
            action->setIcon(QIcon(QString::fromLatin1(icon)));
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setStatusTip(statusTip);
        connect(action, &QAction::triggered, receiver, slot);
        return action;
    };

    openDataAct = makeAction("openDataAct", tr("Open &Data..."), ":/images/filedata.png", tr("Ctrl+D"),
                             tr("Open %1 data").arg(title), this, &KELMARAGUI::openData);
    newProjectAct = makeAction("newProjectAct", tr("&New Project..."), ":/images/filenew.png", tr("Ctrl+N"),
                               tr("Create a new %1 project").arg(title), this, &KELMARAGUI::newProject);
    openProjectAct = makeAction("openProjectAct", tr("&Open Project..."), ":/images/fileopen.png", tr("Ctrl+O"),
                                tr("Open an existing %1 project").arg(title), this, &KELMARAGUI::openProject);
    closeProjectAct = makeAction("closeProjectAct", tr("&Close Project"), ":/images/fileclose.png", QString(),
                                 tr("Close the opened %1 project").arg(title), this, &KELMARAGUI::closeProject);
    saveProjectAct = makeAction("saveProjectAct", tr("&Save Project"), ":/images/filesave.png", tr("Ctrl+S"),
                                tr("Save the current %1 project").arg(title), this, &KELMARAGUI::saveProject);
    openGraphAct = makeAction("openGraphAct", tr("Open &Graphical Results..."), ":/images/filegraph.png", tr("Ctrl+G"),
                              tr("Open graphical %1 results").arg(title), this, &KELMARAGUI::openGraph);
    openTextAct = makeAction("openTextAct", tr("Open &Textual Results..."), ":/images/filetext.png", tr("Ctrl+T"),
                             tr("Open textual %1 results").arg(title), this, &KELMARAGUI::openText);
    quitAct = makeAction("quitAct", tr("&Quit"), ":/images/filequit.png", tr("Ctrl+Q"), tr("Quit %1").arg(title), this,
                         &KELMARAGUI::quit);

    runAct = makeAction("runAct", tr("&Run..."), ":/images/projectrun.png", tr("Ctrl+R"),
                        tr("Run %1 project").arg(title), this, &KELMARAGUI::run);
    abortAct = makeAction("abortAct", tr("&Abort..."), ":/images/projectabort.png", QString(),
                          tr("Abort running %1 project").arg(title), this, &KELMARAGUI::abort);
    runsAct = makeAction("runsAct", tr("Ru&ns"), ":/images/projectruns.png", QString(),
                         tr("Show the runs of the %1 project side by side").arg(title), this, &KELMARAGUI::showRuns);
    chooseKAct = makeAction("chooseKAct", tr("Choose &K"), ":/images/projectchoosek.png", QString(),
                            tr("Choose the number of clusters from the runs of the %1 project").arg(title), this,
                            &KELMARAGUI::showChooseK);

    clearInfoWindowAct = makeAction("clearInfoWindowAct", tr("&Clear Information Window"), ":/images/viewclear.png",
                                    QString(), tr("Clear information window"), this, &KELMARAGUI::clearInfoWindow);

    // Most window commands go straight to slots of QMdiArea. Arranging icons is the exception, as
    // QMdiArea has no slot for it.
    closeAct = makeAction("closeAct", tr("Cl&ose"), nullptr, tr("Ctrl+F4"), tr("Close the active window"), workspace,
                          &QMdiArea::closeActiveSubWindow);
    closeAllAct = makeAction("closeAllAct", tr("Close &All"), nullptr, QString(), tr("Close all the windows"),
                             workspace, &QMdiArea::closeAllSubWindows);
    tileAct = makeAction("tileAct", tr("&Tile"), nullptr, QString(), tr("Tile the windows"), workspace,
                         &QMdiArea::tileSubWindows);
    cascadeAct = makeAction("cascadeAct", tr("&Cascade"), nullptr, QString(), tr("Cascade the windows"), workspace,
                            &QMdiArea::cascadeSubWindows);
    arrangeIconsAct = makeAction("arrangeIconsAct", tr("Arrange &Icons"), nullptr, QString(), tr("Arrange the icons"),
                                 this, &KELMARAGUI::arrangeIcons);
    nextAct = makeAction("nextAct", tr("Ne&xt"), nullptr, tr("Ctrl+F6"), tr("Move the focus to the next window"),
                         workspace, &QMdiArea::activateNextSubWindow);
    previousAct =
        makeAction("previousAct", tr("Pre&vious"), nullptr, tr("Ctrl+Shift+F6"),
                   tr("Move the focus to the previous window"), workspace, &QMdiArea::activatePreviousSubWindow);

    referenceAct = makeAction("referenceAct", tr("&Reference Manual"), ":/images/helpreference.png", QString(),
                              tr("Open the reference manual"), this, &KELMARAGUI::openReference);
    aboutAct = makeAction("aboutAct", tr("&About..."), ":/images/helpabout.png", QString(),
                          tr("Show the About box of %1").arg(title), this, &KELMARAGUI::about);

    recentSeparatorAct = new QAction(this);
    recentSeparatorAct->setObjectName(QStringLiteral("recentSeparatorAct"));
    recentSeparatorAct->setSeparator(true);
    // A fixed set of entries is made once and stays hidden until updateRecentProjectActions gives
    // them a text and a path. They share one slot, which tells them apart by sender().
    for (int i = 0; i < MaxRecentProjects; ++i) {
        QAction *&action = recentProjectActs[i];
        action = new QAction(this);
        action->setObjectName(QStringLiteral("recentProjectAct%1").arg(i + 1));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &KELMARAGUI::openRecentProject);
    }

    // This window is the parent of the separator, so it survives the clearing of the Window menu
    // in updateWindowMenu.
    windowSeparatorAct = new QAction(this);
    windowSeparatorAct->setObjectName(QStringLiteral("windowSeparatorAct"));
    windowSeparatorAct->setSeparator(true);
}

void KELMARAGUI::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->addAction(openDataAct);
    fileMenu->addSeparator();
    fileMenu->addAction(newProjectAct);
    fileMenu->addAction(openProjectAct);
    fileMenu->addAction(closeProjectAct);
    fileMenu->addAction(saveProjectAct);
    fileMenu->addSeparator();
    fileMenu->addAction(openGraphAct);
    fileMenu->addAction(openTextAct);
    fileMenu->addAction(recentSeparatorAct);
    for (QAction *action : recentProjectActs)
        fileMenu->addAction(action);
    fileMenu->addSeparator();
    fileMenu->addAction(quitAct);
    // The entries are in the menu already, hidden; this fills as many as there are stored projects
    // and shows the separator if there is at least one.
    updateRecentProjectActions();

    projectMenu = menuBar()->addMenu(tr("&Project"));
    projectMenu->addAction(runAct);
    projectMenu->addAction(abortAct);
    projectMenu->addSeparator();
    projectMenu->addAction(runsAct);
    projectMenu->addAction(chooseKAct);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addAction(clearInfoWindowAct);

    windowMenu = menuBar()->addMenu(tr("&Window"));
    windowMenu->setObjectName(QStringLiteral("windowMenu"));
    // The Window menu is filled each time it is about to open, so opening or closing a sub-window
    // needs no bookkeeping here.
    connect(windowMenu, &QMenu::aboutToShow, this, &KELMARAGUI::updateWindowMenu);

    menuBar()->addSeparator();

    helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(referenceAct);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAct);
}

void KELMARAGUI::createToolBars()
{
    // The tool bars show the same QAction objects as the menus, so enabling or disabling an action
    // in updateMenus changes both places at once.
    fileToolBar = addToolBar(tr("File"));
    fileToolBar->setObjectName(QStringLiteral("fileToolBar"));
    fileToolBar->addAction(openDataAct);
    fileToolBar->addSeparator();
    fileToolBar->addAction(newProjectAct);
    fileToolBar->addAction(openProjectAct);
    fileToolBar->addAction(closeProjectAct);
    fileToolBar->addAction(saveProjectAct);
    fileToolBar->addSeparator();
    fileToolBar->addAction(openGraphAct);
    fileToolBar->addAction(openTextAct);
    fileToolBar->addSeparator();
    fileToolBar->addAction(quitAct);

    projectToolBar = addToolBar(tr("Project"));
    projectToolBar->setObjectName(QStringLiteral("projectToolBar"));
    projectToolBar->addAction(runAct);
    projectToolBar->addAction(abortAct);
    projectToolBar->addSeparator();
    projectToolBar->addAction(runsAct);
    projectToolBar->addAction(chooseKAct);

    viewToolBar = addToolBar(tr("View"));
    viewToolBar->setObjectName(QStringLiteral("viewToolBar"));
    viewToolBar->addAction(clearInfoWindowAct);

    helpToolBar = addToolBar(tr("Help"));
    helpToolBar->setObjectName(QStringLiteral("helpToolBar"));
    helpToolBar->addAction(referenceAct);
    helpToolBar->addSeparator();
    helpToolBar->addAction(aboutAct);
}

void KELMARAGUI::createStatusBar()
{
    statusBar()->showMessage(tr("Ready"));
}

// Shared by createDockWindows and clearInfoWindow, so that the pane looks the same before and
// after it is cleared.
static QFont infoWindowFont()
{
    QFont font(QStringLiteral("Courier"), 9, QFont::Normal, false);
    return font;
}

void KELMARAGUI::createDockWindows()
{
    projectDock = new QDockWidget(tr("Project"), this);
    projectDock->setObjectName(QStringLiteral("projectDock"));
    projectDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    // Only closing is taken away. The dock can still float, and the allowed area above brings it
    // back to the left side when it is docked.
    projectDock->setFeatures(projectDock->features() & ~QDockWidget::DockWidgetClosable);
    projectTree = new QTreeWidget(projectDock);
    projectTree->setObjectName(QStringLiteral("projectTree"));
    projectTree->setColumnCount(1);
    projectTree->setHeaderHidden(true);
    // Result paths are long: scroll sideways rather than cut them off.
    projectTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The single column is also the last one, and a stretched last section would follow the width
    // of the view rather than that of its contents.
    projectTree->header()->setStretchLastSection(false);
    projectDock->setWidget(projectTree);
    addDockWidget(Qt::LeftDockWidgetArea, projectDock);

    infoDock = new QDockWidget(tr("Information"), this);
    infoDock->setObjectName(QStringLiteral("infoDock"));
    infoDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    infoDock->setFeatures(infoDock->features() & ~QDockWidget::DockWidgetClosable);
    infoWindow = new QTextEdit(infoDock);
    infoWindow->setObjectName(QStringLiteral("infoWindow"));
    infoWindow->setReadOnly(true);
    infoWindow->setCurrentFont(infoWindowFont());
    infoWindow->setLineWrapMode(QTextEdit::NoWrap);
    infoDock->setWidget(infoWindow);
    addDockWidget(Qt::BottomDockWidgetArea, infoDock);
    // Starting sizes, 300 pixels wide for the tree and 160 high for the pane. Both docks must have
    // been added to the window before they can be resized.
    resizeDocks({projectDock}, {300}, Qt::Horizontal);
    resizeDocks({infoDock}, {160}, Qt::Vertical);
}

void KELMARAGUI::clearInfoWindow()
{
    infoWindow->clear();
    // Clearing a QTextEdit can reset its current character format, and appendInfo writes with that
    // format, so the font is set again.
    infoWindow->setCurrentFont(infoWindowFont());
}

// Works every state out afresh and remembers nothing, so it can be called at any time and more
// than once. The commands that open data, graphs and texts are not touched here and stay available
// during a batch.
void KELMARAGUI::updateMenus()
{
    const bool idle = !isBusy();
    newProjectAct->setEnabled(idle);
    openProjectAct->setEnabled(idle);
    quitAct->setEnabled(idle);
    closeProjectAct->setEnabled(session.isOpen() && idle);
    // Completed runs are saved as they are recorded, so Save Project normally stays disabled; it
    // comes alive when a write has failed and changes are pending.
    saveProjectAct->setEnabled(session.isOpen() && session.isModified() && idle);
    runAct->setEnabled(session.isOpen() && idle);
    // With a project open, exactly one of Run and Abort is enabled; without one, neither is.
    abortAct->setEnabled(session.isOpen() && !idle);
    // The study windows follow the runs as they complete.
    runsAct->setEnabled(session.isOpen());
    chooseKAct->setEnabled(session.isOpen());

    // A batch must finish in the project it was started in: switching
    // projects through a recent entry would close it under the run.
    for (QAction *action : recentProjectActs)
        action->setEnabled(idle);

    // The current sub-window stays current while a dialog has the focus, so
    // the window commands don't flicker whenever a message box opens.
    const bool hasSubWindow = workspace->currentSubWindow() != nullptr;
    for (QAction *action : {closeAct, closeAllAct, tileAct, cascadeAct, arrangeIconsAct, nextAct, previousAct})
        action->setEnabled(hasSubWindow);
    windowSeparatorAct->setVisible(hasSubWindow);
}

// Menu entries treat "&" as an accelerator marker; file names keep theirs.
static QString menuLabel(QString text)
{
    // The text is taken by value, so the replacement works on a copy and the caller's file name
    // stays intact. "A&B.txt" becomes "A&&B.txt", which the menu shows as "A&B.txt".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void KELMARAGUI::updateWindowMenu()
{
    // Clearing deletes the entries the menu made itself, here the numbered ones and the plain
    // separators. The actions added back below belong to the main window and survive.
    windowMenu->clear();
    windowMenu->addAction(closeAct);
    windowMenu->addAction(closeAllAct);
    windowMenu->addSeparator();
    windowMenu->addAction(tileAct);
    windowMenu->addAction(cascadeAct);
    windowMenu->addAction(arrangeIconsAct);
    windowMenu->addSeparator();
    windowMenu->addAction(nextAct);
    windowMenu->addAction(previousAct);
    windowMenu->addAction(windowSeparatorAct);

    // Creation order keeps a window's number the same while the user switches between windows;
    // numbers move up only when an earlier window closes.
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    windowSeparatorAct->setVisible(!windows.isEmpty());

    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow *window = windows.at(i);
        QString label;
        // The label depends on the kind of viewer inside the sub-window. A sub-window without a
        // widget gets an empty label and still keeps its number.
        if (auto *data = qobject_cast<DataWindow *>(window->widget()))
            label = data->currentFile();
        else if (auto *graph = qobject_cast<GraphWindow *>(window->widget()))
            label = graph->currentFile();
        else if (auto *text = qobject_cast<TextWindow *>(window->widget()))
            label = text->currentFile();
        else if (window->widget())
            label = window->widget()->windowTitle(); // a study window shows no file

        const QString number = QString::number(i + 1);
        // The first nine entries get their digit as accelerator; a tenth written as "&10" would
        // claim the 1 again. Both values go into one arg call, so a "%2" inside a file name is not
        // taken for a placeholder.
        const QString entry = i < 9 ? tr("&%1 %2").arg(number, menuLabel(label))
                                    : tr("%1 %2").arg(number, menuLabel(label));
        QAction *action = windowMenu->addAction(entry);
        action->setCheckable(true);
        action->setChecked(window == workspace->currentSubWindow());
        // The entry outlives nothing: the menu is rebuilt every time it opens,
        // but a window may close while the menu is up.
        QPointer<QMdiSubWindow> target(window);
        connect(action, &QAction::triggered, this, [this, target] {
            if (target)
                workspace->setActiveSubWindow(target);
        });
    }
}

void KELMARAGUI::arrangeIcons()
{
    // Lines the minimised windows up along the bottom edge of the workspace,
    // left to right in creation order, starting a new row above a full one.
    const QSize area = workspace->viewport()->size();
    // x is the next free left edge, rowBottom the line the windows of a row stand on, and
    // rowHeight the tallest window in that row so far.
    int x = 0;
    int rowBottom = area.height();
    int rowHeight = 0;
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows) {
        if (!window->isMinimized() || window->isHidden())
            continue;
        const QSize size = window->size();
        // In an area of 500 by 400, windows of 200 by 30 go to (0, 370) and (200, 370); the third
        // would reach 600, so it starts a new row at (0, 340). The test for x > 0 lets a window
        // wider than the area take a row of its own instead of leaving an empty one below it.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        window->move(x, rowBottom - size.height());
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
}

void KELMARAGUI::quit()
{
    // Closing the window goes through closeEvent, so the Quit command asks about unsaved changes
    // just as the window's own close button does.
    close();
}

void KELMARAGUI::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        // No is the default button, so pressing Enter without reading does not end the batch.
        const auto answer = QMessageBox::question(this, tr("KELMARA GUI"),
                                                  tr("Project is running. Do you really want to quit?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // As with Abort: the unfinished run leaves nothing behind and the
        // batch stops here, before the window goes.
        runManager->stopBatch();
    }
    // Declining here keeps the window open, but a batch stopped above stays stopped.
    if (!keepOrDiscardUnsavedProject()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KELMARAGUI::openReference()
{
    const QString manual = findReferenceManual();
    if (manual.isEmpty()) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Reference manual is missing!"));
        return;
    }
    // fromLocalFile turns the path into a file URL, so drive letters and characters with a meaning
    // in URLs are not misread.
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

void KELMARAGUI::about()
{
    // Without a parent the unique_ptr is the dialog's only owner, and exec keeps this function
    // waiting until the dialog is closed. newProject and run make their dialogs in the same way.
    auto dialog = std::make_unique<AboutDialog>(nullptr);
    dialog->exec();
}

void KELMARAGUI::kelmaraStateChanged(QProcess::ProcessState newState)
{
    // Keeps the last state reported by runManager; isBusy reads this copy, so it is stored before
    // the menus are updated.
    processState = newState;
    updateMenus();
}

void KELMARAGUI::kelmaraError(QProcess::ProcessError)
{
}

void KELMARAGUI::kelmaraFinished(int, QProcess::ExitStatus)
{
}

void KELMARAGUI::kelmaraReadStandardError()
{
}

void KELMARAGUI::kelmaraReadStandardOutput()
{
}

void KELMARAGUI::kelmaraStarted()
{
}

// ---- Projects: creating, opening, saving and closing ----

void KELMARAGUI::resetRunDefaults()
{
    // The values follow the member order of BatchRequest: runs, clusters, upper clusters,
    // iterations, parallel runs, seed, pseudo-count, threads. The clusters start empty, so the
    // dialog refuses OK until the user has chosen a K.
    lastRunSettings = {QStringLiteral("1"), QString(), QString(), QStringLiteral("200"),
                       QString::number(NewRunDialog::defaultParallelRuns()), QString(), QStringLiteral("0"), QString()};
}

// Writes the session's project and leaves the modified flag alone; the callers clear it after a
// true result. An empty name fails without a message, as there is no file to name in one.
bool KELMARAGUI::saveProjectFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    if (writeProjectFile(fileName, session.project))
        return true;
    QMessageBox::warning(this, tr("KELMARA GUI"),
                         tr("Cannot write project file %1!\nThe project keeps its unsaved changes; "
                            "use Save Project to try again.")
                             .arg(QDir::toNativeSeparators(fileName)));
    return false;
}

// Two shells on one project would hand out the same run folder and each
// overwrite the other's project file. Null, after saying where the project
// is open, when another shell holds it. A project whose folder takes no lock
// file (read-only) opens unlocked: no run can be made there either.
std::unique_ptr<ProjectLock> KELMARAGUI::lockProject(const QString &fileName)
{
    // The caller owns the returned lock and passes it on to session.takeLock. A returned object
    // does not prove that a lock is held, since each outcome except HeldElsewhere is let through.
    auto lock = std::make_unique<ProjectLock>(fileName);
    if (lock->tryLock() != ProjectLock::Outcome::HeldElsewhere)
        return lock;
    const ProjectLock::Holder holder = lock->holder();
    QMessageBox::warning(this, tr("KELMARA GUI"),
                         tr("Project %1 is open in another KELMARA GUI\n(process %2 on host %3).\n"
                            "Close it there to open it here.")
                             .arg(QDir::toNativeSeparators(fileName), QString::number(holder.processId),
                                  holder.hostName));
    return nullptr;
}

bool KELMARAGUI::loadProject(const QString &fileName)
{
    // Reads straight into session.project, so an earlier project must have been closed first.
    // After a false result the session, the tree and the workspace may be partly filled, and the
    // caller has to call discardProject.
    if (fileName.isEmpty())
        return false;
    // openProjectFile and openRecentProject usually bring the lock with them; newProject does not,
    // so it is taken here.
    if (!session.holdsLockOf(fileName)) {
        std::unique_ptr<ProjectLock> lock = lockProject(fileName);
        if (!lock)
            return false;
        session.takeLock(std::move(lock));
    }

    qint64 runsClaimed = 0;
    if (!readProjectFile(fileName, session.project, &runsClaimed))
        return false;
    // The engine writes beside its data file: a data file elsewhere would put
    // the results outside the run folder.
    if (!isBareFileName(session.project.dataFile)) {
        QMessageBox::warning(this, tr("KELMARA GUI"),
                             tr("Project data %1 is not the name of a file in the project folder!")
                                 .arg(session.project.dataFile));
        return false;
    }
    // The project does not count as open unless its data file could be loaded into a window too.
    if (!buildProjectTree() || !openDataFile(session.project.path + '/' + session.project.dataFile))
        return false;
    // A mismatch is reported but does not stop the project from opening: a file that claims 5 runs
    // and holds 3 opens with 3.
    if (runsClaimed > session.project.runs.size())
        appendInfo(tr("The project file claims %1 runs but holds %2; only these %2 are listed.\n")
                       .arg(QString::number(runsClaimed), QString::number(session.project.runs.size())));
    // The session is marked open only after every step that can fail, and only then does the
    // project enter the recent list.
    session.open(fileName);
    setCurrentProject(fileName);
    resetRunDefaults();
    return true;
}

void KELMARAGUI::saveProject()
{
    // Without pending changes nothing is written, so code that wants a save has to set the
    // modified flag first, as recordRun and keepRunCounter do.
    if (!session.isModified())
        return;
    // A failed write has warned the user; the flag stays so that Save
    // Project remains available and the records are not dropped.
    if (saveProjectFile(session.fileName())) {
        session.setModified(false);
        // The run counter is part of the project just written, so no separate save is owed for it.
        runCounterUnsaved = false;
    }
    updateMenus();
}

// Called before the open project's records are dropped. Normally nothing is
// pending; after a failed write, try again and let the user decide.
bool KELMARAGUI::keepOrDiscardUnsavedProject()
{
    // True means the caller may drop the records: nothing was pending, the new attempt to save
    // worked, or the user agreed to lose them. False means the project must stay open.
    if (!session.isModified())
        return true;
    saveProject();
    if (!session.isModified())
        return true;
    const auto answer = QMessageBox::question(
        this, tr("KELMARA GUI"),
        tr("The project file %1 could not be written.\nDo you want to discard the unsaved changes of the project?")
            .arg(QDir::toNativeSeparators(session.fileName())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // With the flag cleared, a second check on the way passes without asking again, as when
    // openProject has asked and closeProject then checks once more.
    session.setModified(false);
    updateMenus();
    return true;
}

void KELMARAGUI::newProject()
{
    auto dialog = std::make_unique<NewProjectDialog>(nullptr);
    // The dialog comes before anything is closed, so cancelling it leaves the open project
    // untouched.
    if (dialog->exec() != QDialog::Accepted)
        return;

    closeProject();
    if (session.isOpen())
        return; // the user kept a project whose changes could not be written

    session.project = dialog->project();
    session.setModified(true);

    // The project file takes the project's name and lies in its folder: wolves in /data/wolves
    // gives /data/wolves/wolves.kpj.
    session.setFileName(session.project.path + '/' + session.project.name + QStringLiteral(".kpj"));
    if (!saveProjectFile(session.fileName())) {
        // Nothing was recorded yet and no project is open: the warning said
        // which file could not be made, and there is nothing to keep.
        session.setModified(false);
        updateMenus();
        return;
    }
    session.setModified(false);
    updateMenus();

    // The pane is cleared before loading, because loadProject may write a note into it.
    clearInfoWindow();

    // The file just written is read back through loadProject, so a new project gets its lock,
    // tree, data window and recent entry in the same way as an existing one.
    if (!loadProject(session.fileName()))
        discardProject();
    updateMenus();
}

void KELMARAGUI::openProject()
{
    // Pending changes are settled before the file dialog opens, so the user doesn't pick a file
    // only to find that the current project can't be closed.
    if (!keepOrDiscardUnsavedProject())
        return;

    const QString title = tr("KELMARA GUI");
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open %1 Project").arg(title), QDir::currentPath(),
                                                          tr("%1 Projects (*.kpj);;All Files (*.*)").arg(title));
    if (fileName.isEmpty())
        return;
    openProjectFile(fileName);
}

bool KELMARAGUI::openProjectFile(const QString &name)
{
    // A name from the command line may be relative to the folder the shell
    // was started in; the recent list and the lock need the whole path.
    const QString fileName = QDir::isRelativePath(name) ? QFileInfo(name).absoluteFilePath() : name;
    // Names are compared as text. The file that is already open counts as success, and nothing is
    // loaded again.
    if (session.isOpen() && fileName == session.fileName())
        return true;
    // A project open elsewhere is not opened here, and the one open here
    // stays. The open project reached by another path is opened again.
    std::unique_ptr<ProjectLock> lock;
    // The lock is taken before closeProject, so a refusal leaves the current project open. It
    // stays null when the session already holds the lock of this file.
    if (!session.holdsLockOf(fileName) && !(lock = lockProject(fileName)))
        return false;

    closeProject();
    if (session.isOpen())
        return false;
    // If the lock is null and closing the project gave up the session's own, loadProject finds
    // that it holds none and takes it anew.
    session.takeLock(std::move(lock));
    const bool opened = loadProject(fileName);
    if (!opened) {
        // Clears away what a failed load left in the tree, the workspace and the session before
        // the user is told.
        discardProject();
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Cannot open project!"));
    }
    updateMenus();
    return opened;
}

QString KELMARAGUI::openProjectFileName() const
{
    // The session can have a file name before its project is open, as in newProject, so the name
    // alone does not tell that one is.
    return session.isOpen() ? session.fileName() : QString();
}

void KELMARAGUI::openRecentProject()
{
    auto *action = qobject_cast<QAction *>(sender());
    // The entries are disabled during a batch; the test repeats that rule for a trigger that
    // arrives all the same.
    if (!action || isBusy())
        return;
    const QString fileName = action->data().toString();
    if (session.isOpen() && fileName == session.fileName())
        return;
    // A project open elsewhere keeps its recent entry.
    const bool exists = QFileInfo(fileName).isFile();
    std::unique_ptr<ProjectLock> lock;
    // The lock is asked for only when the file exists. A missing file goes on to the failure
    // branch below, where its entry is removed.
    if (exists && !session.holdsLockOf(fileName) && !(lock = lockProject(fileName)))
        return;

    closeProject();
    if (session.isOpen())
        return;
    session.takeLock(std::move(lock));
    // Unlike openProjectFile, a failure here also takes the project off the recent list, so a dead
    // entry is offered only once.
    if (!exists || !loadProject(fileName)) {
        discardProject();
        QMessageBox::warning(
            this, tr("KELMARA GUI"),
            tr("Cannot open this recent project!\nIt will be removed from the recent project list."));
        removeRecentProject(fileName);
    }
    updateMenus();
}

void KELMARAGUI::closeProject()
{
    if (!session.isOpen())
        return;
    // Nothing is returned when the user keeps the project; callers find out by asking
    // session.isOpen() afterwards.
    if (!keepOrDiscardUnsavedProject())
        return;
    discardProject();
}

// What an open project, or an attempt to open or make one, left goes.
void KELMARAGUI::discardProject()
{
    // Clearing the tree deletes its items, among them the one projectRunsItem points to, so the
    // pointer is reset at once.
    projectTree->clear();
    projectRunsItem = nullptr;
    // This closes every sub-window, including files the user opened that don't belong to the
    // project.
    workspace->closeAllSubWindows();
    clearInfoWindow();

    session.discard();
    resetRunDefaults();
    updateMenus();
}

// ---- The project tree and the viewer sub-windows ----

bool KELMARAGUI::buildProjectTree()
{
    // The returned item is the parent of the run entries: addRunItem adds to it, and showTreeMenu
    // uses it to recognise a run.
    projectRunsItem = ProjectTree::fill(projectTree, session.project);
    return true;
}

void KELMARAGUI::addRunItem(const ProjectRun &projectRun)
{
    ProjectTree::addRun(projectRunsItem, projectRun);
}

void KELMARAGUI::loadProjectItem(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    // Which window opens follows the entry's label; what it shows is the
    // file the entry carries, in the open project's folder wherever that now
    // lies.
    const QString text = item->text(column);
    const QString projectData = tr("Project Data");
    const QString file = item->data(column, ProjectTree::FileRole).toString();
    const QString resultFile = session.project.path + '/' + file;

    // The data file's name comes from the project here, not from the entry. The last test below
    // leaves out this label, so a data file ending in .txt does not open a second time as a text.
    if (text.startsWith(projectData))
        openDataFile(session.project.path + '/' + session.project.dataFile);
    if (!file.isEmpty() && text.endsWith(QStringLiteral(".png")))
        openGraphFile(resultFile);
    if (!file.isEmpty() && !text.startsWith(projectData) && text.endsWith(QStringLiteral(".txt")))
        openTextFile(resultFile);
}

// Shows a file in a viewer of the given kind, or brings forward the one that already shows it. The
// same file can still be open in two kinds of viewer, since the search covers only the kind asked
// for.
template <class Window>
bool KELMARAGUI::openSubWindow(const QString &fileName)
{
    // An empty name is what a cancelled file dialog returns, so it ends here without a message.
    if (fileName.isEmpty())
        return false;
    if (QMdiSubWindow *existing = findSubWindow<Window>(fileName)) {
        workspace->setActiveSubWindow(existing);
        return true;
    }
    auto *viewer = new Window(nullptr);
    // The workspace takes over the viewer with the sub-window it makes around it. Such a
    // sub-window deletes itself when closed, so the close() after a failed load disposes of both.
    QMdiSubWindow *window = workspace->addSubWindow(viewer);
    if (!viewer->loadFile(fileName)) {
        window->close();
        return false;
    }
    // The window is shown only after the file has loaded, so a failed load does not flash an empty
    // viewer.
    window->showMaximized();
    statusBar()->showMessage(tr("%1 Loaded").arg(fileName), 2000);
    return true;
}

bool KELMARAGUI::openDataFile(const QString &fileName)
{
    return openSubWindow<DataWindow>(fileName);
}

void KELMARAGUI::openGraphFile(const QString &fileName)
{
    openSubWindow<GraphWindow>(fileName);
}

void KELMARAGUI::openTextFile(const QString &fileName)
{
    openSubWindow<TextWindow>(fileName);
}

void KELMARAGUI::openData()
{
    openDataFile(QFileDialog::getOpenFileName(this, tr("Open Data")));
}

void KELMARAGUI::openGraph()
{
    openGraphFile(QFileDialog::getOpenFileName(
        this, tr("Open Graphical Results"), QDir::currentPath(),
        tr("Images (*.bmp *.gif *.jpg *.png *.pbm *.pgm *.ppm *.xbm *.xpm);;All Files (*.*)")));
}

void KELMARAGUI::openText()
{
    openTextFile(QFileDialog::getOpenFileName(this, tr("Open Textual Results")));
}

// ---- The recent project list ----

void KELMARAGUI::updateRecentProjectActions()
{
    const QStringList files = readRecentProjects();
    // The stored list can be longer than the menu; entries past the limit are not shown but remain
    // stored.
    const int shown = int(std::min<qsizetype>(files.size(), MaxRecentProjects));

    for (int i = 0; i < shown; ++i) {
        // "&" in a file name is shown as such, not taken as an accelerator.
        QString fileName = QFileInfo(files.at(i)).fileName();
        fileName.replace(QLatin1Char('&'), QLatin1String("&&"));
        // The text shows the bare file name, while the data below carries the whole path that
        // openRecentProject reads. One arg call for both values keeps a "%" in the file name as it
        // is.
        recentProjectActs[i]->setText(tr("Recent Project &%1: %2").arg(QString::number(i + 1), fileName));
        recentProjectActs[i]->setData(files.at(i));
        recentProjectActs[i]->setVisible(true);
    }
    for (int i = shown; i < MaxRecentProjects; ++i)
        recentProjectActs[i]->setVisible(false);
    recentSeparatorAct->setVisible(shown > 0);
}

void KELMARAGUI::setCurrentProject(const QString &fileName)
{
    QStringList files = readRecentProjects();
    // Removing the name before putting it in front moves a known project up without a duplicate:
    // opening C in the list A, B, C gives C, A, B.
    files.removeAll(fileName);
    files.prepend(fileName);
    writeRecentProjects(files);
    updateRecentProjectActions();
}

void KELMARAGUI::removeRecentProject(const QString &fileName)
{
    QStringList files = readRecentProjects();
    files.removeAll(fileName);
    writeRecentProjects(files);
    updateRecentProjectActions();
}

// ---- Runs ----

bool KELMARAGUI::isBusy() const
{
    // Either sign is enough: a batch that runManager still counts as busy blocks the commands even
    // while no process is reported as running.
    return processState != QProcess::NotRunning || runManager->isBusy();
}

void KELMARAGUI::run()
{
    if (!session.isOpen() || isBusy())
        return;

    auto dialog = std::make_unique<NewRunDialog>(nullptr);
    // The dialog starts from the settings of the last batch in this project, or from
    // resetRunDefaults for the first one.
    dialog->setRequest(lastRunSettings);
    if (dialog->exec() != QDialog::Accepted)
        return;

    // The old output is cleared only once the dialog was accepted; cancelling keeps it readable.
    clearInfoWindow();
    lastRunSettings = dialog->request();
    BatchOptions options;
    options.parallelRuns = lastRunSettings.parallelRuns.toInt();
    // An empty seed converts to 0, which can't be typed since the dialog accepts seeds from 1 up.
    options.firstSeed = lastRunSettings.seed.toUInt();
    // The project file's name goes along with the batch; recordRun and keepRunCounter later
    // compare it with the open project.
    runManager->startBatch(session.project, session.fileName(), lastRunSettings.requests(), options);
    // A seed given once would make the next batch repeat this one's runs.
    lastRunSettings.seed.clear();
}

void KELMARAGUI::abort()
{
    // This first test spares the user a pointless question; the one after the answer is needed
    // because the message box lets events through while it is open.
    if (!isBusy())
        return;
    const auto answer = QMessageBox::question(
        this, tr("KELMARA GUI"),
        tr("Do you really want to abort the run(s)?\nPlease note that if you choose to abort,\n"
           "all results for current run will be deleted\nand all the rest runs (if any) will be aborted."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The batch may have ended while the question was open; its last run is
    // recorded then and its results must stay.
    if (!runManager->isBusy())
        return;
    runManager->stopBatch();
}

// A completed run goes into the project it was started in, which is still
// the open one: project commands wait while a batch runs.
void KELMARAGUI::recordRun(const ProjectRun &run)
{
    // A run from a batch of another project, or one that arrives with no project open, is not
    // recorded here.
    if (!session.isOpen() || session.fileName() != runManager->batchProjectFile())
        return;
    session.project.runs.append(run);
    addRunItem(run);
    // The flag must be set before saveProject, which otherwise returns at once. If the write
    // fails, the run stays in the project and the tree, and Save Project is enabled by updateMenus
    // below.
    session.setModified(true);
    saveProject();
    studyWindows->projectChanged(session.project);
    updateMenus();
}

void KELMARAGUI::showRuns()
{
    if (session.isOpen())
        studyWindows->showRuns(session.project);
}

void KELMARAGUI::showChooseK()
{
    if (session.isOpen())
        studyWindows->showChooseK(session.project);
}

// A run's entry, or any line under it, offers the bar plot of its K.
void KELMARAGUI::showTreeMenu(const QPoint &position)
{
    QTreeWidgetItem *item = projectTree->itemAt(position);
    // Climbs from the clicked line to the entry directly under the runs item. Lines outside the
    // runs end at a top-level item and fail the next test; a click on empty space gives null.
    while (item && item->parent() && item->parent() != projectRunsItem)
        item = item->parent();
    if (!session.isOpen() || !item || item->parent() != projectRunsItem)
        return;
    // The entry's label is looked up as the run's name. No match, or a K that is not a number,
    // gives 0, and then no menu opens.
    const int clusters = runClusters(item->text(0));
    if (clusters <= 0)
        return;
    QMenu menu(projectTree);
    menu.addAction(QIcon(QStringLiteral(":/images/projectbarplot.png")), tr("&Bar Plot of K = %1...").arg(clusters),
                   this, [this, clusters] { studyWindows->showBarPlot(session.project, {clusters}); });
    // The tree reports the position relative to its viewport, not to its frame, so it has to be
    // mapped from there.
    menu.exec(projectTree->viewport()->mapToGlobal(position));
}

int KELMARAGUI::runClusters(const QString &runName) const
{
    // Returns the first run of that name, its stored text converted to a number.
    for (const ProjectRun &run : session.project.runs)
        if (run.name == runName)
            return run.clusters.toInt();
    return 0;
}

// Folder numbers are never handed out twice, also after the project is
// reopened: keep the counter of runs that were not recorded. A save that
// already failed is pending and holds the counter too.
void KELMARAGUI::keepRunCounter()
{
    // Saves only if the counter moved after the last successful write and the batch belongs to the
    // project that is still open.
    if (runCounterUnsaved && !session.isModified() && session.isOpen() &&
        session.fileName() == runManager->batchProjectFile()) {
        session.setModified(true);
        saveProject();
    }
    // The flag can go even when the save above failed: the session is then still marked modified,
    // and a later save writes the counter along with the rest.
    runCounterUnsaved = false;
}

// Text goes to the end of the pane whatever the user has selected, and the
// pane follows it when it was showing the end.
void KELMARAGUI::appendInfo(const QString &text)
{
    QScrollBar *bar = infoWindow->verticalScrollBar();
    // Has to be read before the insertion, which can raise the maximum and make a pane at its end
    // look scrolled up.
    const bool following = bar->value() == bar->maximum();
    // A separate cursor on the document does the writing, so the user's own cursor and selection
    // are left alone.
    QTextCursor cursor(infoWindow->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, infoWindow->currentCharFormat());
    // A user who has scrolled up to read earlier output is not pulled down by new text.
    if (following)
        bar->setValue(bar->maximum());
}
