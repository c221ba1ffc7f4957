#pragma once
// The run record, output prefix + "Run.txt": one "key = value" line per fact
// of a run, so that a person or a script can tell how a result came about
// and repeat it. Building the text is kept apart from writing it, so that
// the record can join whatever way the run's other files are put in place.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/arrays.h"
#include "base/output_file.h"
#include "clustering/cross_validation.h"
#include "data/file_digest.h"
#include "driver/run_settings.h"
#include "clustering/start_search.h"

// What the record says beyond the settings.
struct RunFacts {
    std::vector<std::string> Arguments;  // the command line as given, program name first
    unsigned long Seed = 0;              // the seed the random source got
    bool SeedFromOption = false;         // -s, or else the calendar second
    std::time_t Started = 0;             // calendar second the run started
    long long ElapsedMilliseconds = 0;
    std::string Input;                   // data file analysed (mode l) or simulated (modes s, o)
    FileDigest InputDigest;
    // The fit, in modes s and l only.
    double FinalLogLikelihood = 0.0;     // the last iteration's
    double AverageLogLikelihood = 0.0;   // the figure AL.txt holds to six digits
    long long Parameters = 0;
    // The held-out error (--cv), in modes s and l.
    bool CrossValidated = false;
    CrossValidation Cv;
    long long CvMilliseconds = 0;
    SearchSettings SearchSettingsUsed;   // --starts: the search's settings,
    SearchOutcome Search;                // every start and the winner
    double PartitionLogLikelihood = 0.0; // of the fit's hard partition, after a search
    // Charts the run could not make (a folder at the name, a full disk):
    // "AP.png", "LH.png". The run goes on without them, and the record says
    // so, so that a reader who expects them knows they are missing for a
    // reason and was not cut short.
    std::vector<std::string> MissingCharts;
};

// The record's lines, without line ends, in a fixed order. Text values are
// written as they are except that a backslash and control characters are
// written as C escapes (\\, \t, \n, \r, \xHH), so that every key keeps to
// one line; the command is quoted for a POSIX shell instead.
std::vector<std::string> RunRecordLines(const RunSettings &settings, const RunFacts &facts);

// Writes the lines, each followed by a line end, to path itself or into a
// target the run opened; a file that cannot be created or written ends the
// run naming the path.
void WriteRunRecord(const std::string &path, const std::vector<std::string> &lines);
void WriteRunRecord(OutputTarget target, const std::vector<std::string> &lines);

// 17 significant digits in %g notation (trailing zeros dropped), which reads
// back as the same double; inf, -inf and nan (whatever its sign) spelled
// plainly.
std::string FullPrecision(double value);

// ISO 8601 in UTC to the second: 2024-03-01T11:00:00Z.
std::string UtcTimestamp(std::time_t when);
