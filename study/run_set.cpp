/*
 * Turns a folder of runs into a sorted list of runs, and that list into a summary table by K.
 * ReadRunSet takes the runs from plan.tsv when that file exists and otherwise scans the
 * sub-folders; both ways end in SortRuns. SummariseFolder chains the steps: read, refuse if
 * FindOddRuns reports a run, then SummariseByK. Expected failures travel as text in Problem and
 * Error, so a caller has to test those strings before using the table.
 */
#include "study/run_set.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "io/run_contract.h"
#include "study/criteria.h"
#include "study/text_files.h"
#include "study/text_numbers.h"

namespace fs = std::filesystem;

namespace study {
namespace {

// The size test comes first because the subtraction is unsigned: for a text shorter than the
// suffix it would wrap round to a huge position, and compare would throw.
bool EndsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The data file named by a shell project file ([projectInfo] data=), and the
// prefix of its run folders (the project's name up to its first dot).
struct ProjectFileInfo {
    std::string DataFile;
    std::string RunPrefix;
};

// Returns nothing unless exactly one .kpj lies in the folder: with two there is no telling which
// one the runs belong to. A folder that cannot be opened yields no entries and ends the same way.
std::optional<ProjectFileInfo> ReadProjectFile(const fs::path &dir)
{
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".kpj")
            files.push_back(entry.path());
    if (files.size() != 1)
        return std::nullopt;
    const std::optional<std::string> text = ReadTextFile(files.front().string());
    if (!text)
        return std::nullopt;
    ProjectFileInfo info;
    const std::string name = files.front().filename().string();
    // Cut at the first dot, not the last: study.kpj and study.v2.kpj both give study_RUN_.
    info.RunPrefix = name.substr(0, name.find('.')) + "_RUN_";
    std::istringstream lines(*text);
    std::string line, section;
    while (std::getline(lines, line)) {
        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Copied, not kept as a view, because trimmed points into line, which the next getline
            // overwrites.
            section = std::string(trimmed);
        } else if (section == "[projectInfo]" && trimmed.rfind("data=", 0) == 0) {
            // The five characters of data= go first, then blanks, then one pair of quotes: data="a
            // b.txt" gives a b.txt.
            std::string value(Trim(trimmed.substr(5)));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // Plain names only: the settings layer escapes anything unusual,
            // and the result files' names tell the data file just as well.
            if (value.find('\\') == std::string::npos)
                info.DataFile = value;
        }
    }
    return info;
}

// Two tests need only the name; the folder is listed only when both fail. One matching file is
// enough, so a run that left just an engine.log is still taken in and reported.
bool LooksLikeRunFolder(const fs::path &folder, const std::string &projectRunPrefix)
{
    const std::string name = folder.filename().string();
    int K = 0, replicate = 0;
    if (ParseSweepFolderName(name, K, replicate))
        return true;
    // The empty prefix has to be ruled out, since every name begins with the empty string and all
    // sub-folders would pass.
    if (!projectRunPrefix.empty() && name.rfind(projectRunPrefix, 0) == 0)
        return true;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (EndsWith(file, kTextResultsSuffix) || EndsWith(file, kAverageLogLikelihoodSuffix) ||
            EndsWith(file, kRunRecordSuffix) || file == "engine.log" || file == "engine.exit")
            return true;
    }
    return false;
}

void SortRuns(std::vector<RunInfo> &runs)
{
    std::stable_sort(runs.begin(), runs.end(), [](const RunInfo &a, const RunInfo &b) {
        // Runs of unknown K go last.
        const int ka = a.K > 0 ? a.K : 1 << 30, kb = b.K > 0 ? b.K : 1 << 30;
        if (ka != kb)
            return ka < kb;
        // Replicate is 0 outside K<k>_R<r> folders, so there the name decides. Names compare as
        // text: study_RUN_000002 comes before study_RUN_000010 thanks to the padding zeros.
        if (a.Replicate != b.Replicate)
            return a.Replicate < b.Replicate;
        return a.Name < b.Name;
    });
}

std::string Field(const std::optional<double> &value)
{
    return value ? FormatNumber(*value) : std::string();
}

