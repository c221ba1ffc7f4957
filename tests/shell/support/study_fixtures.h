#pragma once
// A project of real engine runs for the study windows' tests: the example
// data (150 diploid individuals, 10 loci, a header row, name and population
// columns), runs at several K made by the engine with fixed seeds, recorded
// in a project file the way the shell records a completed run.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <cmath>

#include "frame_fixtures.h"
#include "project/project.h"
#include "project/projectfile.h"

struct StudyRunSpec
{
    int clusters;
    quint32 seed;
    int iterations = 200;
};

struct StudyProject
{
    QString folder;
    QString projectFile;
    Project project;

    // The folder + data file prefix of run i's result files.
    QString prefix(int i) const { return folder + '/' + project.runs.at(i).name + '/' + project.dataFile; }
};

// The run record's "key = value" lines, read without the study library.
inline QMap<QString, QString> readRunRecord(const QString &path)
{
    QMap<QString, QString> values;
    const QList<QByteArray> lines = readFile(path).split('\n');
    for (const QByteArray &line : lines) {
        const int at = line.indexOf(" = ");
        if (at > 0)
            values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 3)));
    }
    return values;
}

inline QString firstLineOf(const QString &path)
{
    return QString::fromUtf8(readFile(path).split('\n').first()).trimmed();
}

// One engine run of the example data into folder/runName.
inline void runEngine(const QString &folder, const QString &runName, const StudyRunSpec &spec)
{
    QVERIFY(QDir(folder).mkpath(runName));
    QProcess engine;
    engine.setProcessChannelMode(QProcess::MergedChannels);
    engine.start(KELMARA_ENGINE, {"-Dl", "-Fexample.txt", "-N150", "-A2", "-L10", "-K" + QString::number(spec.clusters),
                                  "-I" + QString::number(spec.iterations), "-r1", "-c2", "-i" + folder,
                                  "-o" + folder + '/' + runName, "-s" + QString::number(spec.seed)});
    QVERIFY(engine.waitForFinished(120000));
    QVERIFY2(engine.exitCode() == 0, engine.readAll().constData());
}

// Makes the project "study" in folder with one run per spec, in order.
inline void makeStudyProject(const QString &folder, const QList<StudyRunSpec> &specs, StudyProject &out)
{
    out.folder = folder;
    QVERIFY(QDir().mkpath(folder));
    QFile::remove(folder + "/example.txt");
    QVERIFY(QFile::copy(QStringLiteral(KELMARA_SOURCE_DIR "/examples/example.txt"), folder + "/example.txt"));

    Project &project = out.project;
    project = Project();
    project.name = QStringLiteral("study");
    project.path = folder;
    project.dataFile = QStringLiteral("example.txt");
    project.individuals = QStringLiteral("150");
    project.ploidy = QStringLiteral("2");
    project.loci = QStringLiteral("10");
    project.missingDataValue = QStringLiteral("-9");
    project.extraRows = QStringLiteral("1");
    project.extraColumns = QStringLiteral("2");
    for (int i = 0; i < specs.size(); ++i) {
        const StudyRunSpec &spec = specs.at(i);
        ProjectRun run = makeRun(QStringLiteral("study"), project.dataFile, i + 1, QString::number(spec.clusters),
                                 QString::number(spec.iterations), QString());
        runEngine(folder, run.name, spec);
        if (QTest::currentTestFailed())
            return;
        run.averageLogLikelihood = firstLineOf(folder + '/' + run.averageLogLikelihoodFile);
        project.runs.append(run);
    }
    project.runCounter = qint32(specs.size());
    out.projectFile = folder + "/study.kpj";
    QVERIFY(writeProjectFile(out.projectFile, project));
    // As the shell has it after opening the file.
    QVERIFY(readProjectFile(out.projectFile, project));
}

// The sample mean and standard deviation (divisor n - 1; NaN for one value).
inline double meanOf(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / values.size();
}

inline double sdOf(const QList<double> &values)
{
    if (values.size() < 2)
        return std::nan("");
    const double mean = meanOf(values);
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / (values.size() - 1));
}
