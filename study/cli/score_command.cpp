/*
 * Scores the runs of a folder, together with any Q files given, and writes the results as one
 * table. ScoreFolder does the computing; the code here settles the output path, reports what was
 * left out or went wrong, and saves the table.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "study/partition_scores.h"
#include "study/run_set.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

int ScoreCommand(int argc, char **argv)
{
    CLI::App app{"Writes for every run of a folder (and every Q file given) the mixture log-likelihood of its\n"
                 "hard partition: frequencies and proportions from the partition, then the log of the mixture\n"
                 "density summed over individuals. One scale for runs of any settings and for other programs.",
                 "kelmara-study score"};
    std::string dir, out;
    std::vector<std::string> qFiles;
    app.add_option("DIR", dir, "folder of runs; its runs' data file is the one scored against")->required();
    app.add_option("--q", qFiles, "a Q file of another program (N lines of K memberships); may be repeated")
        ->check(CLI::ExistingFile);
    app.add_option("--out", out, "the table's file (default: DIR/scores.tsv)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (out.empty())
        out = (fs::path(dir) / "scores.tsv").string();

    const study::FolderScores scores = study::ScoreFolder(dir, qFiles);
    // Comes before the error test so that the reasons for leaving runs out are seen even when no
    // table can be written.
    if (!scores.LeftOut.empty())
        std::cerr << "Runs left out:\n" << scores.LeftOut;
    if (!scores.Error.empty()) {
        // back() needs a non-empty string, which the test above ensures.
        std::cerr << "kelmara-study score: " << scores.Error << (scores.Error.back() == '\n' ? "" : "\n");
        return 1;
    }
    std::string error;
    // The table goes through WriteFileAtomically, and stdout names the file only once that has
    // succeeded.
    if (!study::WriteFileAtomically(out, study::FormatScoreTable(scores.Scores), &error)) {
        std::cerr << "kelmara-study score: " << error << '\n';
        return 1;
    }
    std::cout << "Wrote " << out << " (" << scores.Scores.size() << " scored)\n";
    return 0;
}
