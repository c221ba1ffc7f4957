/*
 * Turns the record a run leaves in its folder into a key-to-value map, and copies a few of its
 * facts into a ProjectRun; parsing itself is left to the study library.
 */
#include "runs/runrecord.h"

#include <QFile>

#include "io/run_contract.h"
#include "study/result_files.h"

QMap<QString, QString> readRunRecord(const QString &fileName)
{
    QMap<QString, QString> record;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    // One reader of the record for the shell and the study tools.
    const study::RunRecordText text = study::ParseRunRecord(file.readAll().toStdString());
    for (const auto &[key, value] : text.Values)
        record.insert(QString::fromStdString(key), QString::fromStdString(value));
    return record;
}

void takeRunRecord(const Project &project, const RunRequest &request, ProjectRun &run)
{
    const QString relative = run.name + '/' + project.dataFile + QLatin1String(kRunRecordSuffix);
    const QMap<QString, QString> record = readRunRecord(project.path + '/' + relative);
    // An empty map means no usable record, so the fields of run stay untouched.
    if (record.isEmpty())
        return;
    run.runRecord = relative;
    // A record without a seed leaves the given one; a missing bic, by contrast, clears run.bic.
    run.seed = record.value(QStringLiteral("seed"), run.seed);
    run.bic = record.value(QStringLiteral("bic"));
    double pseudoCount = 0.0;
    if (ReadPseudoCount(request.pseudoCount.toStdString(), &pseudoCount) && pseudoCount != 0.0)
        run.pseudoCount = record.value(QStringLiteral("pseudo_count"), request.pseudoCount);
}
