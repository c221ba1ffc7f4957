/*
 * Opens, finds and refreshes the study windows in the workspace. No pointers to them are kept:
 * find searches the sub-windows each time, so a window the user has closed is simply not found and
 * show builds a new one. show also wires a new window's signals, which is how a request made in
 * the Runs or Choose K window reaches showBarPlot.
 */
#include "studies/studywindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <type_traits>

#include "studies/barplotwindow.h"
#include "studies/choosekwindow.h"
#include "studies/runswindow.h"

StudyWindows::StudyWindows(QMdiArea *workspace, QObject *parent) : QObject(parent), workspace(workspace)
{
}

// Returns the oldest sub-window whose widget is of this type, or null. One of each kind is kept
// because show and showBarPlot search here before they create.
template <class Window>
Window *StudyWindows::find() const
{
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows)
        if (auto *found = qobject_cast<Window *>(window->widget()))
            return found;
    return nullptr;
}

void StudyWindows::addWindow(QWidget *window)
{
    QMdiSubWindow *subWindow = workspace->addSubWindow(window);
    subWindow->showMaximized();
}

template <class Window>
Window *StudyWindows::show(const Project &project)
{
    if (Window *existing = find<Window>()) {
        // The window shows the project as it is now, also when it was
        // hidden behind others while runs were recorded.
        existing->setProject(project);
        // addSubWindow made the sub-window the widget's parent, so the parent is what gets
        // activated.
        workspace->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(existing->parentWidget()));
        return existing;
    }
    auto *window = new Window(nullptr);
    window->setProject(project);
    // Decided at compile time, since the connection would not compile for a window type without
    // this signal.
    if constexpr (std::is_same_v<Window, RunsWindow>)
        connect(window, &RunsWindow::graphRequested, this, &StudyWindows::graphRequested);
    // The project is taken from the window when the request comes, not captured here, so a later
    // setProject is respected. Bar plots are excluded as they are the target of the request.
    if constexpr (!std::is_same_v<Window, BarPlotWindow>)
        connect(window, &Window::barPlotRequested, this,
                [this, window](const QList<int> &clusters) { showBarPlot(window->project(), clusters); });
    addWindow(window);
    return window;
}

void StudyWindows::showRuns(const Project &project)
{
    show<RunsWindow>(project);
}

void StudyWindows::showChooseK(const Project &project)
{
    show<ChooseKWindow>(project);
}

void StudyWindows::showBarPlot(const Project &project, const QList<int> &clusters)
{
    // An open bar plot already holds the project's runs aligned (a recorded
    // run aligns them again): only the Ks change.
    if (BarPlotWindow *existing = find<BarPlotWindow>()) {
        workspace->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(existing->parentWidget()));
        existing->selectClusters(clusters);
        return;
    }
    show<BarPlotWindow>(project)->selectClusters(clusters);
}

// Refreshes the windows that are open and creates none.
void StudyWindows::projectChanged(const Project &project)
{
    if (RunsWindow *runs = find<RunsWindow>())
        runs->setProject(project);
    if (ChooseKWindow *chooseK = find<ChooseKWindow>())
        chooseK->setProject(project);
    if (BarPlotWindow *barPlot = find<BarPlotWindow>())
        barPlot->setProject(project);
}
