#pragma once
// What a run of the engine reads and leaves, stated once for the three
// programs that meet it: the engine writes by it, and kelmara-study and the
// shell start runs and read their folders by it.
//
//   - the result files, in the order a run puts them in place;
//   - the temporaries and the lock a run holds beside them, and how a caller
//     removes what an engine killed without warning left;
//   - the engine's arguments, built from a plain struct;
//   - the seeds of replicate runs, the strict pseudo-count, the model's free
//     parameters and BIC, the colours of the clusters;
//   - the quoting of a command line for a POSIX shell.
//
// Adding a result file is one entry in kResultFiles; adding an engine option
// is one field of EngineRun and one line of EngineArguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- the result files ------------------------------------------------------

// The suffixes a run adds to its output prefix (output folder + "/" + data
// file name) for the files its readers look for by name.
inline constexpr char kSimulatedDataSuffix[] = "";  // the prefix itself
inline constexpr char kGroundTruthSuffix[] = "GroundTruth.txt";
inline constexpr char kMembershipChartSuffix[] = "AP.png";
inline constexpr char kLikelihoodChartSuffix[] = "LH.png";
inline constexpr char kSampleNamesSuffix[] = "Samples.txt";
inline constexpr char kTextResultsSuffix[] = "TR.txt";
inline constexpr char kAverageLogLikelihoodSuffix[] = "AL.txt";
inline constexpr char kRunRecordSuffix[] = "Run.txt";

struct ResultFile {
    const char *Suffix;
    // Made only by a run that simulates its data (-Ds, -Do): a run that
    // loads its data never writes it, so its results never include it.
    bool Simulated;
};

// Every file of a run in the order it is put in place. The text results
// come last, so that a reader who finds them finds the charts of the same
// run beside them; the record comes after everything, its presence saying
// the run completed. A new kind of result file is one more entry here.
inline constexpr ResultFile kResultFiles[] = {
    {kGroundTruthSuffix, true},           {kSimulatedDataSuffix, true}, {kMembershipChartSuffix, false},
    {kLikelihoodChartSuffix, false},      {kSampleNamesSuffix, false},  {kTextResultsSuffix, false},
    {kAverageLogLikelihoodSuffix, false}, {kRunRecordSuffix, false},
};

// The path of a result: folder + "/" + data file name + suffix.
std::string ResultPath(const std::string &folder, const std::string &dataFile, const char *suffix);

// ---- temporaries and the lock ---------------------------------------------
//
// A run writes each result under a hidden temporary beside it and holds a
// lock while it lasts, for the output prefix out/data.txt:
//   out/.data.txt.kelmara-lock                       the lock
//   out/.data.txtTR.txt.kelmara-tmp.<pid>.<random>   a result being written
// A name longer than a file name allows is cut (kTemporaryStemMax).

// A temporary's name is the final name with about 45 characters added;
// cutting the final name here keeps it within a file name's 255 bytes.
constexpr size_t kTemporaryStemMax = 200;

// The lock's name in the output folder for a data file name.
std::string RunLockName(const std::string &dataFile);

// A temporary's name in the output folder for a result's final name (data
// file name + suffix), the writing process and 16 hexadecimal digits.
std::string RunTemporaryName(const std::string &finalName, long pid, const std::string &randomHex);

// Whether name is a temporary that a run of the given final name leaves
// behind: "." + final name (cut to fit a file name) + ".kelmara-tmp." +
// process id + "." + 16 hexadecimal digits; the process id is stored in *pid.
bool IsTemporaryOf(const std::string &name, const std::string &finalName, long *pid);

// Removes the temporaries of the runs of dataFile in folder whose writing
// process has ended by `ended` (given its process id).
void RemoveRunTemporaries(const std::string &folder, const std::string &dataFile, bool (*ended)(long pid));

// Removes the lock and every temporary of the runs of dataFile in folder: what
// an engine that was killed (SIGKILL) could not remove itself. Only for a
// folder whose engine has ended; a running engine removes its own.
void RemoveRunLeftovers(const std::string &folder, const std::string &dataFile);

