#pragma once

#include <QLockFile>
#include <QString>

// Keeps a project to one shell at a time: a lock file beside the project file
// (the file's name + ".open.lock"), held while the project is open. A lock left by
// a shell that has died is taken over; a lock of a shell on another host is
// never taken over, since whether that shell still runs cannot be told.
class ProjectLock
{
public:
    explicit ProjectLock(const QString &projectFile);

    enum class Outcome {
        Locked,        // the project is ours now
        HeldElsewhere, // another shell has it open: see holder()
        Unavailable,   // no lock file can be made there (a read-only folder)
    };
    Outcome tryLock();

    bool isLocked() const { return lock.isLocked(); }
    QString lockFileName() const { return fileName; }

    // The shell that holds the lock after HeldElsewhere.
    struct Holder
    {
        qint64 processId = 0;
        QString hostName;
    };
    Holder holder() const;

    // The lock file of a project file: the same for every way of writing its
    // path.
    static QString lockFileNameFor(const QString &projectFile);

private:
    QString fileName;
    QLockFile lock;
};
