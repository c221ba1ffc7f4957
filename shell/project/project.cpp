/*
 * Turns typed texts into what the runs need: requests, run totals and folder names, plus checks on
 * file names.
 */
#include "project/project.h"

#include <algorithm>

#include "io/genotype_formats.h"

QString Project::baseName() const
{
    return name.section(QLatin1Char('.'), 0, 0);
}

// Clusters 2 to clustersTo 4 gives three requests, with K 2, 3 and 4. An empty or smaller end,
// such as 5 to 3, gives one request with the first K exactly as typed.
QList<RunRequest> BatchRequest::requests() const
{
    const int first = clusters.toInt();
    const int last = clustersTo.isEmpty() ? first : clustersTo.toInt();
    QList<RunRequest> batch;
    if (clustersTo.isEmpty() || last < first) {
        batch.append(RunRequest(numberOfRuns, clusters, iterations, pseudoCount, threads));
        return batch;
    }
    for (int k = first; k <= last; ++k)
        batch.append(RunRequest(numberOfRuns, QString::number(k), iterations, pseudoCount, threads));
    return batch;
}

// A count that is negative or not a number adds 0, so it can't lower the total of the other
// requests.
qint64 BatchRequest::runCount() const
{
    qint64 total = 0;
    for (const RunRequest &request : requests())
        total += std::max(0, request.numberOfRuns.toInt());
    return total;
}

QString runFolderName(const QString &projectBaseName, qint64 number)
{
    return projectBaseName + QStringLiteral("_RUN_") + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

bool isStructureLayout(const QString &dataFile)
{
    return GenotypeFormatOfName(dataFile.toStdString()) == GenotypeFormat::Structure;
}

bool isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
#endif
    return true;
}
