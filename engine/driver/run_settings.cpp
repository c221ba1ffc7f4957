#include "driver/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "base/errors.h"
#include "clustering/cross_validation.h"
#include "io/run_contract.h"

namespace {

const char *const kUsageLines[] = {
    "Typical Usage: kelmara -DD -FF -NN -AA -LL -KK -II",
    "Options can be specified in any order.",
    "",
    "Required Options:",
    "-DD: D = s, Simulate Data and Use Simulated Data",
    "     D = o, Simulate Data Only",
    "     D = l, Load Data from File and Use Loaded Data",
    "-FF: F = File Name of Input Data File",
    "     For file name contains spaces, input it as \"F\".",
    "-NN: N = Number of Individuals (Samples)",
    "-AA: A = Ploidy (1 = Haploid, 2 = Diploid, ...)",
    "-LL: L = Number of Loci",
    "-KK: K = Number of Clusters",
    "-II: I = Number of Iterations for EM Algorithm",
    "     Use an arbitrary number when simulating data only",
    "",
    "Optional Options:",
    "-rr: r = Number of Extra Rows in Data File, Default: 0",
    "-cc: c = Number of Extra Columns in Data File, Default: 0",
    "-ii: i = Folder Name of Input Data File, Default: Current Folder",
    "     For folder name contains spaces, input it as \"i\".",
    "-oo: o = Folder Name of Output Result Files, Default: Current Folder",
    "     For folder name contains spaces, input it as \"o\".",
    "-jj: j = Number of Distinct Alleles at Each Locus, Default: 10",
    "     For Simulation Only",
};

// What --help adds below the usage text: the options and input formats that
// came after it. The usage text itself stays as it always was, since scripts
// and the shell's users know it line by line.
const char *const kHelpLines[] = {
    "",
    "More Options:",
    "-ss: s = Seed of the Random Numbers, 0 to 4294967295, Default: Current Second",
    "-pp: p = Pseudo-count Added to Every Allele Count in the M-steps, Default: 0",
    "-tt: t = Number of Threads for EM Algorithm, 0 = All Cores, Default: 1",
    "--cv v: Cross-validation Error from v Folds (2 to 100) after the Fit, Default: None",
    "--starts n: Short Fits from n Starts, the Best One Continued, Default: None",
    "     Long Options Take Their Value as the Next Argument or after \"=\" (--cv=5)",
    "",
    "Input Data File (-Dl), by the End of its Name:",
    "     .vcf, .vcf.gz, .bcf: VCF or BCF; -N, -A and -L May Be Left Out",
    "     .bed: PLINK Binary Fileset (.bed, .bim, .fam); -N, -A and -L May Be Left Out",
    "     Any Other: Structure Layout (-r Extra Rows, then N x A Rows of -c Extra Columns and L Values)",
    "",
    "--help: Show This Text; --version: Show the Version",
    "Every Option, File and Message: man kelmara",
};

[[noreturn]] void UsageExit()
{
    PrintUsage();
    std::exit(1);
}

[[noreturn]] void UnknownOption(const char *arg)
{
    std::cerr << "Unknown Option - " << arg << std::endl;
    UsageExit();
}

// Required options in the order of their seen flags.
constexpr char kRequired[] = {'D', 'F', 'N', 'A', 'L', 'K', 'I'};

// Text-to-integer conversion in the manner of atoi (blanks, sign, digits up
// to the first non-digit, 0 without digits), except that a value beyond the
// 32-bit range saturates instead of wrapping.
int32_t ParseOptionInteger(const char *text)
{
    constexpr long long kMin = std::numeric_limits<int32_t>::min();
    constexpr long long kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::strtoll(text, nullptr, 10), kMin, kMax));
}

// The options added after the original set take their values strictly: a
// seed or thread count that was silently read as 0 or clamped would give a
// different run from the one asked for, and the run record would not say so.

// Decimal digits only (no sign, blank or trailing text), at most max.
bool ParseWholeNumber(const char *text, uint64_t max, uint64_t &value)
{
    const char *end = text + std::strlen(text);
    if (text == end || *text < '0' || *text > '9')
        return false;
    const auto [ptr, ec] = std::from_chars(text, end, value, 10);
    return ec == std::errc() && ptr == end && value <= max;
}

constexpr uint64_t kMostStarts = 10000;

[[noreturn]] void RefuseValue(const char *problem, const char *value)
{
    FailRun(std::string(problem) + ", got \"" + value + "\" - ParseCommandLine");
}

