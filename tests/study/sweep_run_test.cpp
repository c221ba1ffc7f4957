// kelmara-study as a whole process with the real engine beside it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "io/run_contract.h"
#include "study/executor.h"
#include "study/plan.h"
#include "study/result_files.h"
#include "study/run_folder.h"
#include "study/sweep.h"
#include "study/text_numbers.h"
#include "study/text_files.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
namespace fs = std::filesystem;

const std::string kStudy = KELMARA_STUDY;
const std::string kEngine = KELMARA_ENGINE;
const std::string kExample = std::string(KELMARA_SOURCE_DIR) + "/examples/example.txt";

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> RecordOf(const std::string &path)
{
    return study::ParseRunRecord(ReadWholeFile(path)).Values;
}

std::vector<std::string> ExampleSweep(const std::string &out)
{
    return {kStudy, "run", kExample, "-N150", "-A2", "-L10", "-r1", "-c2", "-K2-3", "--runs", "3",
            "--parallel", "3", "-I200", "--seed", "101", "--out", out};
}

// 2 K x 3 runs in parallel on the example data: every run in its folder with
// its own seed, the plan and the table; then run-one and a second `run` redo
// nothing that is finished, and another command for the folder is refused.
TEST(SweepRun, ExampleDataTwoKThreeRunsInParallel)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    const ProcessResult run = RunProcess(ExampleSweep(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::string error;
    const std::optional<study::Plan> plan = study::ReadPlan(out, &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->Rows.size(), 6u);
    std::set<std::string> seeds, results;
    for (const study::PlanRow &row : plan->Rows) {
        const std::string folder = out + "/" + row.Folder;
        EXPECT_EQ(row.Folder, "K" + std::to_string(row.K) + "_R" + std::to_string(row.Replicate));
        const std::map<std::string, std::string> record = RecordOf(folder + "/example.txtRun.txt");
        ASSERT_FALSE(record.empty()) << row.Folder;
        EXPECT_EQ(record.at("seed"), std::to_string(row.Seed));
        EXPECT_EQ(record.at("seed_source"), "option");
        EXPECT_EQ(record.at("K"), std::to_string(row.K));
        EXPECT_EQ(record.at("I"), "200");
        // The engine ran exactly the plan's command.
        EXPECT_EQ(*ShellWords(record.at("command")), row.Command);
        seeds.insert(record.at("seed"));
        results.insert(ReadWholeFile(folder + "/example.txtTR.txt"));
        EXPECT_NE(ReadWholeFile(folder + "/engine.log").find("200 Iterations Completed"), std::string::npos);
        EXPECT_FALSE(fs::exists(folder + "/engine.exit"));
    }
    EXPECT_EQ(seeds, (std::set<std::string>{"101", "102", "103", "104", "105", "106"}));
    EXPECT_EQ(results.size(), 6u); // no two replicates are clones

    // Standard error is not a terminal here: one line per finished run.
    int finishedLines = 0;
    for (const std::string &line : Lines(run.err))
        finishedLines += line.find(" finished in ") != std::string::npos;
    EXPECT_EQ(finishedLines, 6) << run.err;

    const std::vector<std::string> table = Lines(ReadWholeFile(out + "/summary.tsv"));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].rfind("K\truns\tfailed\tmean_al\tsd_al\tmean_bic\tbest_run\tbest_al\tdelta_k\tdelta_k_note\t", 0),
              0u);
    for (int k = 2; k <= 3; ++k) {
        const std::vector<std::string> fields = study::SplitTabs(table[static_cast<size_t>(k - 1)]);
        ASSERT_EQ(fields.size(), 25u);
        // The runs' agreement: modes, and runs in the major mode, of three.
        const std::optional<int64_t> modes = study::ParseInteger(fields[15]), major = study::ParseInteger(fields[16]);
        ASSERT_TRUE(modes && major) << fields[15] << " " << fields[16];
        EXPECT_TRUE(*modes >= 1 && *modes <= 3 && *major >= 1 && *major <= 3 && *major * *modes >= 3);
        EXPECT_EQ(fields[0], std::to_string(k));
        EXPECT_EQ(fields[1], "3");
        EXPECT_EQ(fields[2], "0");
        EXPECT_TRUE(study::ParseDouble(fields[3]));
        EXPECT_TRUE(study::ParseDouble(fields[5])); // every run has a record, so a BIC
        EXPECT_EQ(fields[6].substr(0, 3), "K" + std::to_string(k) + "_");
        EXPECT_EQ(fields[8], ""); // two K: delta K is nowhere defined
        EXPECT_NE(fields[9].find(k == 2 ? "no completed runs at K = 1" : "no completed runs at K = 4"),
                  std::string::npos);
    }
    // `summary` writes the same table.
    const ProcessResult summary = RunProcess({kStudy, "summary", out, "--out", dir.File("again.tsv")});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_EQ(ReadWholeFile(dir.File("again.tsv")), ReadWholeFile(out + "/summary.tsv"));

    // run-one runs a row exactly as the sweep did: remove K2_R2's record, so
    // that it is unfinished, and run its row again.
    const std::string before = ReadWholeFile(out + "/K2_R2/example.txtTR.txt");
    fs::remove(out + "/K2_R2/example.txtRun.txt");
    const ProcessResult one = RunProcess({kStudy, "run-one", out, "1"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(ReadWholeFile(out + "/K2_R2/example.txtTR.txt"), before);
    EXPECT_TRUE(fs::exists(out + "/K2_R2/example.txtRun.txt"));
    const ProcessResult finishedAlready = RunProcess({kStudy, "run-one", out, "1"});
    EXPECT_EQ(finishedAlready.exitCode, 0);
    EXPECT_EQ(finishedAlready.err, "K2_R2 is finished already.\n");
    EXPECT_EQ(RunProcess({kStudy, "run-one", out, "6"}).exitCode, 1);

    // Running the sweep again redoes nothing.
    const auto stamp = fs::last_write_time(out + "/K3_R1/example.txtRun.txt");
    const ProcessResult again = RunProcess(ExampleSweep(out));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("6 of 6 runs finished before"), std::string::npos) << again.err;
    EXPECT_EQ(fs::last_write_time(out + "/K3_R1/example.txtRun.txt"), stamp);

    // Another command for the same folder is refused and changes nothing.
    const std::string planText = ReadWholeFile(out + "/plan.tsv");
    std::vector<std::string> other = ExampleSweep(out);
    other[std::find(other.begin(), other.end(), "-I200") - other.begin()] = "-I300";
    const ProcessResult refused = RunProcess(other);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("holds a sweep made by a different command"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadWholeFile(out + "/plan.tsv"), planText);
}

