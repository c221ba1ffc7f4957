/*
 * Turns a project's recorded runs into statistics per K, and converts text, paths and figures
 * between Qt and the study library. readProjectStudy reads the run folders, summarises them by K,
 * then checks whether the runs differ in more than K; it aligns them only on request and when that
 * check found nothing. What went wrong is handed back as text in the result, beside whatever could
 * still be computed.
 */
#include "studies/projectstudy.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>

#include "study/run_set.h"
#include "study/study_summary.h"
#include "study/text_numbers.h"

std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromLocalPath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString numberText(double value)
{
    return fromUtf8(study::FormatNumber(value));
}

QString numberText(const std::optional<double> &value)
{
    return value ? numberText(*value) : QString();
}

QString displayNumber(double value)
{
    if (std::isnan(value))
        return QString();
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-\u221e") : QStringLiteral("\u221e");
    const double size = std::fabs(value);
    if (size < 5e-7)
        return QStringLiteral("0");
    if (size < 1)
        return QString::number(value, 'g', 4);
    // Decimals give way as the whole part grows: 1234.5678 has four digits before the point, so
    // two decimals remain and it reads 1234.57; from six digits up none remain.
    const int digits = int(std::floor(std::log10(size))) + 1;
    QString text = QString::number(value, 'f', std::clamp(6 - digits, 0, 4));
    // 12.5000 reads as 12.5.
    if (text.contains('.')) {
        // Trimmed only behind a point, or 1200000 would lose its own zeros.
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text;
}

QString displayNumber(const std::optional<double> &value)
{
    return value ? displayNumber(*value) : QString();
}

ProjectStudy readProjectStudy(const Project &project, bool compareRuns)
{
    ProjectStudy result;
    result.recorded = project.runs;
    study::RunFolderOptions options;
    options.DataFile = localPath(project.dataFile);
    result.runs.reserve(size_t(project.runs.size()));
    // One entry per recorded run, failed ones included, so that runs and recorded stay parallel by
    // index; RunsTableModel::setStudy pairs them that way.
    for (const ProjectRun &run : project.runs)
        result.runs.push_back(study::ReadRunFolder(localPath(project.path + '/' + run.name), options));

    result.table = study::SummariseByK(result.runs);
    // The same refusal as kelmara-study summary: average log-likelihoods of
    // other data or settings (the iterations, the pseudo-count) do not
    // compare.
    const std::vector<study::OddRun> odd = study::FindOddRuns(result.runs);
    if (!odd.empty())
        result.problem = QCoreApplication::translate("ProjectStudy",
                                                     "The runs differ in their data or settings other than K:\n%1")
                             .arg(fromUtf8(study::DescribeOddRuns(odd)).trimmed());
    else if (result.table.empty())
        result.problem = QCoreApplication::translate("ProjectStudy", "The project has no completed runs yet.");
    if (compareRuns && result.problem.isEmpty()) {
        // CompareRuns works on copies, so a failure leaves the table from SummariseByK in place.
        study::StudySummary summary;
        summary.Set.Dir = localPath(project.path);
        summary.Set.Runs = result.runs;
        summary.Table = result.table;
        std::string error;
        if (study::CompareRuns(summary, study::SummaryOptions(), nullptr, &error))
            result.table = std::move(summary.Table);
        else
            result.comparisonProblem = fromUtf8(error);
    }
    return result;
}