uint32_t ParseSeed(const char *value)
{
    uint64_t seed = 0;
    if (!ParseWholeNumber(value, std::numeric_limits<uint32_t>::max(), seed))
        RefuseValue("Seed (-s) must be a whole number from 0 to 4294967295", value);
    return static_cast<uint32_t>(seed);
}

int ParseThreads(const char *value)
{
    uint64_t threads = 0;
    if (!ParseWholeNumber(value, std::numeric_limits<int>::max(), threads))
        RefuseValue("Number of Threads (-t) must be a whole number from 0 to 2147483647", value);
    return static_cast<int>(threads);
}

int ParseStarts(const char *value)
{
    uint64_t starts = 0;
    if (!ParseWholeNumber(value, kMostStarts, starts) || starts < 1)
        RefuseValue("Number of Starts (--starts) must be a whole number from 1 to 10000", value);
    return static_cast<int>(starts);
}

double ParsePseudoCount(const char *value)
{
    double p = 0.0;
    if (!ReadPseudoCount(value, &p))
        RefuseValue("Pseudo-count (-p) must be a decimal number from 0 to 1000000", value);
    return p;
}

// The long options: a name after two dashes, and for those that take a value
// that value after "=" or as the next argument.
struct LongOption {
    const char *name;
    bool takesValue;
};
constexpr LongOption kLongOptions[] = {{"cv", true}, {"starts", true}};

const LongOption *FindLongOption(const char *arg)
{
    if (arg[0] != '-' || arg[1] != '-')
        return nullptr;
    const char *name = arg + 2;
    const size_t length = std::strcspn(name, "=");
    for (const LongOption &option : kLongOptions)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0)
            return &option;
    return nullptr;
}

// Whether the long option at argv[n] takes its value from the next argument.
bool ValueFollows(int argc, char **argv, int n)
{
    const LongOption *option = FindLongOption(argv[n]);
    return option && option->takesValue && !std::strchr(argv[n], '=') && n + 1 < argc;
}

int ParseFolds(const char *value)
{
    uint64_t folds = 0;
    if (!ParseWholeNumber(value, kMostFolds, folds) || folds < static_cast<uint64_t>(kFewestFolds))
        RefuseValue("Cross-validation Folds (--cv) must be a whole number from 2 to 100", value);
    return static_cast<int>(folds);
}

// Applies the long option at argv[n] to s; returns the index of the last
// argument it used (its value's, when that is the next one).
int ParseLongOption(int argc, char **argv, int n, RunSettings &s)
{
    const char *arg = argv[n];
    const LongOption *option = FindLongOption(arg);
    if (!option)
        UnknownOption(arg);
    const char *equals = std::strchr(arg, '=');
    const char *value = "";
    int last = n;
    if (equals) {
        value = equals + 1;
    } else if (option->takesValue && n + 1 < argc) {
        value = argv[n + 1];
        last = n + 1;
    }
    if (std::strcmp(option->name, "starts") == 0)
        s.Starts = ParseStarts(value);
    else
        s.CrossValidationFolds = ParseFolds(value);
    return last;
}

// Whether the arguments ask to load a VCF/BCF or PLINK file: the last -D is
// l and the last -F names such a file. Only then may the command line be
// shorter than the seven options the Structure layout needs.
bool LoadsOtherFormat(int argc, char **argv)
{
    char mode = 0;
    const char *name = nullptr;
    for (int n = 1; n < argc; ++n) {
        const char *arg = argv[n];
        if (ValueFollows(argc, argv, n)) {
            ++n;
            continue;
        }
        if (arg[0] == '\0' || arg[1] == '\0')
            continue;
        if (arg[1] == 'D')
            mode = arg[2];
        else if (arg[1] == 'F')
            name = arg + 2;
    }
    return mode == 'l' && name && GenotypeFormatOfName(name) != GenotypeFormat::Structure;
}

