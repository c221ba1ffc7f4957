#include "project/projectlock.h"

#include <QFileInfo>

QString ProjectLock::lockFileNameFor(const QString &projectFile)
{
    const QFileInfo info(projectFile);
    const QString canonical = info.canonicalFilePath();
    // Not the file's name + ".lock": QSettings takes that one for every write
    // of the file.
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical) + QStringLiteral(".open.lock");
}

ProjectLock::ProjectLock(const QString &projectFile) : fileName(lockFileNameFor(projectFile)), lock(fileName)
{
    // A project stays open for hours: only a dead holder makes a lock stale,
    // never its age.
    lock.setStaleLockTime(0);
}

ProjectLock::Outcome ProjectLock::tryLock()
{
    if (lock.isLocked() || lock.tryLock(0))
        return Outcome::Locked;
    return lock.error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::Unavailable;
}

ProjectLock::Holder ProjectLock::holder() const
{
    Holder holder;
    QString application;
    lock.getLockInfo(&holder.processId, &holder.hostName, &application);
    return holder;
}
