#include "studies/projectstudy.h"

#include <QCoreApplication>
#include <QFile>

#include "study/run_set.h"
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

ProjectStudy readProjectStudy(const Project &project)
{
    ProjectStudy result;
    result.recorded = project.runs;
    study::RunFolderOptions options;
    options.DataFile = localPath(project.dataFile);
    result.runs.reserve(size_t(project.runs.size()));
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
    return result;
}
