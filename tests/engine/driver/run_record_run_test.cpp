// The run record as whole engine runs write it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_record.h"
#include "io/run_contract.h"
#include "test_support.h"

namespace {

// Runs the whole engine in a fresh temporary folder under a frozen clock and checks the key =
// value record it leaves beside its results. ReadRecord turns that file into an ordered list of
// pairs, Keys compares the order with ExpectedKeys, and Value picks out single figures. The
// expected figures come from outside the record: the command line, the file system, sha256sum,
// hand counts on a small data set, or a second run. Results keep their names from run to run, so a
// test that compares two runs must read the first one's files before it starts the second.
const char *kClock = "2024-03-01 11:00:00";
// A second start time, for repeated runs: whatever still agrees between a run at kClock and one at
// this time cannot depend on the clock.
const char *kOtherClock = "2025-07-15 08:30:17";

using Record = std::vector<std::pair<std::string, std::string>>;

// Every line is key " = " value; the value is everything after the first " = ".
Record ReadRecord(const std::string &path)
{
    // A vector of pairs keeps the file's order and any repeated key, which a map would hide from
    // the key list comparisons.
    Record record;
    std::istringstream lines(ReadWholeFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        // The search stops at the first separator, so a command or file name that itself contains
        // " = " stays whole in the value. A line without one is reported as a failure and skipped,
        // and reading goes on.
        const size_t sep = line.find(" = ");
        EXPECT_NE(sep, std::string::npos) << line;
        if (sep != std::string::npos)
            record.emplace_back(line.substr(0, sep), line.substr(sep + 3));
    }
    return record;
}

// Gives the keys in file order, so that comparing with ExpectedKeys catches a missing, additional,
// repeated or misplaced key at once.
std::vector<std::string> Keys(const Record &record)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : record)
        keys.push_back(key);
    return keys;
}

// Returns the value of the first entry with this key. A missing key fails the test but still
// returns an empty string, so string comparisons carry on, while std::stod on that result would
// throw.
std::string Value(const Record &record, const std::string &key)
{
    for (const auto &[k, v] : record)
        if (k == key)
            return v;
    ADD_FAILURE() << "no key " << key;
    return "";
}

