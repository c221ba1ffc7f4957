/*
 * Builds the names, arguments, seeds and quoted command lines that a run and its callers must
 * agree on, and removes files a run left behind. Temporary names are written and recognised
 * through the same stem and mark, so both sides have to change together; removal walks the folder
 * and tries each name against the result suffixes. The shell part is a pair too: quoting picks one
 * of three forms per argument, and the word splitter undoes them. The functions share only
 * constant tables and strings.
 */
#include "io/run_contract.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "io/genotype_formats.h"

namespace {

// The two marks differ before their end, so the lock of a data file never matches as one of its
// temporaries.
const char *const kTemporaryMark = ".kelmara-tmp.";
const char *const kLockMark = ".kelmara-lock";

// A shorter name comes back whole. The cut counts bytes: with the two dots, the 13-byte mark, a
// 10-digit process id and 16 random digits, a temporary reaches 241 bytes at most.
std::string Stem(const std::string &finalName)
{
    return finalName.substr(0, kTemporaryStemMax);
}

// Greedy picks in CIELAB (CIEDE2000), kept away from white, the grid grey
// and the pale chart background; the first ones are the most distinct.
constexpr uint32_t kPalette[32] = {
    0xE6194B, 0x4363D8, 0x3CB44B, 0xFFE119, 0x911EB4, 0xF58231, 0x42D4F4, 0xF032E6,
    0x9A6324, 0xBFEF45, 0x000075, 0x469990, 0x800000, 0x808000, 0x113322, 0x887788,
    0xFF99AA, 0x443344, 0xBBAAFF, 0x44EECC, 0x443300, 0x006677, 0x006600, 0x0099EE,
    0x666655, 0x991155, 0xFFCCAA, 0xCC9911, 0xAAAA77, 0xCC3300, 0xBB7766, 0x224466,
};

// Characters that no POSIX shell treats specially anywhere in a word. "=" is
// left out so that a quoted program name is never read as an assignment.
bool IsShellSafe(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '/' || c == ',' || c == ':' || c == '+' || c == '@' || c == '%';
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Escape 0x1b becomes \033. The widest result, \377, takes five bytes with its terminator.
std::string OctalEscape(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(c));
    return text;
}

// $'...' with three-digit octal escapes: no digit that follows can be taken
// into the escape, which with \x is left unspecified.
std::string DollarQuoted(const std::string &argument)
{
    std::string quoted = "$'";
    for (const char ch : argument) {
        const auto c = static_cast<unsigned char>(ch);
        // Backslash and single quote are the printable characters with a meaning inside $'...', so
        // they need escaping; bytes from 0x80 up pass unchanged.
        if (c == '\\' || c == '\'')
            quoted += std::string("\\") + ch;
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\t')
            quoted += "\\t";
        else if (c == '\r')
            quoted += "\\r";
        else if (IsControl(c))
            quoted += OctalEscape(c);
        else
            quoted += ch;
    }
    return quoted + "'";
}

// The text of a $'...' word from just after its opening quote; `at` is left
// on the closing quote. False when there is none.
bool ReadDollarQuoted(std::string_view line, size_t &at, std::string &word)
{
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '\'')
            return true;
        // A backslash at the very end has nothing to escape and is kept; the loop then runs out
        // and the word counts as unterminated.
        if (c != '\\' || at + 1 >= line.size()) {
            word += c;
            continue;
        }
        const char e = line[++at];
        if (e >= '0' && e <= '7') {
            unsigned value = 0;
            size_t digits = 0;
            // Takes at most three octal digits, so \0335 gives the escape byte followed by a plain
            // 5.
            for (; digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7'; ++digits, ++at)
                value = value * 8 + static_cast<unsigned>(line[at] - '0');
            // The digit loop stops one past the last digit; stepping back lets the outer loop's
            // increment land on the next unread character.
            --at;
            word += static_cast<char>(value & 0xFF);
            continue;
        }
        switch (e) {
        case 'n': word += '\n'; break;
        case 't': word += '\t'; break;
        case 'r': word += '\r'; break;
        case 'a': word += '\a'; break;
        case 'b': word += '\b'; break;
        case 'f': word += '\f'; break;
        case 'v': word += '\v'; break;
        case 'e': word += '\x1b'; break;
        default: word += e; break;  // \\ \' \" \?
        }
    }
    return false;
}

}  // namespace

