#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "study/run_set.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

int SummaryCommand(int argc, char **argv)
{
    CLI::App app{"Writes the table of a folder of runs (a sweep's folder, a shell project's folder, or any folder\n"
                 "whose sub-folders hold engine runs): per K the runs, mean and sd of the average\n"
                 "log-likelihood, mean BIC, the best run and delta K.",
                 "kelmara-study summary"};
    std::string dir, out;
    app.add_option("DIR", dir, "folder of runs")->required();
    app.add_option("--out", out, "the table's file (default: DIR/summary.tsv)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (out.empty())
        out = (fs::path(dir) / "summary.tsv").string();

    const study::StudySummary summary = study::SummariseFolder(dir);
    const std::string problems = study::DescribeRunProblems(summary.Set);
    if (!problems.empty())
        std::cerr << "Runs left out of the statistics:\n" << problems;
    if (!summary.Error.empty()) {
        std::cerr << "kelmara-study summary: " << summary.Error << (summary.Error.back() == '\n' ? "" : "\n");
        return 1;
    }
    std::string error;
    if (!study::WriteFileAtomically(out, study::FormatSummaryTable(summary.Table), &error)) {
        std::cerr << "kelmara-study summary: " << error << '\n';
        return 1;
    }
    std::cout << "Wrote " << out << " (" << summary.Table.size() << " K)\n";
    return 0;
}
