#pragma once

#include <QList>
#include <QString>

// One completed run of the engine as the project records it. Paths are
// relative to the project folder, so a moved project folder keeps working.
struct ProjectRun
{
    QString name;                    // run folder name, e.g. study_RUN_000003
    QString numberOfRuns;            // batch size; used while a batch runs, never stored
    QString clusters;                // K
    QString iterations;              // I
    QString logLikelihoodHistory;    // LH.png
    QString averageLogLikelihood;    // first line of AL.txt, or "NA"
    QString averageLogLikelihoodFile;// AL.txt, or "NA"
    QString assignmentProbabilities; // AP.png
    QString textualResults;          // TR.txt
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

// What the new run dialog asks for: a number of runs that share their
// settings. A batch is a list of requests, run in order, one run folder per
// run; the texts reach the engine as they were typed. Settings that later
// runs may vary (a range of cluster numbers, seeds, the engine's advanced
// options) belong here, one request per combination.
struct RunRequest
{
    QString numberOfRuns; // runs with these settings
    QString clusters;     // K
    QString iterations;   // I
};

// The name of the run folder with the given number: the project's base name,
// "_RUN_" and the number with at least six digits.
QString runFolderName(const QString &projectBaseName, qint64 number);

// Whether name is the name of a file in a folder, with no folder part of its
// own: not empty, no separator, neither "." nor "..".
bool isBareFileName(const QString &name);
