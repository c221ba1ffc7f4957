/*
 * Decides what state a run's folder is in and gathers the numbers needed to compare runs.
 * ReadRunFolder tests in a fixed order, returning at the first verdict: not a folder, an engine
 * exit note, no results, then the run record and the text results. Facts come from the record when
 * there is one and are otherwise counted from the result files. With RecordMarksFinished set, as
 * for sweeps, a missing record means unfinished rather than failed, and the expected output files
 * must exist before a run counts as completed. The folder name helpers build and parse names such
 * as K3_R2.
 */
#include "study/run_folder.h"

#include <filesystem>
#include <vector>

#include "io/genotype_formats.h"
#include "io/run_contract.h"
#include "study/result_files.h"
#include "study/text_numbers.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace study {
namespace {

// The strict comparison refuses a name that is nothing but the suffix, since that would give an
// empty data file name.
bool EndsWith(const std::string &text, const std::string &suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The data file's name from the result files' names, preferring the file
// written last.
std::string FindDataFileName(const fs::path &folder)
{
    std::string fromRecord, fromResults, fromAverage;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        auto take = [&](const std::string &suffix, std::string &into) {
            // For a name shorter than the suffix the subtraction wraps and substr returns the
            // whole name; EndsWith then fails, so that prefix is never used.
            const std::string prefix = name.substr(0, name.size() - suffix.size());
            // Directory order is unspecified, so with several candidates the alphabetically
            // smallest prefix is kept, making the choice repeatable.
            if (EndsWith(name, suffix) && (into.empty() || prefix < into))
                into = prefix;
        };
        take(kRunRecordSuffix, fromRecord);
        take(kTextResultsSuffix, fromResults);
        take(kAverageLogLikelihoodSuffix, fromAverage);
    }
    return !fromRecord.empty() ? fromRecord : !fromResults.empty() ? fromResults : fromAverage;
}

// A folder that cannot be examined counts as not empty.
bool IsEmptyFolder(const fs::path &folder)
{
    std::error_code ec;
    return fs::is_empty(folder, ec) && !ec;
}

// Fills the run's numbers from its record; false with a problem when a key
// the study needs is missing or malformed (a record cut short).
bool TakeRecord(RunInfo &run, const RunRecordText &record, const std::string &recordName)
{
    // Kept even when the checks below fail, so the caller can still look at the raw values.
    run.Record = record.Values;
    auto value = [&](const char *key) -> const std::string * {
        const auto at = record.Values.find(key);
        return at == record.Values.end() ? nullptr : &at->second;
    };
    const std::string *K = value("K");
    const std::string *average = value("average_log_likelihood");
    const std::optional<int64_t> k = K ? ParseInteger(*K) : std::nullopt;
    const std::optional<double> al = average ? ParseDouble(*average) : std::nullopt;
    // The upper limit also makes the narrowing to int below lossless.
    if (!k || *k < 1 || *k > 1000000) {
        run.Problem = recordName + (K ? " has a bad K" : " has no K (cut short?)");
        return false;
    }
    if (!al) {
        run.Problem = recordName + (average ? " has a bad average_log_likelihood"
                                            : " has no average_log_likelihood (cut short?)");
        return false;
    }
    run.K = static_cast<int>(*k);
    run.AverageLogLikelihood = *al;
    // From here on keys are optional: a missing or malformed value leaves its number unset and
    // does not reject the record.
    if (const std::string *v = value("final_log_likelihood"))
        run.FinalLogLikelihood = ParseDouble(*v);
    if (const std::string *v = value("parameters"))
        run.Parameters = ParseInteger(*v);
    if (const std::string *v = value("N"))
        run.N = ParseInteger(*v);
    if (const std::string *v = value("seed")) {
        const std::optional<int64_t> seed = ParseInteger(*v);
        // The range is that of uint32_t; a seed outside it stays unset instead of wrapping to a
        // different one.
        if (seed && *seed >= 0 && *seed <= 4294967295LL)
            run.Seed = static_cast<uint32_t>(*seed);
    }
    if (const std::string *v = value("cv_error"))
        run.CvError = ParseDouble(*v);
    // The computed value stands in only when the key is absent; a bic that is present but
    // malformed leaves Bic unset.
    if (const std::string *v = value("bic"))
        run.Bic = ParseDouble(*v);
    else if (run.FinalLogLikelihood && run.Parameters && run.N)
        run.Bic = BayesianInformationCriterion(*run.FinalLogLikelihood, *run.Parameters, *run.N);
    for (const std::string &key : ComparedSettingKeys())
        if (const std::string *v = value(key.c_str()))
            run.Settings[key] = *v;
    return true;
}

} // namespace

