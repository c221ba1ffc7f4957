/*
 * Turns the settings and the facts gathered during a run into "key = value" text, then writes that
 * text out. RunRecordLines does the first half and touches no file, so the facts must be complete
 * when it is called; WriteRunRecord does the second and knows nothing of the keys. Between them
 * sit small formatters that decide how free text, doubles, durations and times look. Sections that
 * don't apply to a run are left out altogether, so a reader must look keys up by name, not by
 * position.
 */
#include "driver/run_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/errors.h"
#include "io/run_contract.h"

#ifndef KELMARA_VERSION
#error "KELMARA_VERSION must name the engine's version"
#endif

namespace {

// Bytes from 0x80 up do not count as control characters, so UTF-8 file names stay readable in the
// record.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// The backslash has to be escaped too, or the text could not be recovered: a real line break
// becomes \n, while a backslash followed by the letter n becomes \\n.
std::string Escaped(const std::string &text)
{
    std::string escaped;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\r')
            escaped += "\\r";
        else if (IsControl(c)) {
            // Holds four characters and the terminator: byte 0x01 becomes \x01, padded to two
            // digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
            escaped += hex;
        } else
            escaped += ch;
    }
    return escaped;
}

// The shortest decimal that reads back as the same double: 0.001, not
// 0.0010000000000000000208.
std::string ShortestDecimal(double value)
{
    char text[64];
    // to_chars writes no terminating zero, so the string is built from the range up to the
    // returned end.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Takes milliseconds but gives seconds with three decimals: 1234 becomes 1.234.
std::string Milliseconds(long long ms)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

std::string FullPrecision(double value)
{
    // Handled before snprintf, which may print a NaN with its sign bit set as -nan.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string UtcTimestamp(std::time_t when)
{
    std::tm utc{};
    char text[64];
    // Either call can fail for a time whose year is out of range; text is then not usable and must
    // not be returned.
    if (!gmtime_r(&when, &utc) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "unknown";
    return text;
}

std::vector<std::string> RunRecordLines(const RunSettings &s, const RunFacts &facts)
{
    std::vector<std::string> lines;
    // Adds the value unchanged, so free text has to go through Escaped first or a line break in it
    // would split the entry.
    const auto add = [&lines](const char *key, const std::string &value) {
        lines.push_back(std::string(key) + " = " + value);
    };
    // Writes the enumerator's own value as a character, so changing that value changes the record.
    const auto letter = [](auto option) { return std::string(1, static_cast<char>(option)); };

    add("version", EngineVersion());
    add("command", ShellCommandLine(facts.Arguments));
    add("seed", std::to_string(facts.Seed));
    add("seed_source", facts.SeedFromOption ? "option" : "clock");
    add("mode", letter(s.Mode));
    add("data_file", Escaped(s.DataFileName));
    add("N", std::to_string(s.N));
    add("A", std::to_string(s.A));
    add("L", std::to_string(s.L));
    add("K", std::to_string(s.K));
    add("I", std::to_string(s.I));
    add("r", std::to_string(s.ExtraRows));
    add("c", std::to_string(s.ExtraColumns));
    if (s.Simulates())
        add("j", std::to_string(s.SimAlleles));
    add("input_folder", Escaped(s.InputFolder));
    add("output_folder", Escaped(s.OutputFolder));
    add("start_method", letter(s.StartMethod));
    add("update_variant", letter(s.UpdateVariant));
    add("pseudo_count", ShortestDecimal(s.PseudoCount));
    add("threads", std::to_string(s.Threads));
    // A single start is recorded here, yet RunFromSettings searches only above one, so the start_
    // lines below can still be absent.
    if (s.Starts > 0)
        add("starts", std::to_string(s.Starts));
    add("input", Escaped(facts.Input));
    add("input_bytes", std::to_string(facts.InputDigest.Bytes));
    add("input_sha256", facts.InputDigest.Sha256);
    add("started_utc", UtcTimestamp(facts.Started));
    // For an analysis RunFromSettings starts this clock after loading and recoding the data and
    // stops it before cross-validation, which has its own cv_elapsed_s.
    add("elapsed_s", Milliseconds(facts.ElapsedMilliseconds));
    if (s.Analyses()) {
        add("final_log_likelihood", FullPrecision(facts.FinalLogLikelihood));
        add("average_log_likelihood", FullPrecision(facts.AverageLogLikelihood));
        add("parameters", std::to_string(facts.Parameters));
        add("bic", FullPrecision(BayesianInformationCriterion(facts.FinalLogLikelihood, facts.Parameters, s.N)));
    }
    if (!facts.Search.starts.empty()) {
        add("start_iterations", std::to_string(facts.SearchSettingsUsed.iterations));
        add("start_pseudo_count", ShortestDecimal(facts.SearchSettingsUsed.pseudoCount));
        for (size_t n = 0; n < facts.Search.starts.size(); ++n) {
            const SearchedStart &start = facts.Search.starts[n];
            // Keys count from 1 while the vector counts from 0, so starts[0] is start_1;
            // start_winner gets the same shift.
            const std::string key = "start_" + std::to_string(n + 1);
            add(key.c_str(), std::string("kind ") + StartKindName(start.kind) + " seed " +
                                 (start.seeded ? std::to_string(start.seed) : "-") + " log_likelihood " +
                                 FullPrecision(start.logLikelihood) + " moves " + std::to_string(start.moves) +
                                 " partition_log_likelihood " + FullPrecision(start.partitionLogLikelihood));
        }
        add("start_winner", std::to_string(facts.Search.winner + 1));
        if (s.Analyses())
            add("partition_log_likelihood", FullPrecision(facts.PartitionLogLikelihood));
    }
    // The held-out error comes after everything of the fit.
    if (s.Analyses() && facts.CrossValidated) {
        add("cv_folds", std::to_string(facts.Cv.folds));
        add("cv_masked", std::to_string(facts.Cv.masked));
        add("cv_error", FullPrecision(facts.Cv.error));
        add("cv_iterations", std::to_string(facts.Cv.iterations));
        add("cv_elapsed_s", Milliseconds(facts.CvMilliseconds));
    }
    // Last, so that a reader deciding whether a run finished finds it at the end.
    if (!facts.MissingCharts.empty()) {
        std::string charts;
        for (const std::string &chart : facts.MissingCharts)
            charts += (charts.empty() ? "" : " ") + chart;
        add("missing_charts", charts);
    }
    return lines;
}

void WriteRunRecord(const std::string &path, const std::vector<std::string> &lines)
{
    WriteRunRecord(CreateOutputFile(path, "WriteRunRecord"), lines);
}

// Takes over the target and returns only after Close, so the caller can put the finished file in
// place next.
void WriteRunRecord(OutputTarget target, const std::vector<std::string> &lines)
{
    FileWriter out(std::move(target), "WriteRunRecord");
    for (const std::string &line : lines) {
        out.Text(line);
        out.Char('\n');
    }
    out.Close();
}
