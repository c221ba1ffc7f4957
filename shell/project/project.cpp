#include "project/project.h"

QString Project::baseName() const
{
    return name.section(QLatin1Char('.'), 0, 0);
}

QString runFolderName(const QString &projectBaseName, qint64 number)
{
    return projectBaseName + QStringLiteral("_RUN_") + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}
