/*
 * Scores the hard partitions of a folder's completed runs, and of extra Q files, against one
 * genotype array. ScoreFolder first refuses folders whose runs do not match, then loads the data
 * through the first completed run that has a record, and only then reads memberships. Any failure
 * on the way returns an error and no scores, so a caller never gets a partial table.
 */
#include "study/partition_scores.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "io/genotype_formats.h"
#include "io/partition_score.h"
#include "io/run_contract.h"
#include "io/structure_file.h"
#include "study/q_format.h"
#include "study/result_files.h"
#include "study/run_set.h"
#include "study/sample_labels.h"

namespace study {

namespace {

namespace fs = std::filesystem;

// NaN marks a value that does not exist and becomes an empty cell.
std::string Number(double value)
{
    if (std::isnan(value))
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The data file of a run, as the engine read it.
bool ReadData(const RunInfo &run, GenotypeArray &X, std::string *error)
{
    RunData data;
    if (!ReadRunData(run.Folder, run.DataFile, run.Record, data, error))
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(data.Path, ec)) {
        *error = run.Name + ": its data file " + data.Path + " is not there";
        return false;
    }
    // The record's size of the file it read: a file changed since gives
    // other scores than the run's data.
    if (const auto bytes = run.Record.find("input_bytes"); bytes != run.Record.end()) {
        // The recorded size is text, so the sizes are compared as decimal strings. A record
        // without input_bytes skips this check.
        const uintmax_t size = fs::file_size(data.Path, ec);
        if (ec || std::to_string(size) != bytes->second) {
            *error = run.Name + ": its data file " + data.Path + " has " + std::to_string(size) +
                     " bytes, the run read " + bytes->second;
            return false;
        }
    }
    const GenotypeFormat format = GenotypeFormatOfName(data.Path);
    // For this format the array is given its size before loading, and the layout values from the
    // run go to the loader. The other formats go through ReadGenotypeFile, which gets the expected
    // sizes.
    if (format == GenotypeFormat::Structure) {
        X = GenotypeArray(data.N, data.A, data.L);
        return LoadGenotypeDataFromStructureFile(data.Path, X, data.N, data.A, data.L, data.r, data.c);
    }
    GenotypeFileInfo info;
    std::string problem;
    if (!ReadGenotypeFile(data.Path, format, GenotypeSizes{data.N, data.A, data.L}, X, info, problem)) {
        *error = problem;
        return false;
    }
    return true;
}

double Score(const GenotypeArray &X, const MembershipMatrix &q)
{
    Vctr1DInt labels(static_cast<size_t>(q.N));
    // Each individual is reduced to a single cluster label. Its row starts at i * K in the
    // row-major values, so with K = 3 individual 2 starts at entry 6.
    for (int i = 0; i < q.N; ++i)
        labels[i] = HardLabel(&q.Values[static_cast<size_t>(i) * q.K], q.K);
    return PartitionLogLikelihood(X, labels, q.K);
}

} // namespace

FolderScores ScoreFolder(const std::string &dir, const std::vector<std::string> &qFiles)
{
    FolderScores out;
    const RunSet set = ReadRunSet(dir);
    if (!set.Problem.empty()) {
        out.Error = set.Problem;
        return out;
    }
    // Set before the later checks, so the list of left-out runs is returned even when scoring then
    // fails.
    out.LeftOut = DescribeRunProblems(set);
    // Holds pointers into set.Runs, so that vector must not change while they are in use.
    std::vector<const RunInfo *> completed;
    for (const RunInfo &run : set.Runs)
        if (run.Status == RunStatus::Completed)
            completed.push_back(&run);
    const std::vector<OddRun> odd = FindOddRuns(set.Runs);
    if (!odd.empty()) {
        out.Error = "runs of different data or settings other than K (refused):\n" + DescribeOddRuns(odd);
        return out;
    }
    // One run's data file can stand for all, because runs of differing data or settings were
    // refused above. The first completed run with a record is taken.
    const RunInfo *withRecord = nullptr;
    for (const RunInfo *run : completed)
        if (run->HasRecord && !withRecord)
            withRecord = run;
    if (!withRecord) {
        out.Error = completed.empty() ? "no completed runs in " + dir
                                      : "no run in " + dir + " has a run record to name its data file";
        return out;
    }
    GenotypeArray X;
    if (!ReadData(*withRecord, X, &out.Error))
        return out;

    for (const RunInfo *run : completed) {
        MembershipMatrix q;
        std::string problem;
        const std::string tr = (fs::path(run->Folder) / (run->DataFile + kTextResultsSuffix)).string();
        // Two failures meet here: unreadable memberships, which fill problem, and a count of
        // individuals that differs from the data, which leaves it empty. The message below is
        // chosen by that.
        if (!ReadMemberships(tr, q, &problem) || q.N != X.N()) {
            out.Error = problem.empty() ? tr + " has " + std::to_string(q.N) + " individuals, the data " +
                                              std::to_string(X.N())
                                        : problem;
            out.Scores.clear();
            return out;
        }
        out.Scores.push_back({run->Name, run->Folder, q.K, run->AverageLogLikelihood, Score(X, q)});
    }
    for (const std::string &path : qFiles) {
        MembershipMatrix q;
        // The number of individuals in the data is passed along as the count expected of the file.
        if (!ReadQFile(path, q, &out.Error, X.N())) {
            out.Scores.clear();
            return out;
        }
        // Q files have no average log-likelihood; the NaN leaves that cell empty in the table.
        out.Scores.push_back({fs::path(path).filename().string(), path, q.K,
                              std::numeric_limits<double>::quiet_NaN(), Score(X, q)});
    }
    return out;
}

std::string FormatScoreTable(const std::vector<PartitionScore> &scores)
{
    std::string text = "run\tK\tpartition_log_likelihood\taverage_log_likelihood\tsource\n";
    for (const PartitionScore &s : scores)
        text += s.Name + "\t" + std::to_string(s.K) + "\t" + Number(s.PartitionLogLikelihood) + "\t" +
                Number(s.AverageLogLikelihood) + "\t" + s.Source + "\n";
    return text;
}

} // namespace study
