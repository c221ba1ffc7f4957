#include "frame/kelmaragui.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "dialogs/aboutdialog.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

KELMARAGUI::KELMARAGUI(QWidget *parent) : QMainWindow(parent)
{
    workspace = new QMdiArea(this);
    setCentralWidget(workspace);
    connect(workspace, &QMdiArea::subWindowActivated, this, &KELMARAGUI::updateMenus);

    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    createDockWindows();

    connect(projectTree, &QTreeWidget::itemDoubleClicked, this, &KELMARAGUI::loadProjectItem);

    setWindowTitle(tr("KELMARA GUI"));

    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::errorOccurred, this, &KELMARAGUI::kelmaraError);
    connect(process, &QProcess::finished, this, &KELMARAGUI::kelmaraFinished);
    connect(process, &QProcess::readyReadStandardError, this, &KELMARAGUI::kelmaraReadStandardError);
    connect(process, &QProcess::readyReadStandardOutput, this, &KELMARAGUI::kelmaraReadStandardOutput);
    connect(process, &QProcess::started, this, &KELMARAGUI::kelmaraStarted);
    connect(process, &QProcess::stateChanged, this, &KELMARAGUI::kelmaraStateChanged);

    engineStartTimer.setSingleShot(true);
    engineStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&engineStartTimer, &QTimer::timeout, this, &KELMARAGUI::startEngine);

    processState = QProcess::NotRunning;
    updateMenus();
}

KELMARAGUI::~KELMARAGUI()
{
    // Children die after this destructor has run; their last notices (the
    // workspace's activation changes, the process's end) must not reach a
    // half-destroyed window. An unfinished run is not recorded.
    workspace->disconnect(this);
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
}

void KELMARAGUI::createActions()
{
    const QString title = tr("KELMARA GUI");
    auto makeAction = [this](const QString &text, const char *icon, const QString &shortcut,
                             const QString &statusTip, auto *receiver, auto slot) {
        auto *action = new QAction(text, this);
        if (icon)
            action->setIcon(QIcon(QString::fromLatin1(icon)));
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setStatusTip(statusTip);
        connect(action, &QAction::triggered, receiver, slot);
        return action;
    };

    openDataAct = makeAction(tr("Open &Data..."), ":/images/filedata.png", tr("Ctrl+D"), tr("Open %1 data").arg(title),
                             this, &KELMARAGUI::openData);
    newProjectAct = makeAction(tr("&New Project..."), ":/images/filenew.png", tr("Ctrl+N"),
                               tr("Create a new %1 project").arg(title), this, &KELMARAGUI::newProject);
    openProjectAct = makeAction(tr("&Open Project..."), ":/images/fileopen.png", tr("Ctrl+O"),
                                tr("Open an existing %1 project").arg(title), this, &KELMARAGUI::openProject);
    closeProjectAct = makeAction(tr("&Close Project"), ":/images/fileclose.png", QString(),
                                 tr("Close the opened %1 project").arg(title), this, &KELMARAGUI::closeProject);
    saveProjectAct = makeAction(tr("&Save Project"), ":/images/filesave.png", tr("Ctrl+S"),
                                tr("Save the current %1 project").arg(title), this, &KELMARAGUI::saveProject);
    openGraphAct = makeAction(tr("Open &Graphical Results..."), ":/images/filegraph.png", tr("Ctrl+G"),
                              tr("Open graphical %1 results").arg(title), this, &KELMARAGUI::openGraph);
    openTextAct = makeAction(tr("Open &Textual Results..."), ":/images/filetext.png", tr("Ctrl+T"),
                             tr("Open textual %1 results").arg(title), this, &KELMARAGUI::openText);
    quitAct = makeAction(tr("&Quit"), ":/images/filequit.png", tr("Ctrl+Q"), tr("Quit %1").arg(title), this,
                         &KELMARAGUI::quit);

    runAct = makeAction(tr("&Run..."), ":/images/projectrun.png", tr("Ctrl+R"), tr("Run %1 project").arg(title),
                        this, &KELMARAGUI::run);
    abortAct = makeAction(tr("&Abort..."), ":/images/projectabort.png", QString(),
                          tr("Abort running %1 project").arg(title), this, &KELMARAGUI::abort);

    clearInfoWindowAct = makeAction(tr("&Clear Information Window"), ":/images/viewclear.png", QString(),
                                    tr("Clear information window"), this, &KELMARAGUI::clearInfoWindow);

    closeAct = makeAction(tr("Cl&ose"), nullptr, tr("Ctrl+F4"), tr("Close the active window"), workspace,
                          &QMdiArea::closeActiveSubWindow);
    closeAllAct = makeAction(tr("Close &All"), nullptr, QString(), tr("Close all the windows"), workspace,
                             &QMdiArea::closeAllSubWindows);
    tileAct = makeAction(tr("&Tile"), nullptr, QString(), tr("Tile the windows"), workspace,
                         &QMdiArea::tileSubWindows);
    cascadeAct = makeAction(tr("&Cascade"), nullptr, QString(), tr("Cascade the windows"), workspace,
                            &QMdiArea::cascadeSubWindows);
    arrangeAct = makeAction(tr("Arrange &Icons"), nullptr, QString(), tr("Arrange the icons"), this,
                            &KELMARAGUI::arrangeIcons);
    nextAct = makeAction(tr("Ne&xt"), nullptr, tr("Ctrl+F6"), tr("Move the focus to the next window"), workspace,
                         &QMdiArea::activateNextSubWindow);
    previousAct = makeAction(tr("Pre&vious"), nullptr, tr("Ctrl+Shift+F6"), tr("Move the focus to the previous window"),
                             workspace, &QMdiArea::activatePreviousSubWindow);

    referenceAct = makeAction(tr("&Reference Manual"), ":/images/helpreference.png", QString(),
                              tr("Open the reference manual"), this, &KELMARAGUI::openReference);
    aboutAct = makeAction(tr("&About..."), ":/images/helpabout.png", QString(),
                          tr("Show the About box of %1").arg(title), this, &KELMARAGUI::about);

    recentSeparatorAct = new QAction(this);
    recentSeparatorAct->setSeparator(true);
    for (QAction *&action : recentProjectActs) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &KELMARAGUI::openRecentProject);
    }

    windowSeparatorAct = new QAction(this);
    windowSeparatorAct->setSeparator(true);
}