const char *StatusName(RunStatus status)
{
    switch (status) {
    case RunStatus::Completed: return "completed";
    case RunStatus::Failed: return "failed";
    case RunStatus::Unfinished: return "unfinished";
    case RunStatus::Unreadable: return "unreadable";
    case RunStatus::NotStarted: return "not started";
    }
    return "?";
}

// The keys must be spelled as in the run record, since TakeRecord looks them up there and copies
// their text unparsed. ReadRunFolder uses the same spellings when it fills settings without a
// record.
const std::vector<std::string> &ComparedSettingKeys()
{
    static const std::vector<std::string> keys = {
        "data_file", "input_sha256", "mode", "N", "A", "L", "I", "r", "c",
        "start_method", "update_variant", "pseudo_count", "cv_folds",
    };
    return keys;
}

std::string SweepFolderName(int K, int replicate)
{
    // Built up in steps: GCC 12 warns falsely (-Wrestrict) about a chain of +.
    std::string name = "K";
    name += std::to_string(K);
    name += "_R";
    name += std::to_string(replicate);
    return name;
}

// Accepts exactly the names SweepFolderName produces. K and replicate are assigned before the last
// check, so they are meaningful only when true is returned.
bool ParseSweepFolderName(const std::string &name, int &K, int &replicate)
{
    const size_t mark = name.find("_R");
    if (name.size() < 5 || name[0] != 'K' || mark == std::string::npos)
        return false;
    const std::string k = name.substr(1, mark - 1), r = name.substr(mark + 2);
    auto digits = [](const std::string &s) {
        // Nine digits at most keeps std::stoi within int: 999999999 still fits.
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(k) || !digits(r))
        return false;
    K = std::stoi(k);
    replicate = std::stoi(r);
    // Rebuilding the name rejects leading zeros: "K03_R1" parses to 3 and 1, which gives "K3_R1".
    return SweepFolderName(K, replicate) == name && K > 0 && replicate > 0;
}

