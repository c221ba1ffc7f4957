/*
 * Writes the summary table of a folder of runs and then says which K the criteria pick. The
 * command line fills a SummaryOptions, SummariseStudy produces the report, and the picks and notes
 * go to stdout only once the table has been written. Runs left out, a failed comparison and
 * individuals without a group are warnings on stderr that leave the exit code at 0; a summary
 * error or a failed write gives 1.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "study/criteria.h"
#include "study/run_set.h"
#include "study/study_summary.h"
#include "study/text_files.h"
#include "study/text_numbers.h"

namespace fs = std::filesystem;

int SummaryCommand(int argc, char **argv)
{
    CLI::App app{"Writes the table of a folder of runs (a sweep's folder, a shell project's folder, or any folder\n"
                 "whose sub-folders hold engine runs): per K the runs, mean and sd of the average\n"
                 "log-likelihood, delta K, mean BIC, AIC and ICL, the cross-validation error, how far the runs\n"
                 "agree (modes and similarities), with groups Puechmaille's estimators, and the K each\n"
                 "criterion picks.",
                 "kelmara-study summary"};
    std::string dir, out;
    // CLI11 writes straight into these fields, so an option that is not given keeps the default of
    // SummaryOptions.
    study::SummaryOptions options;
    app.add_option("DIR", dir, "folder of runs")->required();
    app.add_option("--out", out, "the table's file (default: DIR/summary.tsv)");
    app.add_option("--threshold", options.ModeThreshold, "similarity at which runs form one mode, 0 to 1")
        ->capture_default_str();
    CLI::Option *columnOption = app.add_option(
        "--group-column", options.Labels.groupColumn,
        "groups for Puechmaille's estimators from this extra column of the data file (from 1)");
    CLI::Option *fileOption = app.add_option("--groups", options.Labels.groupFile,
                                             "groups for Puechmaille's estimators from a sample<TAB>group file");
    // Groups come from one source only: giving both options is a parse error.
    columnOption->excludes(fileOption);
    app.add_option("--group-threshold", options.GroupThreshold,
                   "a group belongs to a cluster above this mean (median) membership, 0 to below 1")
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    // Settled after parsing, since the default depends on DIR. An --out given as an empty string
    // takes the default too.
    if (out.empty())
        out = (fs::path(dir) / "summary.tsv").string();
    // count() tells whether the option was given at all, so an explicit 0 is refused while leaving
    // the option out passes whatever the field's default is.
    if (columnOption->count() > 0 && options.Labels.groupColumn < 1) {
        std::cerr << "kelmara-study summary: --group-column counts from 1, not " << options.Labels.groupColumn
                  << '\n';
        return 1;
    }

    const study::StudyReport report = study::SummariseStudy(dir, options);
    const study::StudySummary &summary = report.Summary;
    // Printed before the error is tested, as the runs left out may be the reason for it.
    const std::string problems = study::DescribeRunProblems(summary.Set);
    if (!problems.empty())
        std::cerr << "Runs left out of the statistics:\n" << problems;
    if (!summary.Error.empty()) {
        std::cerr << "kelmara-study summary: " << summary.Error << (summary.Error.back() == '\n' ? "" : "\n");
        return 1;
    }
    if (!report.ComparisonProblem.empty())
        std::cerr << "The runs' memberships could not be compared: " << report.ComparisonProblem << '\n';
    if (!report.UnassignedSamples.empty())
        std::cerr << report.UnassignedSamples.size()
                  << " individuals are in no group (the groups file does not list them); the estimators leave "
                     "them out\n";
    std::string error;
    if (!study::WriteFileAtomically(out, study::FormatSummaryTable(summary.Table), &error)) {
        std::cerr << "kelmara-study summary: " << error << '\n';
        return 1;
    }
    std::cout << "Wrote " << out << " (" << summary.Table.size() << " K)\n";
    // A criterion that picks nothing prints no line. The pick is a double because a median of
    // counts can be a half, such as 3.5 from counts of 3 and 4.
    for (const study::KPick &pick : study::PickK(summary.Table))
        if (pick.K)
            std::cout << pick.Criterion << ": K = " << study::FormatNumber(*pick.K) << " (" << pick.Rule << ")\n";
    for (const study::KSummary &row : summary.Table)
        if (row.Agreement && !row.Agreement->Note.empty())
            std::cout << "K = " << row.K << ": " << row.Agreement->Note << '\n';
    return 0;
}
