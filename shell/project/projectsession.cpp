/*
 * Matches the held lock to a file by lock file name, and opens or empties the session, whose file
 * name outlives discard().
 */
#include "project/projectsession.h"

bool ProjectSession::holdsLockOf(const QString &fileName) const
{
    return projectLock && projectLock->lockFileName() == ProjectLock::lockFileNameFor(fileName);
}

void ProjectSession::open(const QString &fileName)
{
    projectFile = fileName;
    opened = true;
}

void ProjectSession::discard()
{
    project.runs.clear();
    projectLock.reset();
    modified = false;
    opened = false;
}
