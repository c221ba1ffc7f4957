#include "project/project.h"

QString Project::baseName() const
{
    return name.section(QLatin1Char('.'), 0, 0);
}

QString runFolderName(const QString &projectBaseName, qint64 number)
{
    return projectBaseName + QStringLiteral("_RUN_") + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

bool isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
#endif
    return true;
}
