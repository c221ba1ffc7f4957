/*
 * Turns a set of finished runs into renumbered membership matrices, modes and two tables.
 * AlignInputsFromRunSet gives each completed run a number within its K, and AlignRunsByK sorts
 * those inputs, reads one K's matrices, aligns them with each other and then with the K before,
 * and passes the result to a callback. WriteAlignment supplies a callback that writes the Q files
 * of that K at once and adds rows to tables kept in memory, which are written after the last K.
 * The only state carried from one K to the next is the number of individuals and the previous
 * alignment.
 */
#include "study/align_runs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>

#include "io/run_contract.h"
#include "study/criteria.h"
#include "study/q_format.h"
#include "study/result_files.h"
#include "study/text_files.h"
#include "study/text_numbers.h"

namespace fs = std::filesystem;

namespace study {
namespace {

// Cluster numbers as in TR.txt (from 1), separated by commas.
std::string OrderText(const std::vector<int> &order)
{
    // The stored numbers count from 0, so an order of {2, 0, 1} is written as "3,1,2".
    std::string text;
    for (std::size_t j = 0; j < order.size(); ++j) {
        if (j > 0)
            text += ',';
        text += std::to_string(order[j] + 1);
    }
    return text;
}

// One line of a table (see TsvRow).
std::string Row(std::initializer_list<std::string> fields)
{
    return TsvRow(fields);
}

// A mean similarity, empty where there is no pair to take it over.
std::string SimilarityText(double similarity)
{
    return std::isnan(similarity) ? std::string() : FormatNumber(similarity);
}

// Modes are stored from 0 and named from 1: index 0 is M1.
std::string ModeName(int index)
{
    std::string name = "M";
    name += std::to_string(index + 1);
    return name;
}

// QFileName(3, 'R', 2) gives K3_R2.Q. IsAlignmentQFileName must accept every name made here, or a
// later alignment would leave the file behind.
std::string QFileName(int k, char kind, int number)
{
    std::string name = "K";
    name += std::to_string(k);
    name += '_';
    name += kind;
    name += std::to_string(number);
    name += ".Q";
    return name;
}

// K<digits>_R<digits>.Q or K<digits>_M<digits>.Q: the names this alignment
// writes, and nothing else.
bool IsAlignmentQFileName(const std::string &name)
{
    // Returns the index just past the digits that start at the given position, or that position
    // itself when there are none.
    auto digits = [&](std::size_t at) {
        std::size_t end = at;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        return end;
    };
    if (name.empty() || name[0] != 'K')
        return false;
    // In K12_R3.Q the digits from index 1 end at 3, where the underscore stands; the kind is at 4,
    // and the second number runs from 5 to 6. A result of 1 means that no digit follows the K. The
    // length is tested before the two characters are read.
    const std::size_t afterK = digits(1);
    if (afterK == 1 || afterK + 1 >= name.size() || name[afterK] != '_' ||
        (name[afterK + 1] != 'R' && name[afterK + 1] != 'M'))
        return false;
    const std::size_t afterNumber = digits(afterK + 2);
    // At least one digit must follow the kind, and the whole rest of the name must be ".Q", so
    // K3_R.Q and K3_R1.Q.bak are both left alone.
    return afterNumber > afterK + 2 && name.compare(afterNumber, std::string::npos, ".Q") == 0;
}

// Collects the matching files first and deletes them afterwards, so that the folder does not
// change while it is being listed.
bool RemoveEarlierQFiles(const fs::path &outDir, std::string *error)
{
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const fs::directory_entry &entry : fs::directory_iterator(outDir, ec)) {
        // A separate error code keeps a failed look at one entry, which is then just skipped, from
        // being mixed up with a failure to list the folder, which ends the function.
        std::error_code entryError;
        if (entry.is_regular_file(entryError) && IsAlignmentQFileName(entry.path().filename().string()))
            stale.push_back(entry.path());
    }
    if (ec) {
        *error = "cannot read " + outDir.string() + ": " + ec.message();
        return false;
    }
    // fs::remove also returns false when the file is already gone, but sets no error then; only a
    // real error stops the removal.
    for (const fs::path &path : stale)
        if (!fs::remove(path, ec) && ec) {
            *error = "cannot remove " + path.string() + ": " + ec.message();
            return false;
        }
    return true;
}

} // namespace

