#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "project/project.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

// The study windows of the open project in the main window's workspace: at
// most one Runs, one Choose K and one Bar Plot window, each brought to the front when
// asked for again and shown afresh whenever the project's runs change. They
// close with the project, as every sub-window does.
class StudyWindows : public QObject
{
    Q_OBJECT

public:
    StudyWindows(QMdiArea *workspace, QObject *parent = nullptr);

    void showRuns(const Project &project);
    void showChooseK(const Project &project);
    // A bar plot of these Ks (empty: every K).
    void showBarPlot(const Project &project, const QList<int> &clusters = {});

    // The project's runs have changed (a run was recorded).
    void projectChanged(const Project &project);

signals:
    // A chart to show in a graph window, as an absolute path.
    void graphRequested(const QString &fileName);

private:
    template <class Window>
    Window *find() const;
    template <class Window>
    Window *show(const Project &project);
    void addWindow(QWidget *window);

    QMdiArea *workspace;
};