// Folder "out", data file "data.txt" and suffix "TR.txt" give out/data.txtTR.txt. Unlike a
// temporary's name, nothing is cut here.
std::string ResultPath(const std::string &folder, const std::string &dataFile, const char *suffix)
{
    return folder + "/" + dataFile + suffix;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal added
// to a temporary string.
std::string RunLockName(const std::string &dataFile)
{
    std::string name(1, '.');
    name += Stem(dataFile);
    name += kLockMark;
    return name;
}

// randomHex is not checked here: unless it is 16 lowercase hexadecimal digits, IsTemporaryOf will
// not recognise the name and the removal passes over the file.
std::string RunTemporaryName(const std::string &finalName, long pid, const std::string &randomHex)
{
    std::string name(1, '.');
    name += Stem(finalName);
    name += kTemporaryMark;
    name += std::to_string(pid);
    name += '.';
    name += randomHex;
    return name;
}

// Parses the name left to right: head, process id, dot, random digits up to the end. *pid is
// written only on success.
bool IsTemporaryOf(const std::string &name, const std::string &finalName, long *pid)
{
    std::string head(1, '.');
    head += Stem(finalName);
    head += kTemporaryMark;
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0)
        return false;
    size_t at = head.size();
    long value = 0;
    const size_t digitsFrom = at;
    // The limit of ten digits bounds the value; an eleventh digit is left in place and fails the
    // test for the dot below.
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digitsFrom < 10)
        value = value * 10 + (name[at++] - '0');
    if (at == digitsFrom || at >= name.size() || name[at] != '.')
        return false;
    const std::string random = name.substr(at + 1);
    if (random.size() != 16 || random.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    *pid = value;
    return true;
}

// Does nothing when the folder cannot be opened, and ignores a failed unlink. `ended` is asked
// only about names that already match, so other files in the folder are never touched.
void RemoveRunTemporaries(const std::string &folder, const std::string &dataFile, bool (*ended)(long pid))
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The mark must follow the suffix directly, so each suffix needs its own test:
        // .data.txtTR.txt.kelmara-tmp. does not begin with .data.txt.kelmara-tmp. and is found
        // only through TR.txt.
        for (const ResultFile &result : kResultFiles) {
            long pid = 0;
            if (IsTemporaryOf(name, dataFile + result.Suffix, &pid) && ended(pid)) {
                // Resolved against the open directory, so the file removed is in the folder being
                // listed even if its path changes meanwhile.
                unlinkat(dirfd(dir), name.c_str(), 0);
                break;
            }
        }
    }
    closedir(dir);
}

void RemoveRunLeftovers(const std::string &folder, const std::string &dataFile)
{
    unlink((folder + "/" + RunLockName(dataFile)).c_str());
    // Every process counts as ended here, so a live run would lose the files it is writing.
    RemoveRunTemporaries(folder, dataFile, [](long) { return true; });
}

std::vector<std::string> EngineArguments(const EngineRun &run)
{
    std::vector<std::string> arguments = {
        "-Dl", "-F" + run.DataFile, "-N" + run.N, "-A" + run.A, "-L" + run.L, "-K" + run.K, "-I" + run.I,
    };
    // The value is computed before the call even when the option is not passed, hence the checks
    // on the optionals in the arguments below.
    const auto add = [&arguments](bool passed, const char *option, const std::string &value) {
        if (passed)
            arguments.push_back(option + value);
    };
    const bool structureLayout = GenotypeFormatOfName(run.DataFile) == GenotypeFormat::Structure;
    double pseudoCount = 0.0;
    add(structureLayout, "-r", run.ExtraRows);
    add(structureLayout, "-c", run.ExtraColumns);
    add(true, "-i", run.InputFolder);
    add(true, "-o", run.OutputFolder);
    add(run.Seed.has_value(), "-s", run.Seed ? std::to_string(*run.Seed) : "");
    // The parsed number only decides whether the option is passed; the engine gets the text as
    // written.
    add(ReadPseudoCount(run.PseudoCount, &pseudoCount) && pseudoCount != 0.0, "-p", run.PseudoCount);
    // Zero is passed on; only 1, a negative number or no value leaves the option out.
    add(run.Threads && *run.Threads >= 0 && *run.Threads != 1, "-t", run.Threads ? std::to_string(*run.Threads) : "");
    // Long options take their value as the next argument.
    if (run.Starts && *run.Starts > 1)
        arguments.insert(arguments.end(), {"--starts", std::to_string(*run.Starts)});
    if (run.CrossValidationFolds && *run.CrossValidationFolds >= 2)
        arguments.insert(arguments.end(), {"--cv", std::to_string(*run.CrossValidationFolds)});
    return arguments;
}

