/*
 * Command-line front of the alignment: it reads the folder of runs, decides whether they may be
 * aligned together and leaves the work to WriteAlignment. Runs with problems are only reported,
 * while runs of differing data or settings stop the command before anything is written. Messages
 * go to standard error and the summary to standard output.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "study/align.h"
#include "study/align_runs.h"
#include "study/run_set.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string &message)
{
    // Some messages are lists that already end in a newline; one is added only where it is
    // lacking.
    std::cerr << "kelmara-study align: " << message << (message.empty() || message.back() != '\n' ? "\n" : "");
    return 1;
}

} // namespace

int AlignCommand(int argc, char **argv)
{
    CLI::App app{"Renumbers the clusters of every run of a folder of runs so that the same cluster has the same\n"
                 "number in every run and as K grows, groups the runs of each K into modes, and writes\n"
                 "OUT/K<k>_R<r>.Q (every run), OUT/K<k>_M<m>.Q (every mode's consensus; M1 the major mode),\n"
                 "OUT/modes.tsv and OUT/runs.tsv.",
                 "kelmara-study align"};
    std::string dir, out;
    double threshold = study::kDefaultModeThreshold;
    app.add_option("DIR", dir, "folder of runs (a sweep's, a shell project's, or any whose sub-folders hold runs)")
        ->required();
    app.add_option("--out", out, "folder of the aligned files (default: DIR/aligned)");
    app.add_option("--threshold", threshold, "similarity at which runs of a K form one mode")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 also reports a request for help this way; exit prints the right text and returns
        // the matching code.
        return app.exit(e);
    }
    // The default depends on DIR, so it can only be set after parsing.
    if (out.empty())
        out = (fs::path(dir) / "aligned").string();

    const study::RunSet set = study::ReadRunSet(dir);
    if (!set.Problem.empty())
        return Fail(set.Problem);
    const std::string problems = study::DescribeRunProblems(set);
    if (!problems.empty())
        std::cerr << "Runs left out of the alignment:\n" << problems;
    const std::vector<study::OddRun> odd = study::FindOddRuns(set.Runs);
    if (!odd.empty())
        return Fail("runs of different data or settings other than K (refused):\n" + study::DescribeOddRuns(odd));
    const std::vector<study::AlignInput> inputs = study::AlignInputsFromRunSet(set);
    // Checked here because an empty list would pass through the alignment as a success and leave
    // tables with headers only.
    if (inputs.empty())
        return Fail("no completed runs in " + dir);

    std::string summary, error;
    if (!study::WriteAlignment(inputs, threshold, out, &summary, &error))
        return Fail(error);
    std::cout << summary << "Wrote " << out << " (" << inputs.size() << (inputs.size() == 1 ? " run)\n" : " runs)\n");
    return 0;
}