// A tab or line end inside a name would break the table's columns.
std::string Cell(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

// A plan that exists but cannot be read is an error, not a reason to fall back to scanning, which
// could not tell which planned runs never started. A failed run does not set Problem; it shows in
// that run's Status.
RunSet ReadRunSet(const std::string &dir)
{
    RunSet set;
    set.Dir = dir;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        set.Problem = dir + " is not a folder";
        return set;
    }

    const fs::path planPath = fs::path(dir) / "plan.tsv";
    if (fs::exists(planPath, ec)) {
        std::string error;
        const std::optional<std::string> text = ReadTextFile(planPath.string());
        std::optional<Plan> plan = text ? ParsePlan(*text, &error) : std::nullopt;
        if (!plan) {
            set.Problem = planPath.string() + " cannot be read" + (error.empty() ? "" : ": " + error);
            return set;
        }
        set.HasPlan = true;
        set.SweepPlan = std::move(*plan);
        RunFolderOptions options;
        options.RecordMarksFinished = true;
        for (const PlanRow &row : set.SweepPlan.Rows) {
            // One options object serves all rows, so the data file has to be set anew for each.
            options.DataFile = row.DataFile;
            const fs::path folder = fs::path(dir) / row.Folder;
            RunInfo run;
            if (fs::exists(folder, ec)) {
                run = ReadRunFolder(folder.string(), options);
            } else {
                run.Name = row.Folder;
                run.Folder = folder.string();
                run.DataFile = options.DataFile;
                run.Status = RunStatus::NotStarted;
                run.Problem = "not started";
            }
            // The plan has the last word on K and replicate, so a run whose files give no K still
            // sorts and counts under its planned one.
            run.K = row.K;
            run.Replicate = row.Replicate;
            set.Runs.push_back(std::move(run));
        }
        SortRuns(set.Runs);
        return set;
    }

    const std::optional<ProjectFileInfo> project = ReadProjectFile(dir);
    // RecordMarksFinished keeps its default of false, because the record is the mark of a finished
    // run only in a sweep's folder.
    RunFolderOptions options;
    if (project)
        options.DataFile = project->DataFile;
    std::vector<fs::path> folders;
    fs::directory_iterator entries(dir, ec);
    // A directory may exist and still refuse to be listed; without this test it would pass for a
    // folder with no runs.
    if (ec) {
        set.Problem = dir + " cannot be read: " + ec.message();
        return set;
    }
    for (const fs::directory_entry &entry : entries)
        if (entry.is_directory(ec) && LooksLikeRunFolder(entry.path(), project ? project->RunPrefix : ""))
            folders.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes the folders be read in the same
    // order each time.
    std::sort(folders.begin(), folders.end());
    for (const fs::path &folder : folders)
        set.Runs.push_back(ReadRunFolder(folder.string(), options));
    SortRuns(set.Runs);
    return set;
}

// The first pass finds the usual value of each compared key, the second lists where a completed
// run departs from it. With I = 1000, 1000 and 500 in three runs, only the third is returned.
std::vector<OddRun> FindOddRuns(const std::vector<RunInfo> &runs)
{
    // The usual value of a setting is the one most completed runs have; on a
    // tie, the one of the first run in order.
    std::map<std::string, std::string> usual;
    for (const std::string &key : ComparedSettingKeys()) {
        std::map<std::string, int> counts;
        std::vector<std::string> order;
        for (const RunInfo &run : runs) {
            if (run.Status != RunStatus::Completed)
                continue;
            const auto at = run.Settings.find(key);
            // A run without the key has no vote, and the second pass walks only the settings a run
            // has, so an absent setting does not make a run odd.
            if (at == run.Settings.end())
                continue;
            // order keeps the values as first met; counts is sorted by text and would settle a tie
            // alphabetically.
            if (counts[at->second]++ == 0)
                order.push_back(at->second);
        }
        int best = 0;
        for (const std::string &value : order)
            if (counts[value] > best) {
                best = counts[value];
                usual[key] = value;
            }
    }
    std::vector<OddRun> odd;
    for (const RunInfo &run : runs) {
        if (run.Status != RunStatus::Completed)
            continue;
        OddRun entry;
        entry.Name = run.Name;
        for (const auto &[key, value] : run.Settings) {
            // A setting outside ComparedSettingKeys has no usual value and is ignored.
            const auto at = usual.find(key);
            if (at != usual.end() && at->second != value)
                entry.Differences.push_back({key, value, at->second});
        }
        if (!entry.Differences.empty())
            odd.push_back(std::move(entry));
    }
    return odd;
}

