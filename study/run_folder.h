#pragma once
// One run folder as the study sees it: what the engine left there, and
// whether the run counts.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace study {

enum class RunStatus {
    Completed,  // results complete: counted in the statistics
    Failed,     // the engine failed, or the run was aborted and left files behind
    Unfinished, // a sweep's run without its record: stopped, or running now
    Unreadable, // result files that cannot be read or are cut short
    NotStarted, // a planned run without a folder
};

// "completed", "failed", "unfinished", "unreadable", "not started".
const char *StatusName(RunStatus status);

struct RunInfo {
    std::string Name;     // the folder's name: K3_R2, study_RUN_000004
    std::string Folder;   // the folder's path
    std::string DataFile; // the data file's name, which every result file begins with
    RunStatus Status = RunStatus::Failed;
    std::string Problem;  // why the run does not count; empty when completed
    int K = 0;            // 0 when not known
    int Replicate = 0;    // r of a K<k>_R<r> folder; 0 otherwise
    bool HasRecord = false;
    double AverageLogLikelihood = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> FinalLogLikelihood;
    std::optional<double> Bic;
    std::optional<int64_t> Parameters;
    std::optional<int64_t> N;
    std::optional<uint32_t> Seed;
    std::optional<double> CvError;  // the record's cv_error (--cv)
    std::map<std::string, std::string> Record;   // every key of the run record, known or not
    // The data and settings that must agree between the runs of one study
    // (everything but K), by record key.
    std::map<std::string, std::string> Settings;
};

struct RunFolderOptions {
    std::string DataFile; // empty: found from the names of the result files
    // In a sweep's folder the record is written last, so a run without it
    // has not finished, whatever else is there; and a run with it but
    // without another of its files (MissingResults) failed, to be run again.
    bool RecordMarksFinished = false;
};

RunInfo ReadRunFolder(const std::string &folder, const RunFolderOptions &options = {});

// The files a finished run of dataFile leaves in folder that are not there
// (as regular files), by name: its record, TR.txt, AL.txt, the two charts,
// and Samples.txt for a VCF/BCF or PLINK file. A sweep counts a run as
// finished only when none is missing.
std::vector<std::string> MissingResults(const std::string &folder, const std::string &dataFile);

// The record keys compared between runs; K, seeds, threads, folders and
// times may differ.
const std::vector<std::string> &ComparedSettingKeys();

// K<k>_R<r>, the folder name of replicate r at K in a sweep.
std::string SweepFolderName(int K, int replicate);
bool ParseSweepFolderName(const std::string &name, int &K, int &replicate);

} // namespace study
