#pragma once
// The plan of a sweep: one row per engine run, written to DIR/plan.tsv before
// anything runs, so that every executor runs exactly the same commands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/run_contract.h"

namespace study {

struct SweepSettings {
    std::string DataPath;     // absolute path of the data file
    int64_t N = 0;
    int64_t A = 0;
    int64_t L = 0;
    int64_t ExtraRows = 0;
    int64_t ExtraColumns = 0;
    int KFrom = 0;
    int KTo = 0;
    int Runs = 5;             // replicates per K
    int64_t Iterations = 1000; // the engine's default
    std::string PseudoCount;  // as given; empty: not passed, the engine's default
    std::optional<int64_t> Threads; // none: not passed, the engine's default
    std::optional<int64_t> Starts;  // --starts of every run; none: not passed, no search
    std::optional<int64_t> CvFolds; // --cv; none: no cross-validation
    uint32_t BaseSeed = 1;          // run i of the plan gets RunSeed(BaseSeed, i)
    std::string OutDir;       // absolute path of the sweep's folder
};

struct PlanRow {
    int Index = 0;            // 0-based, the row's number for run-one and job arrays
    int K = 0;
    int Replicate = 0;        // 1-based
    uint32_t Seed = 0;
    std::string Folder;       // K<k>_R<r>, inside the sweep's folder
    std::vector<std::string> Command; // the engine's argv, program name "kelmara" first
    // From the command, read once: the data file's name (-F), which every
    // result file begins with, and where the engine writes (-o).
    std::string DataFile;
    std::string OutputFolder;
};

struct Plan {
    std::vector<PlanRow> Rows;
    // The SHA-256 of the data file when the sweep was planned: a later `run`
    // or `run-one` refuses to go on with data that have changed since, whose
    // runs would not agree with the finished ones. Empty in a plan written
    // before plans held it.
    std::string DataSha256;
};

// Checks the settings' values; empty when they make a plan, otherwise one
// line that names the bad value.
std::string CheckSweepSettings(const SweepSettings &settings);

Plan MakePlan(const SweepSettings &settings);

// Tab-separated with a header row: index, K, replicate, seed, folder, command
// (the command quoted for a POSIX shell); above the header, when the plan
// has it, a line "#data_sha256" tab digest.
std::string FormatPlan(const Plan &plan);

// Reads a plan as FormatPlan writes it, checking every row (numbering,
// folder names, the engine as the program); error says what is wrong.
std::optional<Plan> ParsePlan(const std::string &text, std::string *error);

// The value of the engine option -<letter> in a row's command ("F" gives the
// data file's name); empty when the option is absent. The last one counts, as
// for the engine.
std::string CommandOption(const PlanRow &row, char letter);

} // namespace study
