// The parts of the Slurm executor that need no cluster: the job records, the
// reading of squeue, how a row is classified, the sbatch command lines and the
// array's batch script. The cluster itself is exercised in tests/study/slurm.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "study/slurm_executor.h"
#include "study/sweep_status.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
namespace fs = std::filesystem;

// Records go through FormatJobRecords and back through ParseJobRecords, compared field by field.
// After that, malformed texts must be refused with a message that gives the line number of the
// fault.
TEST(SlurmJobRecords, RoundTripAndBadLinesRefused)
{
    // Submission 1 owns two jobs, an array and its summary. The summary record has zero runs and
    // an empty task file, so an empty column between two tabs must survive the round trip.
    const std::vector<study::SlurmJobRecord> records = {
        {1, "812", "array", 6, "slurm/tasks-1.txt", "2024-03-01T11:00:00Z"},
        {1, "813", "summary", 0, "", "2024-03-01T11:00:00Z"},
        {2, "900", "array", 1, "slurm/tasks-2.txt", "2024-03-01T12:00:00Z"},
    };
    std::string error;
    const auto read = study::ParseJobRecords(study::FormatJobRecords(records), &error);
    ASSERT_TRUE(read) << error;
    // Stops the test on a size mismatch, since the loop below indexes the parsed records by the
    // positions of the originals.
    ASSERT_EQ(read->size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ((*read)[i].Submission, records[i].Submission);
        EXPECT_EQ((*read)[i].JobId, records[i].JobId);
        EXPECT_EQ((*read)[i].Kind, records[i].Kind);
        EXPECT_EQ((*read)[i].Runs, records[i].Runs);
        EXPECT_EQ((*read)[i].TasksFile, records[i].TasksFile);
        EXPECT_EQ((*read)[i].Submitted, records[i].Submitted);
    }

    // The bad rows share this correct header, so a refusal there comes from the row itself and not
    // from the header check.
    const std::string header = "submission\tjob\tkind\truns\ttasks\tsubmitted\n";
    struct Case {
        std::string Text;
        std::string Error;
    };
    // The refused rows have, in turn, five fields instead of six, a job id that is not a plain
    // number, an unknown kind, submission 0 and a negative run count. In the last text the blank
    // line is passed over but still counted: header 1, good record 2, blank 3, bad record 4.
    const std::vector<Case> bad = {
        {"", "the first line is not the job records' header"},
        {"job\tkind\n", "the first line is not the job records' header"},
        {header + "1\t812\tarray\t6\tslurm/tasks-1.txt\n", "line 2 is not a job record"},
        {header + "1\t812;c1\tarray\t6\tt\tx\n", "line 2 is not a job record"},
        {header + "1\t812\tbatch\t6\tt\tx\n", "line 2 is not a job record"},
        {header + "0\t812\tarray\t6\tt\tx\n", "line 2 is not a job record"},
        {header + "1\t812\tarray\t6\tt\tx\n\n1\t813\tsummary\t-1\t\tx\n", "line 4 is not a job record"},
    };
    for (const Case &c : bad) {
        // Several neighbouring cases expect the same message, so one left over from the previous
        // case would pass for a fresh one.
        error.clear();
        EXPECT_FALSE(study::ParseJobRecords(c.Text, &error)) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
    }
}