uint32_t RunSeed(uint32_t firstSeed, int64_t index)
{
    const uint64_t span = kLargestSeed;  // seeds 1 .. span
    // Shifted to count from 0 so that the modulus can wrap: first seed 2147483647 at index 1 gives
    // 2147483647 % 2147483647 + 1 = 1. The 64-bit sum does not overflow where a 32-bit one could.
    const uint64_t first = (firstSeed == 0 ? 1 : firstSeed) - 1;
    return static_cast<uint32_t>((first + static_cast<uint64_t>(index)) % span + 1);
}

uint32_t DrawSeed()
{
    std::random_device device;
    // Both bounds are included; starting at 1 leaves out 0, which RunSeed would treat as 1.
    std::uniform_int_distribution<uint32_t> draw(1, kLargestSeed);
    return draw(device);
}

bool ReadPseudoCount(std::string_view text, double *value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    // from_chars takes no leading '+' but does take '-', "inf" and "nan".
    if (begin == end || (*begin != '.' && (*begin < '0' || *begin > '9')))
        return false;
    double p = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, p);
    // The whole text must be used up, so "0.5 " and "0x1" fail, and "1e999" fails as out of range.
    // *value is left untouched on failure.
    if (ec != std::errc() || ptr != end || !std::isfinite(p) || p > kLargestPseudoCount)
        return false;
    if (value)
        *value = p;
    return true;
}

// With K = 3 and allele counts 2, 4 and 0, a cluster has 1 + 3 = 4 free frequencies and the result
// is 2 + 3 x 4 = 14.
long long FreeParameterCount(int K, const std::vector<int32_t> &allelesPerLocus)
{
    long long perCluster = 0;
    for (const int32_t alleles : allelesPerLocus)
        if (alleles > 1)
            perCluster += alleles - 1;
    return static_cast<long long>(K) - 1 + static_cast<long long>(K) * perCluster;
}

// Lower is better when fits to the same data are compared. N must be positive for the logarithm to
// be finite.
double BayesianInformationCriterion(double logLikelihood, long long parameters, long long N)
{
    return -2.0 * logLikelihood + static_cast<double>(parameters) * std::log(static_cast<double>(N));
}

// A negative index takes the first colour. The limit of 32 must stay equal to the length of
// kPalette.
uint32_t ClusterColor(int index)
{
    if (index < 0)
        index = 0;
    if (index < 32)
        return kPalette[index];
    // Beyond the table: golden-angle hues at alternating strengths.
    const double h = std::fmod(index * 137.508, 360.0) / 60.0;
    const double s = (index % 2) ? 0.85 : 0.55, v = (index % 3) ? 0.85 : 0.6;
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    // HSV to RGB by 60-degree sectors. Index 32 has hue 4400.256 mod 360 = 80.256, so h = 1.3376
    // and case 1 applies; c = 0.4675, x = 0.3097 and m = 0.3825 give 0xB1D962.
    switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    auto byte = [m](double u) { return static_cast<uint32_t>(std::lround((u + m) * 255)); };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

std::string ShellQuoted(const std::string &argument)
{
    // An empty argument must be quoted as '', or it would vanish from the command line.
    bool safe = !argument.empty();
    bool control = false;
    for (const char ch : argument) {
        safe = safe && IsShellSafe(static_cast<unsigned char>(ch));
        control = control || (IsControl(static_cast<unsigned char>(ch)) && ch != '\t');
    }
    if (safe)
        return argument;
    if (control)
        return DollarQuoted(argument);
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (const char ch : argument)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::string ShellCommandLine(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &argument : arguments) {
        // Even an empty argument adds two quotes, so the line is empty only before the first one.
        if (!line.empty())
            line += ' ';
        line += ShellQuoted(argument);
    }
    return line;
}

// Quoted and bare pieces that touch join into one word, so 'it'\''s' reads back as it's. inWord
// records that a word has begun even if it holds no characters, which keeps '' as an empty
// argument. An empty line gives an empty list, not a missing value.
std::optional<std::vector<std::string>> ShellWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
            i += 2;
            // Leaves i on the closing quote, which the loop's increment then steps over; the other
            // quoted forms do the same.
            if (!ReadDollarQuoted(line, i, word))
                return std::nullopt;
            inWord = true;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            word.append(line.substr(i + 1, close - i - 1));
            i = close;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Within double quotes a backslash escapes only these four characters; before
                // another one it stays in the word.
                if (line[j] == '\\' && j + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[j + 1]) != std::string_view::npos)
                    ++j;
                word += line[j];
            }
            if (j >= line.size())
                return std::nullopt;
            i = j;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}
