#include "frame/referencemanual.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The installed documentation folder relative to the installed programs'
// folder, as the build configured them ("../share/doc/kelmara").
#ifndef KELMARA_DOCDIR_FROM_BINDIR
#define KELMARA_DOCDIR_FROM_BINDIR "../share/doc/kelmara"
#endif

QStringList referenceManualCandidates()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral("manual.pdf");
    const QString docFolder = QDir::cleanPath(programFolder + '/' + QStringLiteral(KELMARA_DOCDIR_FROM_BINDIR));
    return {programFolder + '/' + name, docFolder + '/' + name};
}

QString findReferenceManual()
{
    for (const QString &candidate : referenceManualCandidates())
        if (QFileInfo(candidate).isFile())
            return candidate;
    return QString();
}
