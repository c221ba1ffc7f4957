#pragma once
// The subcommands of kelmara-study. Each gets its arguments from its own name
// on (argv[0] is the subcommand) and returns the process's exit code.

int RunSweepCommand(int argc, char **argv);
int RunOneCommand(int argc, char **argv);
int SummaryCommand(int argc, char **argv);
int AlignCommand(int argc, char **argv);
int InspectCommand(int argc, char **argv);
#ifdef KELMARA_STUDY_PLOT
int PlotCommand(int argc, char **argv);
#endif