std::string DescribeOddRuns(const std::vector<OddRun> &odd)
{
    std::string text;
    for (const OddRun &run : odd) {
        text += run.Name + ":";
        for (size_t i = 0; i < run.Differences.size(); ++i) {
            const OddRun::Difference &d = run.Differences[i];
            text += (i ? ", " : " ") + d.Key + " = " + d.Value + " (the others: " + d.Usual + ")";
        }
        text += "\n";
    }
    return text;
}

// The Problem text of a run that was not started repeats its status name, so it is left out.
std::string DescribeRunProblems(const RunSet &set)
{
    std::string text;
    for (const RunInfo &run : set.Runs)
        if (run.Status != RunStatus::Completed)
            text += run.Name + ": " + StatusName(run.Status) +
                    (run.Problem.empty() || run.Status == RunStatus::NotStarted ? "" : ": " + run.Problem) + "\n";
    return text;
}

// Early returns keep what was read in Set and Odd, so the caller can still describe the runs. The
// odd-run check has to precede SummariseByK, which would otherwise mix runs that cannot be
// compared.
StudySummary SummariseFolder(const std::string &dir)
{
    StudySummary summary;
    summary.Set = ReadRunSet(dir);
    if (!summary.Set.Problem.empty()) {
        summary.Error = summary.Set.Problem;
        return summary;
    }
    if (summary.Set.Runs.empty()) {
        summary.Error = "no run folders in " + dir;
        return summary;
    }
    summary.Odd = FindOddRuns(summary.Set.Runs);
    if (!summary.Odd.empty()) {
        summary.Error = "runs of different data or settings other than K (refused):\n" + DescribeOddRuns(summary.Odd);
        return summary;
    }
    summary.Table = SummariseByK(summary.Set.Runs);
    if (summary.Table.empty())
        summary.Error = "no completed runs in " + dir;
    return summary;
}

// Each row must write the same 25 fields as the header, in the same order; a new column needs a
// change in both places and in the empty branches.
std::string FormatSummaryTable(const std::vector<KSummary> &table)
{
    std::ostringstream text;
    text << "K\truns\tfailed\tmean_al\tsd_al\tmean_bic\tbest_run\tbest_al\tdelta_k\tdelta_k_note"
            "\tmean_aic\tmean_icl\tcv_runs\tmean_cv_error\tsd_cv_error"
            "\tmodes\tmajor_mode_runs\tsimilarity_all_runs\tsimilarity_major_mode\tagreement_note"
            "\tmedmeak\tmaxmeak\tmedmedk\tmaxmedk\tpicked_by\n";
    const std::vector<KPick> picks = PickK(table);
    for (const KSummary &row : table) {
        text << row.K << '\t' << row.Runs << '\t' << row.Failed << '\t' << FormatNumber(row.MeanAverageLogLikelihood) << '\t'
             << Field(row.SdAverageLogLikelihood) << '\t' << Field(row.MeanBic) << '\t' << Cell(row.BestRun) << '\t'
             << FormatNumber(row.BestAverageLogLikelihood) << '\t' << Field(row.DeltaK) << '\t' << Cell(row.DeltaKNote) << '\t'
             << Field(row.MeanAic) << '\t' << Field(row.MeanIcl) << '\t' << row.CvRuns << '\t'
             << Field(row.MeanCvError) << '\t' << Field(row.SdCvError);
        // Each field here brings its own leading tab, so five tabs stand for the five empty
        // agreement fields, and four for the group estimates below.
        if (const std::optional<KAgreement> &a = row.Agreement)
            text << '\t' << a->Modes << '\t' << a->MajorModeRuns << '\t' << Field(a->MeanSimilarity) << '\t'
                 << Field(a->MajorModeSimilarity) << '\t' << Cell(a->Note);
        else
            text << "\t\t\t\t\t";
        if (const std::optional<GroupEstimates> &g = row.Groups)
            text << '\t' << FormatNumber(g->MedMeaK) << '\t' << FormatNumber(g->MaxMeaK) << '\t'
                 << FormatNumber(g->MedMedK) << '\t' << FormatNumber(g->MaxMedK);
        else
            text << "\t\t\t\t";
        text << '\t' << PickedBy(picks, row.K) << '\n';
    }
    return text.str();
}

} // namespace study
