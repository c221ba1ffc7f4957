// The recent project list of the File menu, kept in the user settings.

#include <QAction>
#include <QFileInfo>
#include <QSettings>

#include "frame/kelmaragui.h"

void KELMARAGUI::updateRecentProjectActions()
{
    QSettings settings(tr("Orvanti"), tr("KELMARA GUI"));
    const QStringList files = settings.value(tr("recentProjectList")).toStringList();
    const int shown = int(std::min<qsizetype>(files.size(), MaxRecentProjects));

    for (int i = 0; i < shown; ++i) {
        // "&" in a file name is shown as such, not taken as an accelerator.
        QString fileName = QFileInfo(files.at(i)).fileName();
        fileName.replace(QLatin1Char('&'), QLatin1String("&&"));
        recentProjectActs[i]->setText(tr("Recent Project &%1: %2").arg(QString::number(i + 1), fileName));
        recentProjectActs[i]->setData(files.at(i));
        recentProjectActs[i]->setVisible(true);
    }
    for (int i = shown; i < MaxRecentProjects; ++i)
        recentProjectActs[i]->setVisible(false);
    recentSeparatorAct->setVisible(shown > 0);
}

void KELMARAGUI::writeRecentProjects(QStringList files)
{
    while (files.size() > MaxRecentProjects)
        files.removeLast();
    QSettings settings(tr("Orvanti"), tr("KELMARA GUI"));
    settings.setValue(tr("recentProjectList"), files);
    updateRecentProjectActions();
}

void KELMARAGUI::setCurrentProject(const QString &fileName)
{
    QSettings settings(tr("Orvanti"), tr("KELMARA GUI"));
    QStringList files = settings.value(tr("recentProjectList")).toStringList();
    files.removeAll(fileName);
    files.prepend(fileName);
    writeRecentProjects(files);
}

void KELMARAGUI::removeRecentProject(const QString &fileName)
{
    QSettings settings(tr("Orvanti"), tr("KELMARA GUI"));
    QStringList files = settings.value(tr("recentProjectList")).toStringList();
    files.removeAll(fileName);
    writeRecentProjects(files);
}
