/*
 * Converts a Project to and from INI text; every field travels as a string except the run counter,
 * which is range-checked. Both readers first test that the file opens within the size limit, then
 * compare the signature, and take stored fields only after that. The writer clears the settings,
 * stores everything again and reports the outcome of the final sync. The short keys are spelled
 * out separately in reader and writer, so a change to one needs the same change in the other.
 */
#include "project/projectfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <climits>

#include "common/inputfile.h"

namespace {

// Groups and keys of the file. "L" is both the number of loci in "dataInfo"
// and a run's average log-likelihood in a "runs" element.
const QString signatureKey = QStringLiteral("projectSignature");
// The part before the slash is the INI section, so this key needs no beginGroup().
const QString dataKey = QStringLiteral("projectInfo/data");
const QString dataInfoGroup = QStringLiteral("dataInfo");
const QString dataFormatGroup = QStringLiteral("dataFormat");
const QString runCounterKey = QStringLiteral("runInfo/i");
const QString runsArray = QStringLiteral("runs");
const QString notAvailable = QStringLiteral("NA");

// Keys a run element gets only when the run has a run record; files written
// before there were records, and the runs in them, stay as they were.
const QString seedKey = QStringLiteral("seed");
const QString bicKey = QStringLiteral("BIC");
const QString pseudoCountKey = QStringLiteral("P");
const QString runRecordKey = QStringLiteral("RR");

// Leaving the key out loses nothing: a missing key reads back as the same empty string.
void setIfNotEmpty(QSettings &settings, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        settings.setValue(key, value);
}

// A counter that is missing, not a number or beyond the counter's range
// reads 0.
qint32 runCounterOf(const QSettings &settings)
{
    bool ok = false;
    // Parsed wider than the result so that the range check can see an overflow: "2147483648"
    // parses, fails the check and gives 0 instead of wrapping. A negative number in range is
    // returned as it is.
    const qlonglong counter = settings.value(runCounterKey).toString().toLongLong(&ok);
    return ok && counter >= INT_MIN && counter <= INT_MAX ? qint32(counter) : 0;
}

} // namespace

QString projectSignature()
{
    return QStringLiteral("KELMARA GUI Project");
}

bool readProjectFile(const QString &fileName, Project &project, qint64 *runsClaimed)
{
    if (fileName.isEmpty())
        return false;

    const QFileInfo info(fileName);
    // Set before any check. A relative fileName is resolved against the current directory here, so
    // project.path stays valid if that directory changes later.
    project.name = info.fileName();
    project.path = info.absolutePath();

    // QSettings reads the whole file: only a regular file of a project's size.
    QFile check;
    if (!inputfile::open(check, fileName, inputfile::kSmallFileBytes))
        return false;
    check.close();
    QSettings settings(fileName, QSettings::IniFormat);
    // A missing signature reads as an empty string, so an INI file of another kind is turned away
    // here too.
    if (settings.value(signatureKey).toString() != projectSignature())
        return false;

    project.dataFile = settings.value(dataKey).toString();
    settings.beginGroup(dataInfoGroup);
    project.individuals = settings.value(QStringLiteral("N")).toString();
    project.ploidy = settings.value(QStringLiteral("A")).toString();
    project.loci = settings.value(QStringLiteral("L")).toString();
    project.missingDataValue = settings.value(QStringLiteral("M")).toString();
    settings.endGroup();
    settings.beginGroup(dataFormatGroup);
    project.extraRows = settings.value(QStringLiteral("R")).toString();
    project.extraColumns = settings.value(QStringLiteral("C")).toString();
    settings.endGroup();
    // Called only after endGroup(): the key carries its own section, and inside a group it would
    // be looked up as "dataFormat/runInfo/i".
    project.runCounter = runCounterOf(settings);

    // The element count is only a claim: a damaged or hand-made file may
    // claim far more runs than it holds.
    project.runs.clear();
    const int count = settings.beginReadArray(runsArray);
    // Lets the caller notice lost runs: with a claim of 5 and names in the first 3 elements only,
    // this gives 5 while project.runs ends up with 3. An earlier return leaves it untouched.
    if (runsClaimed)
        *runsClaimed = count;
    for (int n = 0; n < count; ++n) {
        settings.setArrayIndex(n);
        // Tests for the key, not its text, so an empty name still counts as a run. Stopping at the
        // first gap also keeps a huge claim from looping through elements that do not exist.
        if (!settings.contains(QStringLiteral("name")))
            break;
        ProjectRun run;
        run.name = settings.value(QStringLiteral("name")).toString();
        run.clusters = settings.value(QStringLiteral("K")).toString();
        run.iterations = settings.value(QStringLiteral("I")).toString();
        run.logLikelihoodHistory = settings.value(QStringLiteral("LH")).toString();
        // Only this key and "AL" fall back to "NA"; other missing keys give an empty string.
        run.averageLogLikelihood = settings.value(QStringLiteral("L"), notAvailable).toString();
        run.averageLogLikelihoodFile = settings.value(QStringLiteral("AL"), notAvailable).toString();
        run.assignmentProbabilities = settings.value(QStringLiteral("AP")).toString();
        run.textualResults = settings.value(QStringLiteral("TR")).toString();
        run.seed = settings.value(seedKey).toString();
        run.bic = settings.value(bicKey).toString();
        run.pseudoCount = settings.value(pseudoCountKey).toString();
        run.runRecord = settings.value(runRecordKey).toString();
        project.runs.append(run);
    }
    settings.endArray();
    return true;
}

