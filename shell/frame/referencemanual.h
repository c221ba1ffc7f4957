#pragma once

#include <QString>
#include <QStringList>

// Where the shell looks for its reference manual, in this order: beside its
// own executable (a build folder, or a folder the programs were copied to
// together), then the documentation folder of an installation, reached from
// the executable's folder so that an installed tree works wherever it lies.
QStringList referenceManualCandidates();

// The first candidate that is a file; empty when there is none.
QString findReferenceManual();