// ReadSubmissions joins the job records with the task lists they name: the records of one
// submission number become one entry, holding its array job, its summary job and the rows from its
// list.
TEST(SlurmJobRecords, SubmissionsReadBackWithTheirTaskLists)
{
    TempDir dir;
    fs::create_directories(dir.File("slurm"));
    // Row 3 is in both lists, as when a single run is submitted again; each submission must keep
    // its own rows.
    WriteWholeFile(dir.File("slurm/tasks-1.txt"), study::FormatTaskList({0, 1, 2, 3}));
    WriteWholeFile(dir.File("slurm/tasks-2.txt"), study::FormatTaskList({3}));
    // The task files are recorded relative to the sweep's folder, and ReadSubmissions has to
    // resolve them against the folder it is given.
    WriteWholeFile(dir.File("slurm/jobs.tsv"),
              study::FormatJobRecords({{1, "5", "array", 4, "slurm/tasks-1.txt", "t1"},
                                       {1, "6", "summary", 0, "", "t1"},
                                       {2, "9", "array", 1, "slurm/tasks-2.txt", "t2"},
                                       {2, "10", "summary", 0, "", "t2"}}));
    std::string error;
    const auto submissions = study::ReadSubmissions(dir.Path(), &error);
    ASSERT_TRUE(submissions) << error;
    ASSERT_EQ(submissions->size(), 2u);
    EXPECT_EQ((*submissions)[0].ArrayJob, "5");
    EXPECT_EQ((*submissions)[0].SummaryJob, "6");
    EXPECT_EQ((*submissions)[0].Rows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ((*submissions)[1].Number, 2);
    EXPECT_EQ((*submissions)[1].ArrayJob, "9");
    EXPECT_EQ((*submissions)[1].Rows, (std::vector<int>{3}));

    // A task list that went missing makes the records unusable, not empty:
    // status would otherwise show the submitted runs as never submitted.
    fs::remove(dir.File("slurm/tasks-2.txt"));
    EXPECT_FALSE(study::ReadSubmissions(dir.Path(), &error));
    // The message has to name both the file and the job, so that a user can tell which submission
    // lost its list.
    EXPECT_NE(error.find("tasks-2.txt of job 9"), std::string::npos) << error;
    // A sweep that never went to Slurm has no submissions.
    TempDir local;
    // A missing slurm/jobs.tsv gives an empty list and not a failure, so callers must tell "no
    // submissions" from "unreadable submissions" by whether the optional holds a value.
    const auto none = study::ReadSubmissions(local.Path(), &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// What squeue prints for kQueueFormat with --array --states=all: one line per
// array task, N/A as the task of a job that is no array.
TEST(SlurmQueue, ReadsTasksJobsAndSkipsNoise)
{
    // Four of these six lines are entries. The error line has no fields and x is not a job number,
    // so both are dropped without failing the rest. The line of job 19 carries stray blanks that
    // must be trimmed from its id and its reason.
    const std::string text = "18|4|RUNNING|None\n"
                             "18|5|PENDING|JobArrayTaskLimit\n"
                             "  19|N/A|PENDING|Dependency \n"
                             "squeue: error: something\n"
                             "x|1|RUNNING|None\n"
                             "20|0|COMPLETED|None\n";
    const std::vector<study::QueueEntry> entries = study::ParseQueue(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].JobId, "18");
    EXPECT_EQ(entries[0].Task, 4);
    EXPECT_EQ(entries[0].State, "RUNNING");
    EXPECT_EQ(entries[1].Reason, "JobArrayTaskLimit");
    EXPECT_EQ(entries[2].JobId, "19");
    // A task of N/A is stored as -1, which cannot clash with a real array index, and the lookup
    // below finds a plain job by that same value.
    EXPECT_EQ(entries[2].Task, -1);
    EXPECT_EQ(entries[2].Reason, "Dependency");
    ASSERT_NE(study::FindQueueEntry(entries, "19", -1), nullptr);
    EXPECT_EQ(study::FindQueueEntry(entries, "18", 5)->State, "PENDING");
    // Job 18 is in the queue but its task 6 is not: a lookup needs both to match, and callers get
    // a null pointer otherwise.
    EXPECT_EQ(study::FindQueueEntry(entries, "18", 6), nullptr);
    EXPECT_EQ(study::TasksOf(entries, "18").size(), 2u);

    for (const char *state : {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "OUT_OF_MEMORY", "NODE_FAIL"})
        EXPECT_TRUE(study::IsEndedState(state)) << state;
    // COMPLETING and REQUEUED must not count as ended: the first is still winding down and the
    // second will run again, so a missing run record proves nothing yet.
    for (const char *state : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING", "REQUEUED", "SUSPENDED"})
        EXPECT_FALSE(study::IsEndedState(state)) << state;
    EXPECT_TRUE(study::IsWaitingState("PENDING"));
    EXPECT_FALSE(study::IsWaitingState("RUNNING"));
}

// ClassifyRow is fed plain facts, so each combination of folder, queue state and task log can be
// tried without a cluster or a sweep on disk.
TEST(SlurmRows, ClassifiedFromFolderQueueAndLog)
{
    struct Case {
        const char *Name;
        study::RowFacts Facts;
        study::RowState State;
        std::string Problem; // a part of it
    };
    // The arguments are positional: recorded, folder, exit note, submitted, task state, task log,
    // local sweep. An empty task state stands for a task the queue no longer knows.
    auto facts = [](bool recorded, bool folder, std::string exitNote, bool submitted, std::string taskState,
                    bool taskLog, bool local) {
        study::RowFacts f;
        f.Recorded = recorded;
        f.FolderExists = folder;
        f.ExitNote = std::move(exitNote);
        f.Submitted = submitted;
        f.TaskState = std::move(taskState);
        f.TaskLogExists = taskLog;
        f.LocalSweepRunning = local;
        return f;
    };
    using study::RowState;
    // Evidence is weighed in order. A run record settles the row, then a live task decides, and
    // only after that do an exit note or an ended state count as failure. For a cancelled task the
    // task log tells whether it had started: without one the row is not run, with one it has
    // failed. Under a local sweep, the folder separates running from waiting.
    const std::vector<Case> cases = {
        {"recorded wins over everything", facts(true, true, "", true, "RUNNING", true, false), RowState::Finished, ""},
        {"task queued", facts(false, false, "", true, "PENDING", false, false), RowState::Waiting, ""},
        {"task running", facts(false, true, "", true, "RUNNING", true, false), RowState::Running, ""},
        // An older attempt's exit note in the folder does not make a
        // waiting task's row failed.
        {"queued again after a failure", facts(false, true, "exited with code 1", true, "PENDING", false, false),
         RowState::Waiting, ""},
        {"engine failed in the task", facts(false, true, "exited with code 1", true, "COMPLETED", true, false),
         RowState::Failed, "the engine exited with code 1"},
        {"task timed out", facts(false, true, "", true, "TIMEOUT", true, false), RowState::Failed,
         "its Slurm task ended TIMEOUT without a run record"},
        {"task cancelled while waiting", facts(false, false, "", true, "CANCELLED", false, false), RowState::NotRun,
         "cancelled before it started"},
        {"task cancelled while running", facts(false, false, "", true, "CANCELLED", true, false), RowState::Failed,
         "ended CANCELLED"},
        {"forgotten by Slurm, folder left", facts(false, true, "", true, "", true, false), RowState::Failed,
         "without its run record"},
        {"forgotten by Slurm, task ran", facts(false, false, "", true, "", true, false), RowState::Failed,
         "its Slurm task ended without a run record"},
        {"never submitted", facts(false, false, "", false, "", false, false), RowState::NotRun, ""},
        {"local sweep running it", facts(false, true, "", false, "", false, true), RowState::Running, ""},
        {"local sweep yet to start it", facts(false, false, "", false, "", false, true), RowState::Waiting, ""},
        {"local sweep, failed already", facts(false, true, "exited with code 1", false, "", false, true),
         RowState::Failed, "the engine exited with code 1"},
    };
    for (const Case &c : cases) {
        const study::RowStatus status = study::ClassifyRow(c.Facts);
        // Compared by name so that a failure prints readable states; the std::string makes it a
        // comparison of text.
        EXPECT_EQ(study::RowStateName(status.State), std::string(study::RowStateName(c.State))) << c.Name;
        // An empty expectation is strict: the row must carry no problem at all. Otherwise the
        // given words need only occur somewhere in the message.
        if (c.Problem.empty())
            EXPECT_EQ(status.Problem, "") << c.Name;
        else
            EXPECT_NE(status.Problem.find(c.Problem), std::string::npos) << c.Name << ": " << status.Problem;
    }
}

study::SlurmOptions Options(const std::string &dir)
{
    study::SlurmOptions options;
    options.Study = "/opt/kelmara/bin/kelmara-study";
    options.Dir = dir;
    options.CpusPerTask = 2;
    options.MaxRunning = 3;
    // These clash on purpose with a proposed option (--cpus-per-task) and with needed ones
    // (--array, --dependency). The comment with a blank must stay one word of the command.
    options.SbatchArgs = {"--partition=long", "--cpus-per-task=8", "--array=5", "--dependency=singleton",
                          "--comment=a b"};
    return options;
}

// A word that is absent yields command.size(), which is past every real index, so comparing the
// result with size() tests for presence.
size_t Position(const std::vector<std::string> &command, const std::string &word)
{
    return static_cast<size_t>(std::find(command.begin(), command.end(), word) - command.begin());
}

// The user's options reach sbatch untouched; what the chain needs comes
// after them (the last of a repeated option counts), what is merely proposed
// before them.
TEST(SlurmSubmit, UserOptionsBetweenProposalsAndNeeds)
{
    const study::SlurmOptions options = Options("/data/sweep 100%");
    const std::vector<std::string> array = study::ArraySubmitCommand(options, "/data/sweep 100%/slurm/tasks-2.txt", 4);
    // Guards the subtractions below, which would wrap around on a shorter command.
    ASSERT_GE(array.size(), 4u);
    EXPECT_EQ(array[0], "sbatch");
    EXPECT_EQ(array[1], "--parsable");
    // sbatch hands whatever follows the script's name to the script, so the task list comes last
    // and every option must stand before array.sh.
    EXPECT_EQ(array[array.size() - 1], "/data/sweep 100%/slurm/tasks-2.txt");
    EXPECT_EQ(array[array.size() - 2], "/data/sweep 100%/slurm/array.sh");
    // Four runs give the indexes 0 to 3, and the 3 after the percent sign is MaxRunning, the
    // number of tasks that may run at once.
    EXPECT_EQ(array[array.size() - 3], "--array=0-3%3");
    // The proposed 2 comes first, so the user's 8 is the value that counts.
    EXPECT_LT(Position(array, "--cpus-per-task=2"), Position(array, "--cpus-per-task=8"));
    EXPECT_LT(Position(array, "--comment=a b"), Position(array, "--array=0-3%3"));
    EXPECT_LT(Position(array, "--array=5"), Position(array, "--array=0-3%3"));
    // sbatch reads % in the output path as a pattern.
    EXPECT_LT(Position(array, "--output=/data/sweep 100%%/slurm/log/%A_%a.out"), array.size());
    // Unlike the output pattern, --chdir takes the path literally, so here the percent sign must
    // not be doubled.
    EXPECT_LT(Position(array, "--chdir=/data/sweep 100%"), Position(array, "--partition=long"));

    const std::vector<std::string> summary = study::SummarySubmitCommand(options, "812");
    // afterany releases the summary once the array has ended, whether or not its tasks succeeded;
    // a failed run must not keep the summary from being made.
    EXPECT_EQ(summary[summary.size() - 2], "--dependency=afterany:812");
    EXPECT_EQ(summary.back(), "/data/sweep 100%/slurm/summary.sh");
    EXPECT_LT(Position(summary, "--dependency=singleton"), Position(summary, "--dependency=afterany:812"));
    EXPECT_LT(Position(summary, "--partition=long"), summary.size());

    // No limit of ours and -t0 (every core the task has): neither is asked for.
    study::SlurmOptions open = options;
    open.MaxRunning = 0;
    open.CpusPerTask = 0;
    open.SbatchArgs.clear();
    const std::vector<std::string> plain = study::ArraySubmitCommand(open, "t", 1);
    // A single run is the range 0-0, and without a limit the percent part is left out altogether.
    EXPECT_EQ(plain[plain.size() - 3], "--array=0-0");
    for (const std::string &word : plain)
        EXPECT_EQ(word.find("--cpus-per-task"), std::string::npos);
}

// Array task i runs the row on line i + 1 of its task list; the sweep's folder
// reaches run-one as one word whatever it holds.
TEST(SlurmScript, ArrayTaskRunsItsRow)
{
    TempDir dir;
    // Blanks, both kinds of quote and a dollar sign: the name would be split, cut short or
    // expanded if the script did not quote it properly.
    const std::string sweep = dir.File("my sweep's \"folder\" $HOME");
    fs::create_directories(sweep);
    // A stand-in for kelmara-study that shows what it was given.
    const std::string echo = dir.File("echo-args");
    // Each argument is printed in brackets on a line of its own, so a folder name split into
    // several words would show as several lines.
    WriteWholeFile(echo, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    fs::permissions(echo, fs::perms::owner_all);
    study::SlurmOptions options;
    options.Study = echo;
    options.Dir = sweep;
    const std::string script = dir.File("array.sh");
    WriteWholeFile(script, study::ArrayScript(options));
    WriteWholeFile(dir.File("tasks.txt"), study::FormatTaskList({3, 7, 12}));

    struct Case {
        const char *Task;
        int ExitCode;
        std::string Out;
        std::string Err;
    };
    const std::vector<Case> cases = {
        {"0", 0, "[run-one]\n[" + sweep + "]\n[3]\n", ""},
        {"2", 0, "[run-one]\n[" + sweep + "]\n[12]\n", ""},
        {"3", 1, "", "array task 3: no line 4 in " + dir.File("tasks.txt") + "\n"},
    };
    for (const Case &c : cases) {
        // Slurm sets this variable for each array task; here the test sets it in its own
        // environment, and the shell it starts inherits it.
        setenv("SLURM_ARRAY_TASK_ID", c.Task, 1);
        const ProcessResult run = RunProcess({"/bin/sh", script, dir.File("tasks.txt")});
        EXPECT_EQ(run.exitCode, c.ExitCode) << c.Task << run.err;
        EXPECT_EQ(run.out, c.Out) << c.Task;
        EXPECT_EQ(run.err, c.Err) << c.Task;
    }
    // Removed again so that the summary script below, and later tests in this process, do not run
    // as if inside an array task.
    unsetenv("SLURM_ARRAY_TASK_ID");

    // The summary's script names the same folder.
    WriteWholeFile(script, study::SummaryScript(options));
    const ProcessResult summary = RunProcess({"/bin/sh", script});
    EXPECT_EQ(summary.out, "[summary]\n[" + sweep + "]\n");
}

} // namespace

namespace {

const std::string kStudy = KELMARA_STUDY;
const std::string kExample = std::string(KELMARA_SOURCE_DIR) + "/examples/example.txt";

// Options of one executor given to the other, and what cannot be submitted,
// are refused before the sweep's folder is made.
TEST(SlurmRunCommand, RefusesWhatCannotBeSubmitted)
{
    TempDir dir;
    // A complete, valid command for one run, so that the only fault in each case is the options
    // appended to it.
    const std::vector<std::string> sweep = {kStudy, "run", kExample, "-N150", "-A2", "-L10", "-r1", "-c2",
                                            "-K2", "--runs", "1", "--out", dir.File("a")};
    struct Case {
        std::vector<std::string> Args;
        std::string Error;
    };
    // The first three give Slurm options without choosing an executor, which shows that the local
    // one is the default. The others choose Slurm and then give a local option, a limit below 1 or
    // an unclosed quote.
    const std::vector<Case> cases = {
        {{"--sbatch-args", "--time=1"}, "kelmara-study run: --sbatch-args is for --executor slurm\n"},
        {{"--wait"}, "kelmara-study run: --wait is for --executor slurm\n"},
        {{"--max-running", "2"}, "kelmara-study run: --max-running is for --executor slurm\n"},
        {{"--executor", "slurm", "--parallel", "2"},
         "kelmara-study run: --parallel is for the local executor; with --executor slurm give --max-running\n"},
        {{"--executor", "slurm", "--max-running", "0"}, "kelmara-study run: --max-running must be at least 1\n"},
        {{"--executor", "slurm", "--sbatch-args", "--comment='a b"},
         "kelmara-study run: --sbatch-args has a quote that is not closed: --comment='a b\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = sweep;
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 1) << c.Error;
        EXPECT_EQ(result.err, c.Error);
    }
    // Checked after all the cases, which share one output folder: a single refusal that came too
    // late would leave it behind.
    EXPECT_FALSE(fs::exists(dir.File("a")));

    // Without Slurm's commands the submission fails, saying so, and leaves
    // no job record behind.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The temporary folder holds no sbatch, so the search fails even on a machine that has Slurm
    // installed. The old value was copied into a string first, because setenv may invalidate the
    // pointer getenv returned.
    setenv("PATH", dir.Path().c_str(), 1);
    std::vector<std::string> argv = sweep;
    argv.insert(argv.end(), {"--executor", "slurm"});
    const ProcessResult noSlurm = RunProcess(argv);
    // Restored before any check, so that a failing expectation cannot leave later child processes
    // with the narrowed PATH.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(noSlurm.exitCode, 1);
    EXPECT_NE(noSlurm.err.find("kelmara-study run: sbatch did not submit the array of runs: sbatch is not on PATH"),
              std::string::npos)
        << noSlurm.err;
    // By now the sweep's folder exists, unlike after the refusals above; only the job records must
    // be missing, since no job was accepted.
    EXPECT_FALSE(fs::exists(dir.File("a/slurm/jobs.tsv")));
    // status and cancel still read the folder.
    const ProcessResult status = RunProcess({kStudy, "status", dir.File("a")});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    // With no submission on record the row counts as not run, and not as waiting or failed.
    EXPECT_NE(status.out.find("  not run   1  K2_R1"), std::string::npos) << status.out;
    const ProcessResult cancel = RunProcess({kStudy, "cancel", dir.File("a")});
    // Where status reports on such a folder and succeeds, cancel has nothing to act on and must
    // fail with the reason.
    EXPECT_EQ(cancel.exitCode, 1);
    EXPECT_EQ(cancel.err, "kelmara-study cancel: " + dir.File("a") +
                              " holds no Slurm jobs (no slurm/jobs.tsv): it was never submitted with --executor slurm\n");
}

} // namespace