// Takes the reference digest from the sha256sum tool, so the engine's own hashing is checked
// against an independent one. The tool prints 64 hex digits followed by the file name, and the cut
// keeps the digits.
std::string Sha256Sum(const std::string &path)
{
    const ProcessResult r = RunProcess({"sha256sum", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, 64);
}

// These lists are joined by ExpectedKeys and compared as sequences, so the order here is the order
// the record must have. A key added to the record has to be added at the same place.
const std::vector<std::string> kSettingsKeys = {"mode", "data_file", "N", "A", "L", "K", "I", "r", "c"};
const std::vector<std::string> kLaterKeys = {"input_folder", "output_folder", "start_method", "update_variant",
                                             "pseudo_count", "threads", "input", "input_bytes", "input_sha256",
                                             "started_utc", "elapsed_s"};
const std::vector<std::string> kFitKeys = {"final_log_likelihood", "average_log_likelihood", "parameters", "bic"};

// Builds the key list for a mode: l is (false, true), o is (true, false) and s is (true, true). A
// simulating run has j right after c, and an analysing run has the four fit keys at the end.
std::vector<std::string> ExpectedKeys(bool simulates, bool analyses)
{
    std::vector<std::string> keys = {"version", "command", "seed", "seed_source"};
    keys.insert(keys.end(), kSettingsKeys.begin(), kSettingsKeys.end());
    if (simulates)
        keys.push_back("j");
    keys.insert(keys.end(), kLaterKeys.begin(), kLaterKeys.end());
    if (analyses)
        keys.insert(keys.end(), kFitKeys.begin(), kFitKeys.end());
    return keys;
}

// Six diploid individuals at three loci: alleles 1, 2, 3 at the first, 5
// and 7 at the second, none at the third (all missing). With K = 2 the model
// has 1 + 2 x (2 + 1 + 0) = 7 free parameters.
const char *kHandData =
    "1 5 -9\n1 5 -9\n"
    "1 5 -9\n2 5 -9\n"
    "1 5 -9\n1 5 -9\n"
    "2 7 -9\n3 7 -9\n"
    "3 7 -9\n2 7 -9\n"
    "3 7 -9\n3 7 -9\n";

// Gives each test its own copy of the hand-made data and an empty out folder, so expected values
// such as the 7 parameters can be worked out on paper.
class LoadRunRecord : public testing::Test {
protected:
    void SetUp() override
    {
        // A header row and one name column around the genotypes.
        std::istringstream rows(kHandData);
        // Two successive rows belong to one individual, so n / 2 names rows 0 and 1 ind0 and rows
        // 10 and 11 ind5. The header row and the name column are what -r1 and -c1 in Command tell
        // the engine to skip; the three must change together.
        std::string text = "header row\n", row;
        for (int n = 0; std::getline(rows, row); ++n)
            text += "ind" + std::to_string(n / 2) + " " + row + "\n";
        std::filesystem::create_directory(dir.File("out"));
        WriteWholeFile(dir.File("geno.txt"), text);
    }

    // Extra options go after the fixed ones, so a test that passes -I200 has it follow the -I10
    // already on the line.
    std::vector<std::string> Command(std::vector<std::string> extra) const
    {
        std::vector<std::string> argv = {KELMARA_ENGINE, "-Dl", "-Fgeno.txt", "-N6", "-A2", "-L3", "-K2", "-I10",
                                         "-r1", "-c1", "-i" + dir.Path(), "-o" + dir.File("out")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    TempDir dir;
};

TEST_F(LoadRunRecord, HoldsEveryKeyWithTheRunsValues)
{
    // Kept in a variable because the recorded command must equal the shell form of exactly these
    // arguments.
    const std::vector<std::string> argv = Command({});
    const ProcessResult r = RunProcess(argv, dir.Path(), kClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Record record = ReadRecord(dir.File("out/geno.txtRun.txt"));
    EXPECT_EQ(Keys(record), ExpectedKeys(false, true));

    EXPECT_EQ(Value(record, "version"), EngineVersion());
    EXPECT_EQ(Value(record, "command"), ShellCommandLine(argv));
    EXPECT_EQ(Value(record, "seed"), "1709290800");  // the frozen second
    EXPECT_EQ(Value(record, "seed_source"), "clock");
    // The last four, from start_method to threads, are not on the command line: the record must
    // also show the defaults that a run used.
    const Record settings = {{"mode", "l"}, {"data_file", "geno.txt"}, {"N", "6"}, {"A", "2"}, {"L", "3"}, {"K", "2"},
                             {"I", "10"}, {"r", "1"}, {"c", "1"}, {"input_folder", dir.Path()},
                             {"output_folder", dir.File("out")}, {"start_method", "c"}, {"update_variant", "c"},
                             {"pseudo_count", "0"}, {"threads", "1"}};
    for (const auto &[key, value] : settings)
        EXPECT_EQ(Value(record, key), value) << key;
    EXPECT_EQ(Value(record, "input"), dir.File("geno.txt"));
    EXPECT_EQ(Value(record, "input_bytes"), std::to_string(std::filesystem::file_size(dir.File("geno.txt"))));
    EXPECT_EQ(Value(record, "input_sha256"), Sha256Sum(dir.File("geno.txt")));
    EXPECT_EQ(Value(record, "started_utc"), "2024-03-01T11:00:00Z");
    // No progress line below 100 iterations; the timing line shows the same figure.
    EXPECT_EQ(r.out, "This run takes " + Value(record, "elapsed_s") + " seconds to complete on this computer.\n");

    // The fit: parameters by hand, BIC from the record's own figures, the
    // average in full, AL.txt holding it to six digits; with fewer than 20
    // iterations the average is the last iteration's value.
    EXPECT_EQ(Value(record, "parameters"), "7");
    // The average and BIC checks below build on this parsed number, so the record must hold enough
    // digits to give back the same double. Formatting it again and getting the same text shows
    // that nothing was lost.
    const double finalLogLik = std::stod(Value(record, "final_log_likelihood"));
    EXPECT_TRUE(std::isfinite(finalLogLik));
    EXPECT_LT(finalLogLik, 0.0);
    EXPECT_EQ(Value(record, "final_log_likelihood"), FullPrecision(finalLogLik));
    // The 7 is the parameter count and the 6 the number of individuals, not of the 12 data rows.
    // The penalty is 7 x ln 6, about 12.54.
    EXPECT_EQ(Value(record, "bic"), FullPrecision(-2.0 * finalLogLik + 7.0 * std::log(6.0)));
    const std::string al = ReadWholeFile(dir.File("out/geno.txtAL.txt"));
    EXPECT_EQ(Value(record, "average_log_likelihood"), Value(record, "final_log_likelihood"));
    // A stream's default precision is six significant digits, which reproduces the rounding in
    // AL.txt from the full figure.
    std::ostringstream lastIteration;
    lastIteration << finalLogLik << '\n';
    EXPECT_EQ(lastIteration.str(), al);
}

// --cv adds the held-out error after the fit and changes no other result;
// the same seed gives the same error.
TEST_F(LoadRunRecord, CrossValidationAddsItsKeysAndChangesNoResult)
{
    ASSERT_EQ(RunProcess(Command({"-s5", "-I200"}), dir.Path(), kClock).exitCode, 0);
    // The plain run's files are held in memory because the next run writes to the same names.
    std::map<std::string, std::string> plain;
    for (const char *suffix : {"TR.txt", "AL.txt", "AP.png", "LH.png"})
        plain[suffix] = ReadWholeFile(dir.File(std::string("out/geno.txt") + suffix));
    const Record without = ReadRecord(dir.File("out/geno.txtRun.txt"));

    const ProcessResult r = RunProcess(Command({"-s5", "-I200", "--cv", "3"}), dir.Path(), kClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto &[suffix, content] : plain)
        EXPECT_EQ(ReadWholeFile(dir.File("out/geno.txt" + suffix)), content) << suffix;
    const Record record = ReadRecord(dir.File("out/geno.txtRun.txt"));
    // The expected list starts from the plain run's own keys, so the cross-validation keys must
    // come after everything else and disturb none of the earlier ones.
    std::vector<std::string> keys = Keys(without);
    keys.insert(keys.end(), {"cv_folds", "cv_masked", "cv_error", "cv_iterations", "cv_elapsed_s"});
    EXPECT_EQ(Keys(record), keys);
    for (const char *key : {"final_log_likelihood", "average_log_likelihood", "bic"})
        EXPECT_EQ(Value(record, key), Value(without, key)) << key;
    EXPECT_EQ(Value(record, "cv_folds"), "3");
    // Six individuals at three loci make 18 genotypes; the third locus is missing for all six,
    // which leaves 12.
    EXPECT_EQ(Value(record, "cv_masked"), "12") << "the genotypes with an observed copy";
    const double error = std::stod(Value(record, "cv_error"));
    EXPECT_TRUE(std::isfinite(error) && error > 0.0) << error;
    EXPECT_NE(r.out.find("Cross-validation Fold 3 of 3 Completed\n"), std::string::npos) << r.out;

    // Repeats the run with the other spelling of the option and another clock, so the equal error
    // must come from the seed.
    ASSERT_EQ(RunProcess(Command({"-s5", "-I200", "--cv=3"}), dir.Path(), kOtherClock).exitCode, 0);
    EXPECT_EQ(Value(ReadRecord(dir.File("out/geno.txtRun.txt")), "cv_error"), Value(record, "cv_error"));
}

TEST_F(LoadRunRecord, SeedOptionIsRecordedAndRepeatsTheRun)
{
    // The two runs differ in nothing but the clock, so equal results show that -s42 replaces the
    // clock as the source of the seed.
    ASSERT_EQ(RunProcess(Command({"-s42"}), dir.Path(), kClock).exitCode, 0);
    const std::string firstResults = ReadWholeFile(dir.File("out/geno.txtTR.txt"));
    const Record first = ReadRecord(dir.File("out/geno.txtRun.txt"));
    ASSERT_EQ(RunProcess(Command({"-s42"}), dir.Path(), kOtherClock).exitCode, 0);
    const Record second = ReadRecord(dir.File("out/geno.txtRun.txt"));
    EXPECT_EQ(ReadWholeFile(dir.File("out/geno.txtTR.txt")), firstResults);
    for (const Record *record : {&first, &second}) {
        EXPECT_EQ(Value(*record, "seed"), "42");
        EXPECT_EQ(Value(*record, "seed_source"), "option");
    }
    // The start time still follows the clock when the seed does not.
    EXPECT_EQ(Value(first, "started_utc"), "2024-03-01T11:00:00Z");
    EXPECT_EQ(Value(second, "started_utc"), "2025-07-15T08:30:17Z");
    EXPECT_EQ(Value(first, "final_log_likelihood"), Value(second, "final_log_likelihood"));
}

TEST_F(LoadRunRecord, NewOptionsAreRecordedAsGiven)
{
    ASSERT_EQ(RunProcess(Command({"-p0.001", "-t0", "-md", "-as"}), dir.Path(), kClock).exitCode, 0);
    const Record record = ReadRecord(dir.File("out/geno.txtRun.txt"));
    EXPECT_EQ(Value(record, "pseudo_count"), "0.001");
    // The record holds the 0 as it was given, not a number of threads worked out from it.
    EXPECT_EQ(Value(record, "threads"), "0");
    EXPECT_EQ(Value(record, "start_method"), "d");
    EXPECT_EQ(Value(record, "update_variant"), "s");
}

// The record is written last: a run that fails before its end leaves none.
TEST_F(LoadRunRecord, FailedRunLeavesNoRecord)
{
    std::filesystem::create_directory(dir.File("out/geno.txtAL.txt"));  // AL.txt cannot be written
    const ProcessResult r = RunProcess(Command({}), dir.Path(), kClock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + dir.File("out/geno.txtAL.txt") + " - WriteAverageLogLikelihood\n");
    // The text results come before the average in a run, but the record comes after it, so the
    // failure must leave no record at its final name.
    EXPECT_FALSE(FileExists(dir.File("out/geno.txtRun.txt")));
}

// A folder at the record's name makes the last write fail, when the other results are already
// made. The run must still end with exit code 1, without its timing line and without showing those
// results.
TEST_F(LoadRunRecord, RecordThatCannotBeWrittenFailsTheRun)
{
    std::filesystem::create_directory(dir.File("out/geno.txtRun.txt"));
    const ProcessResult r = RunProcess(Command({}), dir.Path(), kClock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + dir.File("out/geno.txtRun.txt") + " - WriteRunRecord\n");
    EXPECT_EQ(r.out.find("This run takes"), std::string::npos) << r.out;
    // Nothing of a failed run is put in place, and no temporary is left.
    EXPECT_EQ(FilesIn(dir.File("out")), std::set<std::string>{"geno.txtRun.txt"});
}

// Mode o simulates without fitting, so the record has j but no fit keys, and its input is the file
// the run itself wrote. The engine runs inside the temporary folder with a relative -oout, so the
// record says out/sim.txt where the test opens the full path.
TEST(SimulationRunRecord, ModeOWritesTheSimulationsSettingsSeedAndDigest)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    const std::vector<std::string> argv = {KELMARA_ENGINE, "-Do", "-Fsim.txt", "-N25", "-A2", "-L6", "-K4", "-I0",
                                           "-j3", "-oout", "-s99"};
    const ProcessResult r = RunProcess(argv, dir.Path(), kClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const Record record = ReadRecord(dir.File("out/sim.txtRun.txt"));
    EXPECT_EQ(Keys(record), ExpectedKeys(true, false));
    const Record expected = {{"command", ShellCommandLine(argv)}, {"seed", "99"}, {"seed_source", "option"},
                             {"mode", "o"}, {"data_file", "sim.txt"}, {"N", "25"}, {"A", "2"}, {"L", "6"},
                             {"K", "4"}, {"I", "0"}, {"j", "3"}, {"input_folder", ""}, {"output_folder", "out"},
                             {"input", "out/sim.txt"}, {"started_utc", "2024-03-01T11:00:00Z"}};
    for (const auto &[key, value] : expected)
        EXPECT_EQ(Value(record, key), value) << key;
    EXPECT_EQ(Value(record, "input_bytes"), std::to_string(std::filesystem::file_size(dir.File("out/sim.txt"))));
    EXPECT_EQ(Value(record, "input_sha256"), Sha256Sum(dir.File("out/sim.txt")));
}

// In mode s the record describes the simulated file the run analysed.
TEST(SimulationRunRecord, ModeSDigestsTheSimulatedFile)
{
    TempDir dir;
    // Without -i and -o the files land in the working folder, and the recorded input is the bare
    // name sim.txt.
    const ProcessResult r = RunProcess(
        {KELMARA_ENGINE, "-Ds", "-Fsim.txt", "-N25", "-A2", "-L6", "-K2", "-I30", "-j3"}, dir.Path(), kClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Record record = ReadRecord(dir.File("sim.txtRun.txt"));
    EXPECT_EQ(Keys(record), ExpectedKeys(true, true));
    EXPECT_EQ(Value(record, "seed_source"), "clock");
    EXPECT_EQ(Value(record, "input"), "sim.txt");
    EXPECT_EQ(Value(record, "input_sha256"), Sha256Sum(dir.File("sim.txt")));
}

// The command can be pasted into a shell: names with blanks and quotes come
// back unchanged, and with the recorded seed the run repeats exactly.
TEST(SimulationRunRecord, CommandPastedIntoAShellRepeatsTheRun)
{
    TempDir dir;
    // Blanks, double quotes and an apostrophe together: plain single quotes around the name would
    // break at the apostrophe, so the recorded command has to escape it.
    const std::string folder = "out dir \"x\" it's";
    std::filesystem::create_directory(dir.File(folder));
    const ProcessResult first = RunProcess({KELMARA_ENGINE, "-Ds", "-Fmy data's \"v1\".txt", "-N20", "-A2", "-L5",
                                            "-K3", "-I40", "-j4", "-o" + folder, "-s5"},
                                           dir.Path(), kClock);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string prefix = dir.File(folder + "/my data's \"v1\".txt");
    const Record record = ReadRecord(prefix + "Run.txt");
    const std::string results = ReadWholeFile(prefix + "TR.txt") + ReadWholeFile(prefix + "AL.txt");
    ASSERT_FALSE(results.empty());
    // Removed so that the comparison below can succeed only with files the repeated run has
    // written, not with those left from the first.
    std::filesystem::remove(prefix + "TR.txt");
    std::filesystem::remove(prefix + "AL.txt");

    // The shell starts in the same folder as the first run because the recorded -o is relative to
    // it. The clock differs, so the repeat rests on the -s5 in the command.
    const ProcessResult again = RunProcess({"sh", "-c", Value(record, "command")}, dir.Path(), kOtherClock);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadWholeFile(prefix + "TR.txt") + ReadWholeFile(prefix + "AL.txt"), results);
    // Entry 1 is the command, after version. Its equality shows that the shell gave the engine
    // back the same arguments, since they are quoted again into the same text.
    EXPECT_EQ(ReadRecord(prefix + "Run.txt")[1], record[1]);
}

}  // namespace