// A simulated data set large enough that a run takes a moment.
std::string SimulatedData(const TempDir &dir)
{
    const ProcessResult made =
        RunProcess({kEngine, "-Do", "-Fsim.txt", "-N400", "-A2", "-L200", "-K3", "-I1", "-j10", "-o" + dir.Path(), "-s3"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir.File("sim.txt");
}

const int kSimulatedRuns = 6;

std::vector<std::string> SimulatedSweep(const std::string &data, const std::string &out)
{
    return {kStudy, "run", data, "-N400", "-A2", "-L200", "-K1-3", "--runs", "2", "--parallel", "2",
            "-I1500", "--seed", "7", "--out", out};
}

struct FolderCount {
    int Finished = 0;
    int Unfinished = 0;
};

FolderCount CountFolders(const std::string &out)
{
    FolderCount count;
    for (const fs::directory_entry &entry : fs::directory_iterator(out)) {
        if (!entry.is_directory())
            continue;
        if (fs::exists(entry.path() / "sim.txtRun.txt"))
            ++count.Finished;
        else
            ++count.Unfinished;
    }
    return count;
}

// Starts a sweep in a process group of its own, its standard error into
// scratch's stop.err.
pid_t StartSweep(const std::vector<std::string> &command, const TempDir &scratch)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        const int err = open(scratch.File("stop.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char *> args;
        for (const std::string &arg : command)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits until a run of the sweep has finished and others are running.
void WaitForMidSweep(const std::string &out)
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(300)) {
        if (fs::exists(out) && CountFolders(out).Finished >= 1 && CountFolders(out).Unfinished >= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Stops a sweep once a run has finished and others are running, the way a
// terminal's Ctrl+C does (SIGINT to the whole process group, engines
// included) or a batch system does (SIGTERM to kelmara-study alone).
void StopMidSweep(const std::string &out, const std::vector<std::string> &command, int signal, bool toGroup,
                  const TempDir &scratch, bool tryAnotherRun = false)
{
    const pid_t pid = StartSweep(command, scratch);
    WaitForMidSweep(out);
    ASSERT_GE(CountFolders(out).Finished, 1);
    if (tryAnotherRun) {
        // A second process on the same sweep would remove the first one's
        // unfinished folders: it is refused.
        const ProcessResult second = RunProcess(command);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, "kelmara-study run: another kelmara-study is running the sweep in " + out + "\n");
        const ProcessResult one = RunProcess({kStudy, "run-one", out, "0"});
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_EQ(one.err, "kelmara-study run-one: another kelmara-study is running the sweep in " + out + "\n");
    }
    kill(toGroup ? -pid : pid, signal);
    EXPECT_EQ(WaitProcess(pid), 128 + signal) << ReadWholeFile(scratch.File("stop.err"));
    const std::string err = ReadWholeFile(scratch.File("stop.err"));
    EXPECT_NE(err.find("Run the same command again to go on."), std::string::npos) << err;
}

TEST(SweepRun, CtrlCKeepsFinishedRunsAndASecondRunCompletesTheRest)
{
    TempDir dir;
    const std::string data = SimulatedData(dir);
    const std::string out = dir.File("sweep");
    StopMidSweep(out, SimulatedSweep(data, out), SIGINT, true, dir);

    // Only finished runs are left, and not all of them.
    const FolderCount left = CountFolders(out);
    EXPECT_EQ(left.Unfinished, 0);
    EXPECT_GE(left.Finished, 1);
    EXPECT_LT(left.Finished, kSimulatedRuns);
    EXPECT_FALSE(fs::exists(out + "/summary.tsv"));
    std::map<std::string, std::string> kept;
    for (const fs::directory_entry &entry : fs::directory_iterator(out))
        if (entry.is_directory())
            kept[entry.path().filename().string()] = ReadWholeFile((entry.path() / "sim.txtRun.txt").string());

    const ProcessResult resumed = RunProcess(SimulatedSweep(data, out));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find(std::to_string(left.Finished) + " of " + std::to_string(kSimulatedRuns) + " runs finished before"), std::string::npos)
        << resumed.err;
    EXPECT_EQ(CountFolders(out).Finished, kSimulatedRuns);
    EXPECT_EQ(CountFolders(out).Unfinished, 0);
    // The runs kept were not redone: their records (with their start times)
    // are the same files.
    for (const auto &[name, record] : kept)
        EXPECT_EQ(ReadWholeFile(out + "/" + name + "/sim.txtRun.txt"), record) << name;
    EXPECT_EQ(Lines(ReadWholeFile(out + "/summary.tsv")).size(), 4u);
}

TEST(SweepRun, SigtermToTheProgramAloneStopsItsEngines)
{
    TempDir dir;
    const std::string data = SimulatedData(dir);
    const std::string out = dir.File("sweep");
    StopMidSweep(out, SimulatedSweep(data, out), SIGTERM, false, dir, true);
    EXPECT_EQ(CountFolders(out).Unfinished, 0);
    // No engine of the sweep is left running: none still writes a folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const FolderCount later = CountFolders(out);
    EXPECT_EQ(later.Unfinished, 0);
    EXPECT_LT(later.Finished, kSimulatedRuns);
}

// SIGKILL ends kelmara-study at once, without a word to its engines: the
// system tells each of them instead (SIGTERM as their parent ends), and they
// end removing their locks and temporaries rather than running on for
// nobody. The next `run` completes the sweep.
TEST(SweepRun, SigkillToTheProgramEndsItsEnginesToo)
{
    TempDir dir;
    const std::string data = SimulatedData(dir);
    const std::string out = dir.File("sweep");
    const pid_t pid = StartSweep(SimulatedSweep(data, out), dir);
    WaitForMidSweep(out);
    ASSERT_GE(CountFolders(out).Unfinished, 1);
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitProcess(pid), 128 + SIGKILL);
    // Each engine's lock lies beside its results while it runs.
    auto anyEngineRunning = [&] {
        for (const fs::directory_entry &run : fs::directory_iterator(out))
            if (run.is_directory())
                for (const fs::directory_entry &entry : fs::directory_iterator(run.path()))
                    if (entry.path().filename().string().front() == '.')
                        return true;
        return false;
    };
    const auto killed = std::chrono::steady_clock::now();
    while (anyEngineRunning() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(anyEngineRunning());
    const int finished = CountFolders(out).Finished;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(CountFolders(out).Finished, finished) << "an engine finished a run after kelmara-study was killed";
    EXPECT_LT(finished, kSimulatedRuns);

    const ProcessResult resumed = RunProcess(SimulatedSweep(data, out));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(CountFolders(out).Finished, kSimulatedRuns);
}

// A run counts as finished only with every file it makes: one whose chart
// or text results went missing (a full disk, a hand) is run again, and the
// sweep ends with every file there.
TEST(SweepRun, RunWithoutAllItsFilesIsRunAgain)
{
    TempDir dir;
    fs::copy_file(kExample, dir.File("example.txt"));
    const std::string out = dir.File("sweep");
    const std::vector<std::string> command = {kStudy, "run", dir.File("example.txt"), "-N150", "-A2", "-L10", "-r1",
                                              "-c2", "-K2", "--runs", "3", "-I100", "--seed", "5", "--out", out};
    ASSERT_EQ(RunProcess(command).exitCode, 0);
    const std::string kept = ReadWholeFile(out + "/K2_R3/example.txtRun.txt");
    fs::remove(out + "/K2_R1/example.txtAP.png");
    fs::remove(out + "/K2_R2/example.txtTR.txt");

    const ProcessResult status = RunProcess({kStudy, "status", out});
    EXPECT_NE(status.out.find("finished  1"), std::string::npos) << status.out;
    const ProcessResult again = RunProcess(command);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("1 of 3 runs finished before"), std::string::npos) << again.err;
    for (const char *run : {"K2_R1", "K2_R2", "K2_R3"})
        EXPECT_TRUE(study::MissingResults(out + "/" + run, "example.txt").empty()) << run;
    EXPECT_EQ(ReadWholeFile(out + "/K2_R3/example.txtRun.txt"), kept);
}

// The data file edited between a stop and the resume: the sweep's finished
// runs analysed other bytes, and the resume is refused before any run starts
// (as is run-one), whether the plan holds the data's digest or, written
// before plans held it, only the finished runs' records do.
TEST(SweepRun, ResumeAfterTheDataChangedIsRefused)
{
    TempDir dir;
    fs::copy_file(kExample, dir.File("example.txt"));
    const std::string out = dir.File("sweep");
    const std::vector<std::string> command = {kStudy, "run", dir.File("example.txt"), "-N150", "-A2", "-L10", "-r1",
                                              "-c2", "-K2", "--runs", "2", "-I100", "--seed", "5", "--out", out};
    ASSERT_EQ(RunProcess(command).exitCode, 0);
    const std::string plan = ReadWholeFile(out + "/plan.tsv");
    ASSERT_EQ(plan.rfind("#data_sha256\t", 0), 0u) << plan;
    fs::remove_all(out + "/K2_R2");
    const std::string data = ReadWholeFile(dir.File("example.txt"));
    WriteWholeFile(dir.File("example.txt"), Replace(data, "ind001 PopA 106", "ind001 PopA 107"));

    for (bool withDigest : {true, false}) {
        if (!withDigest)
            WriteWholeFile(out + "/plan.tsv", plan.substr(plan.find('\n') + 1));
        const ProcessResult refused = RunProcess(command);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("kelmara-study run: the data file " + dir.File("example.txt") + " has changed since " +
                                   (withDigest ? std::string("the sweep was planned") : std::string("K2_R1 was run"))),
                  std::string::npos)
            << refused.err;
        EXPECT_FALSE(fs::exists(out + "/K2_R2")) << "a run started";
        const ProcessResult one = RunProcess({kStudy, "run-one", out, "1"});
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_NE(one.err.find("has changed since"), std::string::npos) << one.err;
        EXPECT_FALSE(fs::exists(out + "/K2_R2"));
    }
    WriteWholeFile(dir.File("example.txt"), data);
    const ProcessResult resumed = RunProcess(command);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(fs::exists(out + "/K2_R2/example.txtRun.txt"));
}

// --parallel above the runs to do starts no more engines than runs; above
// the cores this process may use it says so.
TEST(SweepRun, ParallelIsCappedAtTheRunsAndNotedAboveTheCores)
{
    TempDir dir;
    fs::copy_file(kExample, dir.File("example.txt"));
    const int cores = study::UsableCores();
    const ProcessResult r = RunProcess({kStudy, "run", dir.File("example.txt"), "-N150", "-A2", "-L10", "-r1", "-c2",
                                        "-K2", "--runs", std::to_string(cores + 1), "-I20", "--seed", "5",
                                        "--parallel", "100000", "--out", dir.File("sweep")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Note: " + std::to_string(cores + 1) + " runs at a time on the " + std::to_string(cores) +
                         " cores this process may use"),
              std::string::npos)
        << r.err;
}

// A run whose engine fails keeps its folder with the engine's output; the
// summary lists it and leaves it out; the next `run` redoes only it.
TEST(SweepRun, FailedRunIsListedKeptAndRedone)
{
    TempDir dir;
    fs::copy_file(kExample, dir.File("example.txt"));
    const std::string out = dir.File("sweep");
    const std::vector<std::string> command = {kStudy, "run", dir.File("example.txt"), "-N150", "-A2", "-L10", "-r1",
                                              "-c2", "-K2", "--runs", "2", "-I100", "--seed", "5", "--out", out};
    ASSERT_EQ(RunProcess(command).exitCode, 0);
    // Row 1 again, with its data file gone: the engine cannot load it.
    fs::remove(out + "/K2_R2/example.txtRun.txt");
    fs::rename(dir.File("example.txt"), dir.File("away.txt"));
    const ProcessResult failed = RunProcess({kStudy, "run-one", out, "1"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("K2_R2 (K = 2, seed 6) failed: the engine exited with code 1"), std::string::npos)
        << failed.err;
    EXPECT_EQ(ReadWholeFile(out + "/K2_R2/engine.exit"), "exited with code 1\n");
    EXPECT_NE(ReadWholeFile(out + "/K2_R2/engine.log").find("Cannot open file"), std::string::npos);

    const ProcessResult summary = RunProcess({kStudy, "summary", out});
    EXPECT_EQ(summary.exitCode, 0);
    EXPECT_NE(summary.err.find("K2_R2: failed: engine exited with code 1 (see engine.log)"), std::string::npos)
        << summary.err;
    const std::vector<std::string> table = Lines(ReadWholeFile(out + "/summary.tsv"));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].substr(0, 6), "2\t1\t1\t");

    fs::rename(dir.File("away.txt"), dir.File("example.txt"));
    const ProcessResult redo = RunProcess(command);
    EXPECT_EQ(redo.exitCode, 0) << redo.err;
    EXPECT_NE(redo.err.find("1 of 2 runs finished before"), std::string::npos) << redo.err;
    EXPECT_FALSE(fs::exists(out + "/K2_R2/engine.exit"));
    EXPECT_EQ(Lines(ReadWholeFile(out + "/summary.tsv"))[1].substr(0, 6), "2\t2\t0\t");
}

