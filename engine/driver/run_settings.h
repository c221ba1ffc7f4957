#pragma once
// Settings of one engine run, parsed from the command line, with the two
// derived paths every other routine uses.

#include <cstdint>
#include <string>

#include "clustering/em.h"
#include "io/genotype_formats.h"

// The letters of the options a command line gave, once each, in order. How
// the settings came about is not itself a setting, so it takes no part in
// comparing them.
struct GivenOptions {
    std::string Letters;
    bool operator==(const GivenOptions &) const { return true; }
};

// What a run does (the -D letters).
enum class RunMode : char { Unset = 0, SimulateAndAnalyse = 's', SimulateOnly = 'o', Load = 'l' };

struct RunSettings {
    RunMode Mode = RunMode::Unset; // -D
    std::string DataFileName;      // -F
    int32_t N = 150;               // -N individuals
    int32_t A = 2;                 // -A ploidy
    int32_t L = 10;                // -L loci
    int32_t K = 3;                 // -K clusters
    int32_t I = 1000;              // -I EM iterations
    int32_t ExtraRows = 0;         // -r
    int32_t ExtraColumns = 0;      // -c
    std::string InputFolder;       // -i
    std::string OutputFolder;      // -o
    int32_t SimAlleles = 10;       // -j distinct alleles per locus when simulating
    EmVariant UpdateVariant = EmVariant::Plain;  // -a
    EmStart StartMethod = EmStart::Hierarchical; // -m
    uint32_t Seed = 0;             // -s seed of the random source
    bool SeedGiven = false;        // without -s the calendar second seeds the run
    double PseudoCount = 0.0;      // -p added to every allele count in the M-steps
    int Threads = 1;               // -t worker threads; 0 = every core the process may use
    int CrossValidationFolds = 0;  // --cv folds of the held-out error after the fit; 0 = none
    int Starts = 0;                // --starts: short fits from this many starts, the best continued; 0 = none

    // Mode l: the data file's format by its name. For VCF/BCF and PLINK
    // files -N, -A and -L may be left out (the file has them) and -r, -c do
    // not apply.
    GenotypeFormat InputFormat = GenotypeFormat::Structure;
    GivenOptions OptionsGiven;

    std::string InputDataPath;     // input folder + "/" + data file name
    std::string OutputPrefix;      // output folder + "/" + data file name

    bool Simulates() const { return Mode == RunMode::SimulateAndAnalyse || Mode == RunMode::SimulateOnly; }
    bool Analyses() const { return Mode == RunMode::SimulateAndAnalyse || Mode == RunMode::Load; }
    bool Given(char letter) const { return OptionsGiven.Letters.find(letter) != std::string::npos; }
    bool LoadsOtherFormat() const { return Mode == RunMode::Load && InputFormat != GenotypeFormat::Structure; }

    bool operator==(const RunSettings &) const = default;
};

void PrintUsage();
// The usage text, then the later options and the input formats.
void PrintHelp();

// The engine's version, as the build names it (--version, the run record).
const char *EngineVersion();

// Parses argv into settings; on bad input prints what the command line rules
// say and ends the process with exit code 1. A command line of --help or
// --version alone prints the help or the version and ends with exit code 0.
// A load (-Dl) of a VCF/BCF or PLINK file needs only -D, -F, -K and -I, so
// the rule that fewer than seven options print the usage applies to the
// Structure layout alone. Numbers convert like atoi, but values beyond the
// 32-bit range saturate. The later options -s, -p and -t are strict: a value
// that is not exactly a number of their range ends the process with one line
// naming the option and the value. So are the long options (--cv v, also
// as --cv=v), which came later still and do not count among the seven
// options a command line needs.
RunSettings ParseCommandLine(int argc, char **argv);

// Refuses settings that cannot make a run with one line on standard error and
// exit code 1, before anything is created: N, A, L or K below 1; I below 1 in
// modes s and l; r or c below 0, or given at all for a VCF/BCF or PLINK
// file; j below 1 in modes s and o.
void CheckRunSettings(const RunSettings &settings);