// A result of 0 does not tell a failure from a stored 0. RunManager::makeRunFolder() takes the
// maximum of this and its own counter, so a failed read cannot lower the number.
qint32 readRunCounter(const QString &fileName)
{
    QFile check;
    if (!inputfile::open(check, fileName, inputfile::kSmallFileBytes))
        return 0;
    check.close();
    const QSettings settings(fileName, QSettings::IniFormat);
    if (settings.value(signatureKey).toString() != projectSignature())
        return 0;
    return runCounterOf(settings);
}

bool writeProjectFile(const QString &fileName, const Project &project)
{
    if (fileName.isEmpty())
        return false;

    QSettings settings(fileName, QSettings::IniFormat);
    // Start from an empty file so that no run of an older, longer list
    // lingers in it.
    settings.clear();
    settings.setValue(signatureKey, projectSignature());
    settings.setValue(dataKey, project.dataFile);

    settings.beginGroup(dataInfoGroup);
    settings.setValue(QStringLiteral("N"), project.individuals);
    settings.setValue(QStringLiteral("A"), project.ploidy);
    settings.setValue(QStringLiteral("L"), project.loci);
    settings.setValue(QStringLiteral("M"), project.missingDataValue);
    settings.endGroup();

    settings.beginGroup(dataFormatGroup);
    settings.setValue(QStringLiteral("R"), project.extraRows);
    settings.setValue(QStringLiteral("C"), project.extraColumns);
    settings.endGroup();

    settings.setValue(runCounterKey, project.runCounter);

    // Passing the size stores it at once, so a project without runs still records a count of 0.
    settings.beginWriteArray(runsArray, int(project.runs.size()));
    for (int n = 0; n < project.runs.size(); ++n) {
        const ProjectRun &run = project.runs.at(n);
        settings.setArrayIndex(n);
        settings.setValue(QStringLiteral("name"), run.name);
        settings.setValue(QStringLiteral("K"), run.clusters);
        settings.setValue(QStringLiteral("I"), run.iterations);
        settings.setValue(QStringLiteral("LH"), run.logLikelihoodHistory);
        settings.setValue(QStringLiteral("L"), run.averageLogLikelihood);
        settings.setValue(QStringLiteral("AL"), run.averageLogLikelihoodFile);
        settings.setValue(QStringLiteral("AP"), run.assignmentProbabilities);
        settings.setValue(QStringLiteral("TR"), run.textualResults);
        setIfNotEmpty(settings, seedKey, run.seed);
        setIfNotEmpty(settings, bicKey, run.bic);
        setIfNotEmpty(settings, pseudoCountKey, run.pseudoCount);
        setIfNotEmpty(settings, runRecordKey, run.runRecord);
    }
    settings.endArray();

    // Forces the write now; otherwise it would wait for the event loop or the destructor, and
    // status() could not yet report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
