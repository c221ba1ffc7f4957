#pragma once
// The subcommands of kelmara-study. Each gets its arguments from its own name
// on (argv[0] is the subcommand) and returns the process's exit code.

#include <filesystem>
#include <string>

// A sweep's folder as every command records and compares it: absolute,
// normalised, without a trailing slash.
inline std::string SweepFolderPath(const std::string &dir)
{
    std::error_code ec;
    std::string path = std::filesystem::absolute(dir, ec).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int RunSweepCommand(int argc, char **argv);
int RunOneCommand(int argc, char **argv);
int StatusCommand(int argc, char **argv);
int CancelCommand(int argc, char **argv);
int SummaryCommand(int argc, char **argv);
int ScoreCommand(int argc, char **argv);
int AlignCommand(int argc, char **argv);
int InspectCommand(int argc, char **argv);
#ifdef KELMARA_STUDY_PLOT
int PlotCommand(int argc, char **argv);
#endif
