/*
 * Turns sweep settings into a list of engine runs and carries that list to and from a
 * tab-separated text. CheckSweepSettings has to pass before MakePlan, which narrows numbers and
 * builds paths without checking them again. FormatPlan writes what ParsePlan reads, and ParsePlan
 * accepts only rows whose index, folder and command have the form MakePlan gives them. The data
 * file and output folder have no columns of their own and are recovered from the command's
 * options.
 */
#include "study/plan.h"

#include <filesystem>
#include <sstream>

#include "study/run_folder.h"
#include "study/text_numbers.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace study {

namespace {
const char *kPlanHeader = "index\tK\treplicate\tseed\tfolder\tcommand";
const std::string kDataDigestMark = "#data_sha256\t";

// Upper-case digits are refused, so a digest has a single spelling and can be compared as text.
bool IsSha256(const std::string &text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}

// Returns the first problem found, worded for the user, or an empty string when the settings can
// be planned.
std::string CheckSweepSettings(const SweepSettings &s)
{
    // The upper limit is the largest 32-bit int. The values are tested as 64-bit numbers, before
    // anything narrows them.
    auto positive = [](int64_t v) { return v >= 1 && v <= 2147483647; };
    if (!positive(s.N))
        return "-N must be a whole number from 1 to 2147483647";
    if (!positive(s.A))
        return "-A must be a whole number from 1 to 2147483647";
    if (!positive(s.L))
        return "-L must be a whole number from 1 to 2147483647";
    if (s.ExtraRows < 0 || s.ExtraRows > 2147483647)
        return "-r must be a whole number from 0 to 2147483647";
    if (s.ExtraColumns < 0 || s.ExtraColumns > 2147483647)
        return "-c must be a whole number from 0 to 2147483647";
    if (s.KFrom < 1 || s.KTo < s.KFrom)
        return "-K must be a number of clusters from 1, or a range from-to with from <= to";
    // More clusters than individuals leave clusters empty in every run: a
    // slip of the range, which would plan runs that cannot mean anything.
    if (s.KTo > s.N)
        return "-K goes up to " + std::to_string(s.KTo) + ", more than the " + std::to_string(s.N) +
               " individuals (-N)";
    if (s.Runs < 1)
        return "--runs must be at least 1";
    if (!positive(s.Iterations))
        return "-I must be a whole number from 1 to 2147483647";
    // As strict as the engine, so that a value passed here is never refused
    // there.
    if (!s.PseudoCount.empty() && !ReadPseudoCount(s.PseudoCount))
        return "-p must be a decimal number from 0 to 1000000, not " + s.PseudoCount;
    if (s.Threads && (*s.Threads < 0 || *s.Threads > 1000000))
        return "-t must be a whole number >= 0";
    if (s.Starts && (*s.Starts < 1 || *s.Starts > 10000))
        return "--starts must be a whole number from 1 to 10000";
    if (s.CvFolds && (*s.CvFolds < 2 || *s.CvFolds > 100))
        return "--cv must be a whole number of folds from 2 to 100";
    if (s.BaseSeed < 1 || s.BaseSeed > kLargestSeed)
        return "--seed must be a whole number from 1 to " + std::to_string(kLargestSeed);
    // Widened to 64 bits first, as a wide range times many runs can exceed an int. K from 1 to 10
    // with 20 runs gives (10 - 1 + 1) * 20 = 200.
    if ((static_cast<int64_t>(s.KTo) - s.KFrom + 1) * s.Runs > 1000000)
        return "a sweep of more than 1000000 runs is not planned";
    // Both paths end up in the command, the last field of a plan line, where a tab would split the
    // field and a line end would split the row.
    for (const std::string *path : {&s.DataPath, &s.OutDir})
        if (path->find_first_of("\t\n\r") != std::string::npos)
            return "the path " + *path + " holds a tab or a line end, which the plan cannot hold";
    return {};
}

// Rows are numbered with K in the outer loop and the replicate in the inner one: from K = 2 with 3
// runs each, K = 3 replicate 1 has index 3. The seed depends on that index, so raising KTo only
// appends rows, while changing KFrom or Runs moves rows to other indexes.
Plan MakePlan(const SweepSettings &s)
{
    Plan plan;
    const fs::path data(s.DataPath);
    const std::string dataName = data.filename().string();
    const std::string dataFolder = data.parent_path().string();
    for (int K = s.KFrom; K <= s.KTo; ++K) {
        for (int r = 1; r <= s.Runs; ++r) {
            PlanRow row;
            row.Index = static_cast<int>(plan.Rows.size());
            row.K = K;
            row.Replicate = r;
            row.Seed = RunSeed(s.BaseSeed, row.Index);
            row.Folder = SweepFolderName(K, r);
            EngineRun run;
            run.DataFile = dataName;
            run.InputFolder = dataFolder;
            run.OutputFolder = (fs::path(s.OutDir) / row.Folder).string();
            run.N = std::to_string(s.N);
            run.A = std::to_string(s.A);
            run.L = std::to_string(s.L);
            run.K = std::to_string(K);
            run.I = std::to_string(s.Iterations);
            run.ExtraRows = std::to_string(s.ExtraRows);
            run.ExtraColumns = std::to_string(s.ExtraColumns);
            run.Seed = row.Seed;
            // Passed on as the text the user gave, so no digits are lost by converting it to a
            // number and back.
            run.PseudoCount = s.PseudoCount;
            // Unset options stay unset in the run. The narrowing casts here and below rely on the
            // limits in CheckSweepSettings.
            if (s.Threads)
                run.Threads = static_cast<int>(*s.Threads);
            // Each run's starts are drawn from its own seed, so replicates
            // search from different starts.
            if (s.Starts)
                run.Starts = static_cast<int>(*s.Starts);
            if (s.CvFolds)
                run.CrossValidationFolds = static_cast<int>(*s.CvFolds);
            row.Command = EngineArguments(run);
            // The program name takes place 0, so options start at 1, where CommandOption begins,
            // and ParsePlan insists on this name. The executor starts the engine from its own path
            // and passes this only as argv[0].
            row.Command.insert(row.Command.begin(), "kelmara");
            row.DataFile = run.DataFile;
            row.OutputFolder = run.OutputFolder;
            plan.Rows.push_back(std::move(row));
        }
    }
    return plan;
}

std::string FormatPlan(const Plan &plan)
{
    std::ostringstream text;
    if (!plan.DataSha256.empty())
        text << kDataDigestMark << plan.DataSha256 << '\n';
    text << kPlanHeader << '\n';
    for (const PlanRow &row : plan.Rows)
        text << row.Index << '\t' << row.K << '\t' << row.Replicate << '\t' << row.Seed << '\t' << row.Folder << '\t'
             << ShellCommandLine(row.Command) << '\n';
    return text.str();
}

// Returns no value and sets error at the first bad line; no partly read plan is returned.
std::optional<Plan> ParsePlan(const std::string &text, std::string *error)
{
    std::istringstream lines(text);
    std::string line;
    Plan plan;
    int lineNumber = 1;
    bool read = static_cast<bool>(std::getline(lines, line));
    // A first line without the mark is left in place to be tested as the header.
    if (read && line.compare(0, kDataDigestMark.size(), kDataDigestMark) == 0) {
        plan.DataSha256 = line.substr(kDataDigestMark.size());
        if (!IsSha256(plan.DataSha256)) {
            *error = "line 1: the data's digest is not 64 hexadecimal digits";
            return std::nullopt;
        }
        read = static_cast<bool>(std::getline(lines, line));
        ++lineNumber;
    }
    if (!read || line != kPlanHeader) {
        *error = lineNumber == 1 ? "the first line is not the plan's header" : "line 2 is not the plan's header";
        return std::nullopt;
    }
    while (std::getline(lines, line)) {
        // Counted before empty lines are skipped, so messages give the line's true place in the
        // file.
        ++lineNumber;
        if (line.empty())
            continue;
        auto bad = [&](const std::string &what) {
            *error = "line " + std::to_string(lineNumber) + ": " + what;
            return std::nullopt;
        };
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() != 6)
            return bad("not six fields");
        const std::optional<int64_t> index = ParseInteger(fields[0]), K = ParseInteger(fields[1]),
                                     replicate = ParseInteger(fields[2]), seed = ParseInteger(fields[3]);
        // The index must equal the number of rows read so far. Gaps, duplicates and reordered rows
        // are refused, and a row's Index is also its position in plan.Rows.
        if (!index || *index != static_cast<int64_t>(plan.Rows.size()))
            return bad("the index is not " + std::to_string(plan.Rows.size()));
        // These limits also make the casts to int below lossless.
        if (!K || *K < 1 || *K > 1000000 || !replicate || *replicate < 1 || *replicate > 1000000)
            return bad("bad K or replicate");
        // 4294967295 is the largest value a uint32_t holds, so the seed is not cut when stored.
        if (!seed || *seed < 0 || *seed > 4294967295LL)
            return bad("bad seed");
        PlanRow row;
        row.Index = static_cast<int>(*index);
        row.K = static_cast<int>(*K);
        row.Replicate = static_cast<int>(*replicate);
        row.Seed = static_cast<uint32_t>(*seed);
        row.Folder = fields[4];
        // The folder is removed and remade by the executors: only the name
        // the plan would give is accepted, never a path.
        if (row.Folder != SweepFolderName(row.K, row.Replicate))
            return bad("the folder is not " + SweepFolderName(row.K, row.Replicate));
        // Undoes the quoting of ShellCommandLine, so paths with spaces come back as single
        // arguments.
        std::optional<std::vector<std::string>> command = ShellWords(fields[5]);
        if (!command || command->empty() || command->front() != "kelmara")
            return bad("the command does not start the engine kelmara");
        row.Command = std::move(*command);
        // CommandOption reads row.Command, so the command has to be moved into the row before
        // these two calls.
        row.DataFile = CommandOption(row, 'F');
        row.OutputFolder = CommandOption(row, 'o');
        plan.Rows.push_back(std::move(row));
    }
    // A header with no rows after it is an error, not an empty plan.
    if (plan.Rows.empty()) {
        *error = "no rows";
        return std::nullopt;
    }
    return plan;
}

// Finds a value joined to its letter: for K, the argument -K5 gives 5. When an option is repeated
// the last one wins, and a missing option gives an empty string.
std::string CommandOption(const PlanRow &row, char letter)
{
    std::string value;
    for (size_t i = 1; i < row.Command.size(); ++i)
        if (row.Command[i].size() >= 2 && row.Command[i][0] == '-' && row.Command[i][1] == letter)
            value = row.Command[i].substr(2);
    return value;
}

} // namespace study
