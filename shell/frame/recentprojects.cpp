#include "frame/recentprojects.h"

#include <QSettings>

namespace {

// The shell's user settings; the names are fixed, not translated.
QSettings userSettings()
{
    return QSettings(QStringLiteral("Orvanti"), QStringLiteral("KELMARA GUI"));
}

const QString recentProjectsKey = QStringLiteral("recentProjectList");

} // namespace

QStringList readRecentProjects()
{
    return userSettings().value(recentProjectsKey).toStringList();
}

void writeRecentProjects(QStringList files)
{
    while (files.size() > MaxRecentProjects)
        files.removeLast();
    userSettings().setValue(recentProjectsKey, files);
}
