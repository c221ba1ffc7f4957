#pragma once

#include <QList>
#include <QString>

#include <utility>

// One completed run of the engine as the project records it. Paths are
// relative to the project folder, so a moved project folder keeps working.
struct ProjectRun
{
    QString name;                    // run folder name, e.g. study_RUN_000003
    QString clusters;                // K
    QString iterations;              // I
    QString logLikelihoodHistory;    // LH.png
    QString averageLogLikelihood;    // first line of AL.txt, or "NA"
    QString averageLogLikelihoodFile;// AL.txt, or "NA"
    QString assignmentProbabilities; // AP.png
    QString textualResults;          // TR.txt
    // From the run record (Run.txt) the engine writes last; empty for runs
    // made before the engine wrote one.
    QString seed;                    // the seed the run's random numbers got
    QString bic;                     // BIC of the fit; lower is better
    QString pseudoCount;             // -p, only when the run was given one
    QString runRecord;               // Run.txt, relative like the other paths
};

// The open project. The data format fields stay the texts the user typed:
// they are handed to the engine unchanged.
struct Project
{
    QString name;       // as typed for a new project; the .kpj file name once read
    QString path;       // project folder, absolute once read from the file
    QString dataFile;   // file name only; the file lies in the project folder
    QString individuals;
    QString ploidy;
    QString loci;
    QString missingDataValue;
    QString extraRows;
    QString extraColumns;
    qint32 runCounter = 0; // run folders made so far
    QList<ProjectRun> runs;

    // The name up to its first dot: "study" for "study.kpj".
    QString baseName() const;
};

// A number of runs that share their settings. A batch is a list of
// requests, run in order of the list, one run folder per run; the texts reach
// the engine as they were typed. Options left empty are not passed, so the
// engine uses its defaults.
struct RunRequest
{
    // The engine's options may be left out: most requests leave them at
    // their defaults.
    RunRequest(QString runs = QString(), QString k = QString(), QString i = QString(), QString p = QString(),
               QString t = QString())
        : numberOfRuns(std::move(runs)), clusters(std::move(k)), iterations(std::move(i)), pseudoCount(std::move(p)),
          threads(std::move(t))
    {
    }

    QString numberOfRuns; // runs with these settings
    QString clusters;     // K
    QString iterations;   // I
    QString pseudoCount;  // -p; empty or zero: not passed
    QString threads;      // -t; empty: not passed
};

// Everything the new run dialog asks for: numberOfRuns runs for each K from
// clusters to clustersTo, up to parallelRuns of them at a time, the first
// with the given seed and each later one with the next seed.
struct BatchRequest
{
    QString numberOfRuns;
    QString clusters;     // K, or the first K of a range
    QString clustersTo;   // the last K of the range; empty: clusters only
    QString iterations;
    QString parallelRuns; // engines at once
    QString seed;         // the first run's seed; empty: each run's is drawn
    QString pseudoCount;
    QString threads;

    // One request per K, in increasing K.
    QList<RunRequest> requests() const;
    // Runs of all requests.
    qint64 runCount() const;
};

// The name of the run folder with the given number: the project's base name,
// "_RUN_" and the number with at least six digits.
QString runFolderName(const QString &projectBaseName, qint64 number);

// Whether the engine reads the data file in the Structure layout, which the
// project describes by its extra rows and columns, rather than as a VCF/BCF
// or PLINK binary file, whose sizes come from the file. The engine's own rule:
// by the ending of the name.
bool isStructureLayout(const QString &dataFile);

// Whether name is the name of a file in a folder, with no folder part of its
// own: not empty, no separator, neither "." nor "..".
bool isBareFileName(const QString &name);
