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

    // The statistics per K of the completed runs; with the runs compared,
    // their agreement and ICL as well.
    std::vector<study::KSummary> table;
    // Why the runs' memberships could not be compared (a TR.txt gone since):
    // the table then has the other columns.
    QString comparisonProblem;
    // Why the statistics cannot be compared across K (set when there is no
    // completed run, or when the completed runs differ in their data or
    // settings other than K); empty when they can.
    QString problem;
};

// With compareRuns, the runs of each K are aligned as kelmara-study
// summary aligns them (their memberships read one K at a time).
ProjectStudy readProjectStudy(const Project &project, bool compareRuns = false);

// A figure for people to read in a window: about six significant digits,
// never an exponent for a log-likelihood, 0 for what is rounding; the
// exported tables keep the study library's figures.
QString displayNumber(double value);
QString displayNumber(const std::optional<double> &value);

// Paths cross to the study library in the file system's encoding.
std::string localPath(const QString &path);
QString fromLocalPath(const std::string &path);
QString fromUtf8(const std::string &text);

// A figure as the study library writes it in its tables; empty when absent.
QString numberText(double value);
QString numberText(const std::optional<double> &value);
