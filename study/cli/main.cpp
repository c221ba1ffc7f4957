// kelmara-study: studies of many engine runs. One table drives both the
// dispatch and the usage text; each subcommand lives in a file of its own.

#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// A row of the dispatch table: Run gets the arguments from the subcommand's name on, and what it
// returns becomes the exit code.
struct Command {
    int (*Run)(int argc, char **argv);
    const char *Name;
    const char *Help;
};

// Rows appear in the usage text in this order. Without KELMARA_STUDY_PLOT there is no plot row, so
// "plot" is answered as an unknown command.
const Command kCommands[] = {
    {RunSweepCommand, "run", "run a sweep: every K of a range, several runs each, in parallel"},
    {RunOneCommand, "run-one", "run one row of a sweep's plan (what job arrays call)"},
    {StatusCommand, "status", "how a sweep's runs stand: finished, running, waiting, failed; and its Slurm jobs"},
    {CancelCommand, "cancel", "cancel the Slurm jobs of a sweep submitted with run --executor slurm"},
    {SummaryCommand, "summary", "write the table of a folder of runs: per K log-likelihoods, BIC, delta K"},
    {ScoreCommand, "score", "write every run's hard-partition log-likelihood, and Q files' of other programs"},
    {AlignCommand, "align", "align the clusters of a folder's runs across runs and K; modes; Q files"},
    {InspectCommand, "inspect", "show what a genotype file holds: a Structure layout's proposed -r, -c, -L, -N"},
#ifdef KELMARA_STUDY_PLOT
    {PlotCommand, "plot", "draw the aligned runs as a bar plot (PNG, SVG, PDF), one panel per K, grouped"},
#endif
};

// The caller picks the stream: stdout when help was asked for, stderr after a mistake. Names are
// padded to nine characters; a longer one would not be cut but would push its help text out of
// line.
void PrintUsage(FILE *out)
{
    std::fprintf(out, "Usage: kelmara-study <command> [options]\n\nCommands:\n");
    for (const Command &command : kCommands)
        std::fprintf(out, "  %-9s %s\n", command.Name, command.Help);
    std::fprintf(out, "\n'kelmara-study <command> --help' shows a command's options;\n"
                      "'kelmara-study --version' the version.\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the comparisons below, which read argv[1].
    if (argc < 2) {
        PrintUsage(stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelmara-study %s\n", KELMARA_VERSION);
        return 0;
    }
    // Whole names are compared, so "run" does not catch "run-one". Dropping the program's name
    // turns "kelmara-study run-one DIR 3" (argc 4) into argc 3 with argv[0] "run-one", which is
    // what the commands' parsers expect.
    for (const Command &command : kCommands)
        if (std::strcmp(argv[1], command.Name) == 0)
            return command.Run(argc - 1, argv + 1);
    std::fprintf(stderr, "kelmara-study: unknown command '%s'\n\n", argv[1]);
    PrintUsage(stderr);
    return 1;
}