// Works in two passes, because the runs without a replicate number can only be numbered once the
// highest replicate of their K is known.
std::vector<AlignInput> AlignInputsFromRunSet(const RunSet &set)
{
    // Highest number taken so far in each K, failed runs included. A K without sweep runs starts
    // from 0, so its first run becomes 1.
    std::map<int, int> lastNumber;
    for (const RunInfo &run : set.Runs)
        if (run.K > 0 && run.Replicate > 0)
            lastNumber[run.K] = std::max(lastNumber[run.K], run.Replicate);
    std::vector<AlignInput> inputs;
    for (const RunInfo &run : set.Runs) {
        if (run.K <= 0)
            continue;
        // The number is taken before the status is looked at. With replicates 1 and 2 at K = 3, a
        // failed run without a replicate uses up 3 and the completed one after it gets 4.
        const int number = run.Replicate > 0 ? run.Replicate : ++lastNumber[run.K];
        if (run.Status != RunStatus::Completed)
            continue;
        AlignInput input;
        input.K = run.K;
        input.Number = number;
        input.Folder = run.Folder;
        input.ResultsPath = (fs::path(run.Folder) / (run.DataFile + kTextResultsSuffix)).string();
        input.AverageLogLikelihood = run.AverageLogLikelihood;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The similarities are optional: without one for the major mode the text says that the mode is a
// single run, and without one for all runs that part is left out.
std::string AgreementText(const KAlignment &a)
{
    const KAgreement agreement = AgreementOf(a);
    std::string sizes;
    for (const Mode &mode : a.Modes)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(mode.Runs.size());
    std::string text = std::to_string(agreement.Runs) + (agreement.Runs == 1 ? " run, " : " runs, ") +
                       std::to_string(agreement.Modes) + (agreement.Modes == 1 ? " mode" : " modes") + " (" + sizes +
                       ")";
    if (agreement.MajorModeSimilarity)
        text += "; major mode mean similarity " + FormatNumber(*agreement.MajorModeSimilarity);
    else
        text += "; the major mode is a single run";
    if (agreement.MeanSimilarity)
        text += "; all runs " + FormatNumber(*agreement.MeanSimilarity);
    if (!agreement.Note.empty())
        text += "; the " + agreement.Note;
    return text;
}

std::string AlignInput::Name() const
{
    std::string name = "R";
    name += std::to_string(Number);
    return name;
}

bool AlignRunsByK(std::vector<AlignInput> inputs, double threshold,
                  const std::function<bool(const AlignedK &, std::string *)> &use, std::string *error)
{
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        std::ostringstream text;
        text << "the similarity threshold " << threshold << " is not between 0 and 1";
        *error = text.str();
        return false;
    }
    // Puts the runs of a K next to each other and equal numbers side by side, which the grouping
    // and the duplicate test below both rely on.
    std::stable_sort(inputs.begin(), inputs.end(), [](const AlignInput &a, const AlignInput &b) {
        return a.K != b.K ? a.K < b.K : a.Number < b.Number;
    });
    // No number of individuals is known before the first K. After each K it is set from that K's
    // runs and handed to the next check, which ties all Ks to the same individuals.
    int n = -1;
    KAlignment previous;
    // Each pass takes the inputs from first up to, but not including, last, which share one K. For
    // Ks 2, 2, 3 the passes cover 0 to 2 and 2 to 3. With no inputs the loop is skipped and the
    // function succeeds without calling use.
    for (std::size_t first = 0; first < inputs.size();) {
        std::size_t last = first;
        while (last < inputs.size() && inputs[last].K == inputs[first].K)
            ++last;
        AlignedK current;
        current.Inputs.assign(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                              inputs.begin() + static_cast<std::ptrdiff_t>(last));
        for (std::size_t i = 0; i < current.Inputs.size(); ++i) {
            const AlignInput &input = current.Inputs[i];
            // Two runs with one number would share a name and so write to the same Q file.
            if (i > 0 && input.Number == current.Inputs[i - 1].Number) {
                *error = "two runs named " + input.Name() + " at K = " + std::to_string(input.K) + ": " +
                         current.Inputs[i - 1].Folder + " and " + input.Folder;
                return false;
            }
            RunMembership run;
            run.Name = input.Name();
            run.AverageLogLikelihood = input.AverageLogLikelihood;
            if (!ReadMemberships(input.ResultsPath, run.Q, error))
                return false;
            if (run.Q.K != input.K) {
                *error = input.ResultsPath + " has " + std::to_string(run.Q.K) + " clusters where its run has K = " +
                         std::to_string(input.K);
                return false;
            }
            current.Runs.push_back(std::move(run));
        }
        if (!CheckRunsOfK(current.Runs, n, error))
            return false;
        n = current.Runs.front().Q.N;
        current.Alignment = AlignWithinK(current.Runs, threshold);
        // The first K has nothing to follow. Later ones are matched to an alignment that was
        // itself matched to the K before it, so the numbering carries on along the whole chain.
        if (first > 0)
            AlignToPreviousK(previous, current.Alignment);
        if (!use(current, error))
            return false;
        // Moved only after use has returned, since use reads this alignment. The matrices in
        // current.Runs are released at the end of the pass.
        previous = std::move(current.Alignment);
        first = last;
    }
    return true;
}

bool WriteAlignment(const std::vector<AlignInput> &inputs, double threshold, const std::string &outDir,
                    std::string *summary, std::string *error)
{
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) {
        *error = "cannot create " + outDir + ": " + ec.message();
        return false;
    }
    // Done before anything is written: a set with fewer runs or modes than last time would
    // otherwise leave old files among the new ones.
    if (!RemoveEarlierQFiles(outDir, error))
        return false;

    // The fields of each Row call below must stay in the order of these column names.
    std::string modes = "K\tmode\truns\tmean_similarity\tbest_run\tmembers\tbest_run_folder\tbest_al\torder"
                        "\tmodes_at_k\truns_at_k\tsimilarity_all_runs\n";
    std::string runs = "K\trun\tfolder\tmode\tsimilarity\tal\torder\n";
    summary->clear();
    // Called once for each K. The index r means the same run in aligned.Inputs, aligned.Runs and
    // a.Runs.
    const auto write = [&](const AlignedK &aligned, std::string *writeError) {
        const KAlignment &a = aligned.Alignment;
        for (std::size_t r = 0; r < aligned.Runs.size(); ++r) {
            const AlignInput &input = aligned.Inputs[r];
            const AlignedRun &run = a.Runs[r];
            // aligned.Runs still has the columns as they were read; the new numbering exists only
            // in run.Order and is applied here.
            if (!WriteQFile((fs::path(outDir) / QFileName(a.K, 'R', input.Number)).string(),
                            PermuteColumns(aligned.Runs[r].Q, run.Order), writeError))
                return false;
            runs += Row({std::to_string(a.K), input.Name(), input.Folder, ModeName(run.ModeIndex),
                         FormatNumber(run.Similarity), FormatNumber(input.AverageLogLikelihood), OrderText(run.Order)});
        }
        std::string sizes;
        for (std::size_t m = 0; m < a.Modes.size(); ++m) {
            const Mode &mode = a.Modes[m];
            if (!WriteQFile((fs::path(outDir) / QFileName(a.K, 'M', static_cast<int>(m) + 1)).string(), mode.Consensus,
                            writeError))
                return false;
            std::string members;
            for (int r : mode.Runs) {
                if (!members.empty())
                    members += ',';
                members += aligned.Inputs[r].Name();
            }
            // BestRun gives an index into the runs of this K, not a run's number, so it can be
            // used for both Inputs and a.Runs.
            const AlignInput &best = aligned.Inputs[mode.BestRun()];
            modes += Row({std::to_string(a.K), ModeName(static_cast<int>(m)), std::to_string(mode.Runs.size()),
                          SimilarityText(mode.MeanSimilarity), best.Name(), members, best.Folder,
                          FormatNumber(best.AverageLogLikelihood), OrderText(a.Runs[mode.BestRun()].Order),
                          std::to_string(a.Modes.size()), std::to_string(a.Runs.size()),
                          SimilarityText(a.MeanSimilarityAllRuns)});
            if (!sizes.empty())
                sizes += ", ";
            sizes += std::to_string(mode.Runs.size());
        }
        *summary += "K = " + std::to_string(a.K) + ": " + AgreementText(a) + '\n';
        return true;
    };
    if (!AlignRunsByK(inputs, threshold, write, error))
        return false;
    // The tables are written only when every K has succeeded, so they never describe part of a
    // set. If modes.tsv fails, runs.tsv is not attempted.
    return WriteFileAtomically((fs::path(outDir) / "modes.tsv").string(), modes, error) &&
           WriteFileAtomically((fs::path(outDir) / "runs.tsv").string(), runs, error);
}

} // namespace study
