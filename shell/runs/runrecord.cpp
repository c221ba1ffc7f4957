#include "runs/runrecord.h"

#include <QFile>
#include <QTextStream>

QMap<QString, QString> readRunRecord(const QString &fileName)
{
    QMap<QString, QString> record;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return record;
    QTextStream in(&file);
    QString line;
    const QString separator = QStringLiteral(" = ");
    while (in.readLineInto(&line)) {
        const qsizetype at = line.indexOf(separator);
        if (at > 0)
            record.insert(line.left(at), line.mid(at + separator.size()));
    }
    return record;
}

void takeRunRecord(const Project &project, const RunRequest &request, ProjectRun &run)
{
    const QString relative = run.name + '/' + project.dataFile + QStringLiteral("Run.txt");
    const QMap<QString, QString> record = readRunRecord(project.path + '/' + relative);
    if (record.isEmpty())
        return;
    run.runRecord = relative;
    run.seed = record.value(QStringLiteral("seed"), run.seed);
    run.bic = record.value(QStringLiteral("bic"));
    double pseudoCount = 0.0;
    if (readPseudoCount(request.pseudoCount, &pseudoCount) && pseudoCount != 0.0)
        run.pseudoCount = record.value(QStringLiteral("pseudo_count"), request.pseudoCount);
}
