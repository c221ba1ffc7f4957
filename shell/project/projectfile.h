#pragma once
// The project file (".kpj"): INI text written and read through QSettings.
// Its keys and signature are part of the file format and are never
// translated.

#include <QString>

#include "project/project.h"

// The text every project file carries under "projectSignature".
QString projectSignature();

// Fills project from the file: name and folder from the file's own name and
// location, then the stored fields and runs. False when the file is not a
// project file (another signature, or it cannot be read); the name and folder
// are set even then, nothing else is.
//
// Runs are read up to the first element without a name, however many the
// file claims to hold; runsClaimed, if given, receives the claim.
bool readProjectFile(const QString &fileName, Project &project, qint64 *runsClaimed = nullptr);

// The run counter stored in a project file; 0 when the file is no project
// file or holds no counter.
qint32 readRunCounter(const QString &fileName);

// Writes project to the file, replacing what it held. False when the name is
// empty or the file cannot be written.
bool writeProjectFile(const QString &fileName, const Project &project);
