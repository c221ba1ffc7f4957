#pragma once
// The run record the engine writes last into a run's folder (data file name
// + "Run.txt"): one "key = value" line per fact, the value everything after
// the first " = ".

#include <QMap>
#include <QString>

#include "project/project.h"

// The record's keys and values; empty when the file cannot be read.
QMap<QString, QString> readRunRecord(const QString &fileName);

// Takes into run what its record says (seed, BIC, and the pseudo-count when
// request passed one) and the record's path, when the run in project has a
// record; otherwise run keeps the seed it was given and nothing else.
void takeRunRecord(const Project &project, const RunRequest &request, ProjectRun &run);