// ---- the engine's arguments -------------------------------------------------

// A load run (-Dl) as a caller asks for it. The sizes are texts, handed to
// the engine as the caller's user wrote them; the engine reads them.
struct EngineRun {
    std::string DataFile;      // -F, a name in InputFolder
    std::string InputFolder;   // -i
    std::string OutputFolder;  // -o
    std::string N, A, L;       // -N -A -L
    std::string K, I;          // -K -I
    // -r -c: the Structure layout only; the engine refuses them (even 0) for
    // a VCF/BCF or PLINK file.
    std::string ExtraRows, ExtraColumns;
    std::optional<uint32_t> Seed;  // -s; none: the engine seeds from the clock
    std::string PseudoCount;       // -p as written; empty or 0: not passed
    std::optional<int> Threads;    // -t; none, 1 or negative: not passed
    std::optional<int> CrossValidationFolds;  // --cv; none or below 2: not passed
    std::optional<int> Starts;     // --starts; none or below 2 (no search): not passed
};

// The arguments, without the program's name, one per option, so that names
// with blanks, quotes or any other character arrive as they are. Options at
// their engine defaults are left out.
std::vector<std::string> EngineArguments(const EngineRun &run);

// ---- seeds -----------------------------------------------------------------

// The engine's generator (GSL ranlxs2) reads only the low 31 bits of its
// seed and treats 0 like 1, so seeds that differ only above bit 31 give the
// same stream. Seeds of replicate runs therefore stay in 1 .. 2^31 - 1.
constexpr uint32_t kLargestSeed = 2147483647u;

// The seed of the replicate at a 0-based index: the first seed plus the
// index, wrapping from 2^31 - 1 to 1, so that up to 2^31 - 1 runs get
// distinct streams.
uint32_t RunSeed(uint32_t firstSeed, int64_t index);

// A seed of that range from the system's random device.
uint32_t DrawSeed();

// ---- values the engine takes strictly --------------------------------------

// The largest pseudo-count: far above it the alleles of a locus times the
// pseudo-count overflow, and every frequency and log-likelihood would come
// out as 0 and -inf; long before, every frequency is 1/J anyway.
constexpr double kLargestPseudoCount = 1e6;

// A pseudo-count as the engine reads -p: a plain decimal number from 0 to
// kLargestPseudoCount, digits with an optional point and exponent (0.01,
// 1e-3, .5), no sign, no blank. False for anything the engine refuses; the
// value is stored in *value when given.
bool ReadPseudoCount(std::string_view text, double *value = nullptr);

// ---- the fit -----------------------------------------------------------------

// Free parameters of the mixture: K - 1 mixing proportions and, per cluster,
// one frequency fewer than the locus has alleles at every locus (a locus
// without alleles adds nothing).
long long FreeParameterCount(int K, const std::vector<int32_t> &allelesPerLocus);

// -2 x log-likelihood + parameters x ln N.
double BayesianInformationCriterion(double logLikelihood, long long parameters, long long N);

// ---- the colours of the clusters --------------------------------------------

// The colour of cluster `index` (0-based), 0xRRGGBB, as the membership chart
// (AP.png) draws it and the bar plots take it: 32 clearly distinct colours,
// then generated ones.
uint32_t ClusterColor(int index);

// ---- command lines for a POSIX shell ----------------------------------------

// One argument quoted so that a POSIX shell reads it back unchanged: as it is
// when it holds only characters no shell treats specially, in single quotes
// otherwise, and as $'...' when it holds control characters other than tab,
// which single quotes would carry onto a second line.
std::string ShellQuoted(const std::string &argument);

// The arguments, each quoted, joined by blanks.
std::string ShellCommandLine(const std::vector<std::string> &arguments);

// The words of a command line that ShellCommandLine wrote (or one quoted
// with double quotes and backslashes): blanks outside quotes separate words.
// No value for an unterminated quote.
std::optional<std::vector<std::string>> ShellWords(std::string_view line);
