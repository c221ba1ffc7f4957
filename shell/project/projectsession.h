#pragma once

#include <QString>

#include <memory>

#include "project/project.h"
#include "project/projectlock.h"

// The project open in the shell: its records, the file they are written to,
// the lock held on that file while it is open, and whether the records have
// changes the file does not hold yet. While a project is being opened or
// made the session holds its records and lock already, and is open only once
// everything succeeded; discard() drops what an attempt left.
class ProjectSession
{
public:
    // The open project's records, or those of a project being opened.
    Project project;

    bool isOpen() const { return opened; }
    // The project file; also while a project is being made or opened.
    const QString &fileName() const { return projectFile; }
    void setFileName(const QString &fileName) { projectFile = fileName; }
    bool isModified() const { return modified; }
    void setModified(bool changed) { modified = changed; }

    // Whether the lock held is that of the project file fileName.
    bool holdsLockOf(const QString &fileName) const;
    // The lock of the project about to be opened; null keeps none.
    void takeLock(std::unique_ptr<ProjectLock> lock) { projectLock = std::move(lock); }

    // The records read from fileName are open.
    void open(const QString &fileName);
    // No project is open: the runs' records, the lock and the flag go.
    void discard();

private:
    QString projectFile;
    bool opened = false;
    bool modified = false;
    std::unique_ptr<ProjectLock> projectLock;
};