void KELMARAGUI::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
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
    updateRecentProjectActions();

    projectMenu = menuBar()->addMenu(tr("&Project"));
    projectMenu->addAction(runAct);
    projectMenu->addAction(abortAct);

    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addAction(clearInfoWindowAct);

    windowMenu = menuBar()->addMenu(tr("&Window"));
    connect(windowMenu, &QMenu::aboutToShow, this, &KELMARAGUI::updateWindowMenu);

    menuBar()->addSeparator();

    helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(referenceAct);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAct);
}

void KELMARAGUI::createToolBars()
{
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
    projectDock->setFeatures(projectDock->features() & ~QDockWidget::DockWidgetClosable);
    projectTree = new QTreeWidget(projectDock);
    projectTree->setColumnCount(1);
    projectTree->setHeaderHidden(true);
    // Result paths are long: scroll sideways rather than cut them off.
    projectTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    projectTree->header()->setStretchLastSection(false);
    projectDock->setWidget(projectTree);
    addDockWidget(Qt::LeftDockWidgetArea, projectDock);

    infoDock = new QDockWidget(tr("Information"), this);
    infoDock->setObjectName(QStringLiteral("infoDock"));
    infoDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    infoDock->setFeatures(infoDock->features() & ~QDockWidget::DockWidgetClosable);
    infoWindow = new QTextEdit(infoDock);
    infoWindow->setReadOnly(true);
    infoWindow->setCurrentFont(infoWindowFont());
    infoWindow->setLineWrapMode(QTextEdit::NoWrap);
    infoDock->setWidget(infoWindow);
    addDockWidget(Qt::BottomDockWidgetArea, infoDock);
    resizeDocks({projectDock}, {300}, Qt::Horizontal);
    resizeDocks({infoDock}, {160}, Qt::Vertical);
}

void KELMARAGUI::clearInfoWindow()
{
    infoWindow->clear();
    infoWindow->setCurrentFont(infoWindowFont());
}

void KELMARAGUI::updateMenus()
{
    const bool idle = !isBusy();
    newProjectAct->setEnabled(idle);
    openProjectAct->setEnabled(idle);
    quitAct->setEnabled(idle);
    closeProjectAct->setEnabled(projectOpen && idle);
    saveProjectAct->setEnabled(projectOpen && projectModified && idle);
    runAct->setEnabled(projectOpen && idle);
    abortAct->setEnabled(projectOpen && !idle);

    // A batch must finish in the project it was started in: switching
    // projects through a recent entry would close it under the run.
    for (QAction *action : recentProjectActs)
        action->setEnabled(idle);

    // The current sub-window stays current while a dialog has the focus, so
    // the window commands don't flicker whenever a message box opens.
    const bool hasSubWindow = workspace->currentSubWindow() != nullptr;
    for (QAction *action : {closeAct, closeAllAct, tileAct, cascadeAct, arrangeAct, nextAct, previousAct})
        action->setEnabled(hasSubWindow);
    windowSeparatorAct->setVisible(hasSubWindow);
}

// Menu entries treat "&" as an accelerator marker; file names keep theirs.
static QString menuLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void KELMARAGUI::updateWindowMenu()
{
    windowMenu->clear();
    windowMenu->addAction(closeAct);
    windowMenu->addAction(closeAllAct);
    windowMenu->addSeparator();
    windowMenu->addAction(tileAct);
    windowMenu->addAction(cascadeAct);
    windowMenu->addAction(arrangeAct);
    windowMenu->addSeparator();
    windowMenu->addAction(nextAct);
    windowMenu->addAction(previousAct);
    windowMenu->addAction(windowSeparatorAct);

    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    windowSeparatorAct->setVisible(!windows.isEmpty());

    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow *window = windows.at(i);
        QString label;
        if (auto *data = qobject_cast<DataWindow *>(window->widget()))
            label = data->currentFile();
        else if (auto *graph = qobject_cast<GraphWindow *>(window->widget()))
            label = graph->currentFile();
        else if (auto *text = qobject_cast<TextWindow *>(window->widget()))
            label = text->currentFile();

        const QString number = QString::number(i + 1);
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
    int x = 0;
    int rowBottom = area.height();
    int rowHeight = 0;
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows) {
        if (!window->isMinimized() || window->isHidden())
            continue;
        const QSize size = window->size();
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
    close();
}

void KELMARAGUI::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        const auto answer = QMessageBox::question(this, tr("KELMARA GUI"),
                                                  tr("Project is running. Do you really want to quit?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // As with Abort: the unfinished run leaves nothing behind and the
        // batch stops here, before the window goes.
        stopBatch();
        endBatch();
    }
    if (!keepOrDiscardUnsavedProject()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KELMARAGUI::openReference()
{
    const QString manual = QCoreApplication::applicationDirPath() + QStringLiteral("/manual.pdf");
    if (!QFile::exists(manual)) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Reference manual is missing!"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

void KELMARAGUI::about()
{
    auto dialog = std::make_unique<AboutDialog>(nullptr);
    dialog->exec();
}

void KELMARAGUI::kelmaraStateChanged(QProcess::ProcessState newState)
{
    processState = newState;
    updateMenus();
}
