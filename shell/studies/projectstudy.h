#pragma once
// The open project's runs as the study library reads them: each recorded
// run's folder, with its run record where the engine wrote one, so that the
// shell's study windows and kelmara-study see the same runs the same way.

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "project/project.h"
#include "study/run_folder.h"
#include "study/statistics.h"

struct ProjectStudy
{
    // The recorded runs in the project's order, and the same runs as read
    // from their folders (one to one).
    QList<ProjectRun> recorded;
    std::vector<study::RunInfo> runs;

    // The statistics per K of the completed runs.
    std::vector<study::KSummary> table;
    // Why the statistics cannot be compared across K (set when there is no
    // completed run, or when the completed runs differ in their data or
    // settings other than K); empty when they can.
    QString problem;
};

ProjectStudy readProjectStudy(const Project &project);

// Paths cross to the study library in the file system's encoding.
std::string localPath(const QString &path);
QString fromLocalPath(const std::string &path);
QString fromUtf8(const std::string &text);

// A figure as the study library writes it in its tables; empty when absent.
QString numberText(double value);
QString numberText(const std::optional<double> &value);