TEST(SweepRun, RefusesBadCommandLines)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> Args;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {{"run", kExample, "-N150", "-A2", "-L10", "-K3-2", "--out", dir.File("a")},
         "kelmara-study run: -K must be a number of clusters from 1, or a range from-to with from <= to, not 3-2\n"},
        {{"run", kExample, "-N150", "-A2", "-L10", "-K2", "--seed", "2147483648", "--out", dir.File("a")},
         "kelmara-study run: --seed must be a whole number from 1 to 2147483647 (the engine's generator uses 31 bits "
         "of its seed)\n"},
        {{"run", dir.File("nothing.txt"), "-N150", "-A2", "-L10", "-K2", "--out", dir.File("a")},
         "kelmara-study run: cannot read the data file " + dir.File("nothing.txt") + "\n"},
        {{"run", kExample, "-N0", "-A2", "-L10", "-K2", "--out", dir.File("a")},
         "kelmara-study run: -N must be a whole number from 1 to 2147483647\n"},
        {{"run", kExample, "-N150", "-A2", "-L10", "-K2", "--parallel", "0", "--out", dir.File("a")},
         "kelmara-study run: --parallel must be at least 1\n"},
        // More clusters than individuals, and a range no one reads back whole.
        {{"run", kExample, "-N150", "-A2", "-L10", "-K1-100000", "--out", dir.File("a")},
         "kelmara-study run: -K goes up to 100000, more than the 150 individuals (-N)\n"},
        {{"run", kExample, "-N150", "-A2", "-L10", "-K1-" + std::string(309, '9'), "--out", dir.File("a")},
         "kelmara-study run: -K must be a number of clusters from 1, or a range from-to with from <= to, not 1-" +
             std::string(38, '9') + "...\n"},
        {{"summary", dir.File("none")}, "kelmara-study summary: " + dir.File("none") + " is not a folder\n"},
        {{"run-one", dir.Path(), "0"}, "kelmara-study run-one: cannot read " + dir.File("plan.tsv") + "\n"},
        {{"frobnicate"}, "kelmara-study: unknown command 'frobnicate'\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {kStudy};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 1) << c.Args[0];
        EXPECT_EQ(result.err.substr(0, c.Error.size()), c.Error);
    }
    EXPECT_FALSE(fs::exists(dir.File("a")));
    // Every command has its --help.
    for (const char *command : {"run", "run-one", "summary"}) {
        const ProcessResult help = RunProcess({kStudy, command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find(std::string("kelmara-study ") + command), std::string::npos) << help.out;
    }
    const ProcessResult usage = RunProcess({kStudy, "--help"});
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_NE(usage.out.find("  run-one   run one row of a sweep's plan"), std::string::npos) << usage.out;
}

} // namespace
