#include "driver/run_settings.h"
// Placeholder until the command line is built.
#include "driver/errors.h"
void PrintUsage() {}
RunSettings ParseCommandLine(int, char **) { FailRun("Not built yet - ParseCommandLine"); }
void CheckRunSettings(const RunSettings &) {}