RunInfo ReadRunFolder(const std::string &folder, const RunFolderOptions &options)
{
    RunInfo run;
    const fs::path dir(folder);
    run.Folder = folder;
    run.Name = dir.filename().string();
    // A path ending in a slash has an empty last component, so the name is taken from its parent
    // path.
    if (run.Name.empty())
        run.Name = dir.parent_path().filename().string();
    // The result is ignored on purpose of order: these are provisional values, so a run that stops
    // early still carries the K of its folder name; the record or the text results replace K
    // later.
    ParseSweepFolderName(run.Name, run.K, run.Replicate);
    run.DataFile = options.DataFile.empty() ? FindDataFileName(dir) : options.DataFile;

    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        run.Status = RunStatus::Unreadable;
        run.Problem = "not a folder";
        return run;
    }
    // The sweep's executors leave this beside the engine's output when the
    // engine fails; it says how the engine ended.
    const fs::path exitNote = dir / "engine.exit";
    // Tested before the result files, so a run with an exit note is Failed whatever else the
    // folder holds.
    if (fs::exists(exitNote, ec)) {
        const std::optional<std::string> note = ReadTextFile(exitNote.string(), 1 << 20);
        run.Status = RunStatus::Failed;
        // A note cut short (a full disk) still says the engine failed.
        const std::string_view said = note ? Trim(*note) : std::string_view();
        run.Problem = said.empty() ? "the engine failed, and its exit note engine.exit says nothing (see engine.log)"
                                   : "engine " + std::string(said) + " (see engine.log)";
        return run;
    }
    if (run.DataFile.empty() || IsEmptyFolder(dir)) {
        run.Status = options.RecordMarksFinished ? RunStatus::Unfinished : RunStatus::Failed;
        run.Problem = IsEmptyFolder(dir) ? "empty folder" : "no result files";
        return run;
    }

    const std::string recordName = run.DataFile + kRunRecordSuffix;
    const std::string resultsName = run.DataFile + kTextResultsSuffix;
    const std::string averageName = run.DataFile + kAverageLogLikelihoodSuffix;
    const fs::path recordPath = dir / recordName;
    if (fs::exists(recordPath, ec)) {
        const std::optional<std::string> text = ReadTextFile(recordPath.string());
        if (!text) {
            run.Status = RunStatus::Unreadable;
            run.Problem = recordName + " cannot be read";
            return run;
        }
        run.HasRecord = true;
        // TakeRecord has already set Problem when it returns false.
        if (!TakeRecord(run, ParseRunRecord(*text), recordName)) {
            run.Status = RunStatus::Unreadable;
            return run;
        }
    } else if (options.RecordMarksFinished) {
        run.Status = RunStatus::Unfinished;
        run.Problem = "no " + recordName + " (stopped before its end, or running now)";
        return run;
    }

    const fs::path resultsPath = dir / resultsName;
    if (!fs::exists(resultsPath, ec)) {
        run.Status = run.HasRecord ? RunStatus::Unreadable : RunStatus::Failed;
        run.Problem = "no " + resultsName;
        return run;
    }
    // Samples and alleles are counted only without a record, because that means reading much more
    // of the file.
    const TextResultsInfo results = ReadTextResults(resultsPath.string(), !run.HasRecord);
    if (!results.Problem.empty()) {
        run.Status = RunStatus::Unreadable;
        run.Problem = resultsName + " " + results.Problem;
        return run;
    }
    if (run.HasRecord && results.K != run.K) {
        run.Status = RunStatus::Unreadable;
        run.Problem = recordName + " says K = " + std::to_string(run.K) + " but " + resultsName + " has " +
                      std::to_string(results.K) + " clusters";
        return run;
    }

    // Without a record, the size, the parameter count and the average come from the files
    // themselves. Settings receives N and L as text, like the values copied from a record.
    if (!run.HasRecord) {
        run.K = results.K;
        run.N = results.N;
        run.Parameters = FreeParameterCount(results.K, results.AllelesPerLocus);
        const fs::path averagePath = dir / averageName;
        if (!fs::exists(averagePath, ec)) {
            run.Status = RunStatus::Failed;
            run.Problem = "no " + averageName;
            return run;
        }
        const AverageLogLikelihoodInfo average = ReadAverageLogLikelihood(averagePath.string());
        if (!average.Problem.empty()) {
            run.Status = RunStatus::Unreadable;
            run.Problem = averageName + " " + average.Problem;
            return run;
        }
        run.AverageLogLikelihood = average.Value;
        run.Settings["N"] = std::to_string(results.N);
        run.Settings["L"] = std::to_string(results.AllelesPerLocus.size());
    }
    // In a sweep a run is finished only with every file it makes: a resume
    // makes again what a run could not (a chart on a full disk).
    if (options.RecordMarksFinished) {
        const std::vector<std::string> missing = MissingResults(folder, run.DataFile);
        if (!missing.empty()) {
            std::string names;
            for (const std::string &name : missing)
                names += (names.empty() ? "" : ", ") + name;
            // The record's missing_charts key changes only the wording; the run is Failed either
            // way, which is a different state from Unfinished.
            const bool told = run.Record.count("missing_charts") > 0;
            run.Status = RunStatus::Failed;
            run.Problem = (told ? "the engine could not make " : "no ") + names + " (see engine.log)";
            return run;
        }
    }
    // Replaces the record's own data_file with the name by which the result files were found.
    run.Settings["data_file"] = run.DataFile;
    run.Status = RunStatus::Completed;
    return run;
}

// Lists the expected files that are absent, in the order of kResultFiles. Entries marked Simulated
// are not expected, and the sample names file is not expected for data in the Structure format.
std::vector<std::string> MissingResults(const std::string &folder, const std::string &dataFile)
{
    const bool namesSamples = GenotypeFormatOfName(dataFile) != GenotypeFormat::Structure;
    std::vector<std::string> missing;
    for (const ResultFile &result : kResultFiles) {
        const std::string suffix = result.Suffix;
        if (result.Simulated || (suffix == kSampleNamesSuffix && !namesSamples))
            continue;
        std::error_code ec;
        const std::string name = dataFile + suffix;
        // A lookup error counts as missing, and so does a folder bearing the file's name.
        if (!fs::is_regular_file(fs::path(folder) / name, ec))
            missing.push_back(name);
    }
    return missing;
}

} // namespace study
