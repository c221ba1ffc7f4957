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