std::string JoinFolderAndName(const std::string &folder, const std::string &name)
{
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

void PrintUsage()
{
    for (const char *line : kUsageLines)
        std::cout << line << std::endl;
}

const char *EngineVersion()
{
    return KELMARA_VERSION;
}

void PrintHelp()
{
    PrintUsage();
    for (const char *line : kHelpLines)
        std::cout << line << std::endl;
}

RunSettings ParseCommandLine(int argc, char **argv)
{
    // Asked for on their own only: anywhere else the words are arguments like
    // any other, with the answers the command line rules give them.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp();
        std::exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kelmara " << EngineVersion() << std::endl;
        std::exit(0);
    }

    RunSettings s;
    bool seen[sizeof kRequired] = {};
    if (argc < 8 && !LoadsOtherFormat(argc, argv))
        UsageExit();

    for (int n = 1; n < argc; ++n) {
        const char *arg = argv[n];
        if (arg[0] == '-' && arg[1] == '-') {
            n = ParseLongOption(argc, argv, n, s);
            continue;
        }
        if (arg[0] == '\0' || arg[1] == '\0')
            UnknownOption(arg);
        const char letter = arg[1];
        const char *value = arg + 2;
        switch (letter) {
        case 'D':
            if (value[0] != 's' && value[0] != 'o' && value[0] != 'l')
                UnknownOption(arg);
            s.Mode = static_cast<RunMode>(value[0]);
            break;
        case 'F': s.DataFileName = value; break;
        case 'N': s.N = ParseOptionInteger(value); break;
        case 'A': s.A = ParseOptionInteger(value); break;
        case 'L': s.L = ParseOptionInteger(value); break;
        case 'K': s.K = ParseOptionInteger(value); break;
        case 'I': s.I = ParseOptionInteger(value); break;
        case 'r': s.ExtraRows = ParseOptionInteger(value); break;
        case 'c': s.ExtraColumns = ParseOptionInteger(value); break;
        case 'i': s.InputFolder = value; break;
        case 'o': s.OutputFolder = value; break;
        case 'j': s.SimAlleles = ParseOptionInteger(value); break;
        case 'a':
            if (value[0] != 'c' && value[0] != 'a' && value[0] != 's')
                RefuseValue("Update Variant (-a) must be c (plain), a (annealed) or s (stochastic)", value);
            s.UpdateVariant = static_cast<EmVariant>(value[0]);
            break;
        case 'm':
            if (value[0] != 'r' && value[0] != 'c' && value[0] != 'd')
                RefuseValue("Start Method (-m) must be c (hierarchical), r (random) or d (Dirichlet)", value);
            s.StartMethod = static_cast<EmStart>(value[0]);
            break;
        case 's':
            s.Seed = ParseSeed(value);
            s.SeedGiven = true;
            break;
        case 'p': s.PseudoCount = ParsePseudoCount(value); break;
        case 't': s.Threads = ParseThreads(value); break;
        default:
            UnknownOption(arg);
        }
        for (size_t k = 0; k < sizeof kRequired; ++k)
            if (kRequired[k] == letter)
                seen[k] = true;
        if (!s.Given(letter))
            s.OptionsGiven.Letters += letter;
    }

    if (s.Mode == RunMode::Load)
        s.InputFormat = GenotypeFormatOfName(s.DataFileName);
    for (size_t k = 0; k < sizeof kRequired; ++k) {
        // The file itself gives its sizes.
        const bool fromFile = kRequired[k] == 'N' || kRequired[k] == 'A' || kRequired[k] == 'L';
        if (!seen[k] && !(fromFile && s.LoadsOtherFormat()))
            UsageExit();
    }

    s.InputDataPath = JoinFolderAndName(s.InputFolder, s.DataFileName);
    s.OutputPrefix = JoinFolderAndName(s.OutputFolder, s.DataFileName);
    return s;
}

void CheckRunSettings(const RunSettings &s)
{
    struct Rule {
        bool refused;
        const char *problem;
        int32_t value;
    };
    const bool simulates = s.Simulates();
    const bool analyses = s.Analyses();
    const Rule rules[] = {
        {s.N < 1, "Number of Individuals (-N) must be at least 1, got ", s.N},
        {s.A < 1, "Ploidy (-A) must be at least 1, got ", s.A},
        {s.L < 1, "Number of Loci (-L) must be at least 1, got ", s.L},
        {s.K < 1, "Number of Clusters (-K) must be at least 1, got ", s.K},
        {analyses && s.I < 1, "Number of Iterations (-I) must be at least 1, got ", s.I},
        {s.ExtraRows < 0, "Number of Extra Rows (-r) must not be negative, got ", s.ExtraRows},
        {s.ExtraColumns < 0, "Number of Extra Columns (-c) must not be negative, got ", s.ExtraColumns},
        {simulates && s.SimAlleles < 1, "Number of Distinct Alleles (-j) must be at least 1, got ", s.SimAlleles},
    };
    for (const Rule &rule : rules)
        if (rule.refused)
            FailRun(rule.problem + std::to_string(rule.value) + " - CheckRunSettings");
    if (s.LoadsOtherFormat()) {
        const std::string file = s.DataFileName + " (" + GenotypeFormatTitle(s.InputFormat) + ")";
        if (s.Given('r'))
            FailRun("Number of Extra Rows (-r) does not apply to " + file + " - CheckRunSettings");
        if (s.Given('c'))
            FailRun("Number of Extra Columns (-c) does not apply to " + file + " - CheckRunSettings");
    }
}
