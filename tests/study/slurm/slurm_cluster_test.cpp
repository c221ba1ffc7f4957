// Sweeps submitted to a real Slurm cluster (SLURM_CONF names it; the test
// command starts one with scripts/slurm-test-cluster.sh run): kelmara-study
// run --executor slurm, status and cancel as whole processes, with the real
// engine, sbatch, squeue and scancel.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "study/captured_process.h"
#include "study/plan.h"
#include "study/slurm_executor.h"
#include "study/sweep.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kStudy = KELMARA_STUDY;
const std::string kEngine = KELMARA_ENGINE;
const std::string kExample = std::string(KELMARA_SOURCE_DIR) + "/examples/example.txt";

class SlurmSweep : public testing::Test {
protected:
    void SetUp() override
    {
        // No cluster named means the test is skipped, but a named cluster that does not answer
        // sinfo is a failure. Either way GoogleTest does not go on to the test body.
        if (std::getenv("SLURM_CONF") == nullptr)
            GTEST_SKIP() << "SLURM_CONF is not set: run these tests through scripts/slurm-test-cluster.sh run";
        const study::CapturedRun sinfo = study::RunCapturing({"sinfo", "-h", "-o", "%t"});
        ASSERT_TRUE(sinfo.Succeeded()) << sinfo.Describe();
    }
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> ExampleSweep(const std::string &out)
{
    // K = 2 and 3 with two runs each make four plan rows, numbered 0 to 3: K2_R1, K2_R2, K3_R1,
    // K3_R2. Seeds count up from 101, so row 3 runs with 104. Only the output folder varies, so
    // two sweeps made here can be compared file by file.
    return {kStudy, "run", kExample, "-N150", "-A2", "-L10", "-r1", "-c2", "-K2-3", "--runs", "2",
            "-I200", "--seed", "101", "--out", out};
}

std::vector<std::string> With(std::vector<std::string> command, const std::vector<std::string> &more)
{
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

study::SlurmSubmission LatestSubmission(const std::string &out)
{
    std::string error;
    const auto submissions = study::ReadSubmissions(out, &error);
    // EXPECT is used since ASSERT cannot return from a function with a value; the empty submission
    // below keeps back() from being called on an empty list.
    EXPECT_TRUE(submissions && !submissions->empty()) << error;
    return submissions && !submissions->empty() ? submissions->back() : study::SlurmSubmission{};
}

// Whether squeue lists any of the jobs as queued or running.
bool AnyActive(const std::vector<std::string> &jobs)
{
    const study::QueueQuery query = study::QueryQueue(jobs);
    EXPECT_TRUE(query.Answered) << query.Error;
    // Being listed is not enough: squeue can go on showing a job for a while after it ended, so
    // the state decides.
    for (const study::QueueEntry &entry : query.Entries)
        if (!study::IsEndedState(entry.State))
            return true;
    return false;
}

void WaitUntilEnded(const std::vector<std::string> &jobs)
{
    // The queue is asked again after a pause of 200 ms, with 300 s as the limit. ASSERT leaves
    // this function alone, so a caller goes on with its next statement.
    const auto start = Clock::now();
    while (AnyActive(jobs)) {
        ASSERT_LT(SecondsSince(start), 300) << "the jobs did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string StatusLine(const std::string &status, const std::string &state)
{
    // rfind with position 0 can match at the start of a line alone, so "finished" finds "
    // finished  4" but not a message that merely contains the word. With no such line the result
    // is empty, which fails the comparison in the test.
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  " + state, 0) == 0)
            return line;
    return {};
}

// K = 2..3 x 2 runs of the example data as a job array, waited for: every
// result file byte for byte as the local executor makes it from the same plan,
// and the same table.
TEST_F(SlurmSweep, WaitedForAndIdenticalToALocalSweep)
{
    TempDir dir;
    const std::string out = dir.File("on slurm"); // a space the batch scripts must carry
    const auto start = Clock::now();
    // The text after --sbatch-args is one argument that holds two sbatch options. With --wait the
    // process returns after the jobs have ended, so their files can be read at once.
    const ProcessResult run =
        RunProcess(With(ExampleSweep(out), {"--executor", "slurm", "--wait", "--sbatch-args", "--time=10 --mem=200"}));
    const double seconds = SecondsSince(start);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::cout << "Submitted and waited for 4 runs in " << seconds << " s\n";

    const study::SlurmSubmission submission = LatestSubmission(out);
    EXPECT_EQ(submission.Number, 1);
    EXPECT_EQ(submission.Rows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_NE(run.out.find("Submitted 4 of 4 runs to Slurm: array job " + submission.ArrayJob + ", then summary job " +
                           submission.SummaryJob),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("squeue -j " + submission.ArrayJob + "," + submission.SummaryJob), std::string::npos);
    int finishedLines = 0;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        finishedLines += line.find(" finished in ") != std::string::npos;
    EXPECT_EQ(finishedLines, 4) << run.err;
    EXPECT_NE(run.err.find("Wrote " + out + "/summary.tsv (summary job " + submission.SummaryJob + ")"),
              std::string::npos)
        << run.err;

    const std::string local = dir.File("local");
    // Without --executor the same command runs on this machine with the same seeds, which is what
    // makes a byte for byte comparison possible.
    const ProcessResult localRun = RunProcess(ExampleSweep(local));
    ASSERT_EQ(localRun.exitCode, 0) << localRun.err;
    std::string error;
    const std::optional<study::Plan> plan = study::ReadPlan(out, &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->Rows.size(), 4u);
    for (const study::PlanRow &row : plan->Rows) {
        // The run record has to exist but is not compared; the four files below are.
        ASSERT_TRUE(fs::exists(out + "/" + row.Folder + "/example.txtRun.txt")) << row.Folder;
        for (const char *file : {"TR.txt", "AL.txt", "AP.png", "LH.png"}) {
            const std::string name = row.Folder + "/example.txt" + file;
            EXPECT_EQ(ReadWholeFile(out + "/" + name), ReadWholeFile(local + "/" + name)) << name;
        }
        // Two empty files would also compare equal, so one result is checked for content.
        EXPECT_FALSE(ReadWholeFile(out + "/" + row.Folder + "/example.txtTR.txt").empty());
    }
    EXPECT_EQ(ReadWholeFile(out + "/summary.tsv"), ReadWholeFile(local + "/summary.tsv"));

    const ProcessResult status = RunProcess({kStudy, "status", out});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(StatusLine(status.out, "finished"), "  finished  4") << status.out;
    EXPECT_NE(status.out.find("Summary table: " + out + "/summary.tsv"), std::string::npos) << status.out;
}

// A run that fails on the cluster (its plan row pointed at a data file that
// is not there while the held jobs were released) is shown by status with the
// engine's output; the same run command then submits that run alone.
TEST_F(SlurmSweep, FailedRunReportedAndResubmittedAlone)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    // --hold passes through to sbatch: the jobs wait until released.
    const ProcessResult held =
        RunProcess(With(ExampleSweep(out), {"--executor", "slurm", "--max-running", "2", "--sbatch-args", "--hold"}));
    ASSERT_EQ(held.exitCode, 0) << held.err;
    const study::SlurmSubmission first = LatestSubmission(out);
    const study::QueueQuery queue = study::QueryQueue({first.ArrayJob, first.SummaryJob});
    ASSERT_TRUE(queue.Answered) << queue.Error;
    // Four array tasks and the summary job. Waiting tasks must come back one by one, although
    // squeue by default folds them into a single line.
    ASSERT_EQ(queue.Entries.size(), 5u);
    for (const study::QueueEntry &entry : queue.Entries)
        EXPECT_EQ(entry.Reason, "JobHeldUser") << entry.JobId << "_" << entry.Task;
    const ProcessResult waiting = RunProcess({kStudy, "status", out});
    EXPECT_EQ(StatusLine(waiting.out, "waiting"), "  waiting   4  K2_R1 K2_R2 K3_R1 K3_R2") << waiting.out;

    // The tasks read plan.tsv when they start, not when submitted, so an edit made while they are
    // held takes effect. The first text is kept to be put back.
    const std::string planText = ReadWholeFile(out + "/plan.tsv");
    // The pattern starts with the folder and a tab so that it hits row K3_R2 and not the other
    // three, whose commands name the same data file.
    WriteWholeFile(out + "/plan.tsv", Replace(planText, "K3_R2\tkelmara -Dl -Fexample.txt", "K3_R2\tkelmara -Dl -Fmissing.txt"));
    const study::CapturedRun release = study::RunCapturing({"scontrol", "release", first.ArrayJob, first.SummaryJob});
    ASSERT_TRUE(release.Succeeded()) << release.Describe();
    // The plan may be restored only after the jobs end: a task starting later would read the good
    // row and not fail.
    WaitUntilEnded({first.ArrayJob, first.SummaryJob});
    WriteWholeFile(out + "/plan.tsv", planText);

    const ProcessResult status = RunProcess({kStudy, "status", out});
    // status succeeds even when a run has failed; the failure is in its output.
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(StatusLine(status.out, "finished"), "  finished  3") << status.out;
    EXPECT_EQ(StatusLine(status.out, "failed"), "  failed    1  K3_R2") << status.out;
    EXPECT_NE(status.out.find("K3_R2 (row 3, K = 3, seed 104): the engine exited with code 1"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("Cannot open file"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(": COMPLETED"), std::string::npos) << status.out; // the summary job
    // The summary job ran after the array and left the failed run out.
    EXPECT_NE(ReadWholeFile(out + "/summary.tsv").find("\n3\t1\t1\t"), std::string::npos) << ReadWholeFile(out + "/summary.tsv");

    const std::string keptRecord = ReadWholeFile(out + "/K2_R1/example.txtRun.txt");
    // The plan file is back to its first text, while --hold and --max-running are gone: such
    // options may change without making it another sweep.
    const ProcessResult again = RunProcess(With(ExampleSweep(out), {"--executor", "slurm", "--wait"}));
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Submitted 1 of 4 runs to Slurm"), std::string::npos) << again.out;
    const study::SlurmSubmission second = LatestSubmission(out);
    EXPECT_EQ(second.Number, 2);
    // Three finished runs are passed over. The new submission gets the next number, which also
    // names its task file, and that file lists the plan row to run.
    EXPECT_EQ(second.Rows, (std::vector<int>{3}));
    EXPECT_EQ(ReadWholeFile(out + "/slurm/tasks-2.txt"), "3\n");
    EXPECT_EQ(ReadWholeFile(out + "/K2_R1/example.txtRun.txt"), keptRecord); // not redone
    EXPECT_TRUE(fs::exists(out + "/K3_R2/example.txtRun.txt"));
    EXPECT_FALSE(fs::exists(out + "/K3_R2/engine.exit"));
    // The K = 3 line moves from 1 and 1 to 2 and 0: both runs are in the table and none is left
    // out.
    EXPECT_NE(ReadWholeFile(out + "/summary.tsv").find("\n3\t2\t0\t"), std::string::npos) << ReadWholeFile(out + "/summary.tsv");

    // Nothing left to do: nothing is submitted.
    const ProcessResult done = RunProcess(With(ExampleSweep(out), {"--executor", "slurm"}));
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("All 4 runs are finished; nothing to submit."), std::string::npos) << done.err;
    // A command with nothing to do succeeds and must not add a third submission.
    EXPECT_EQ(LatestSubmission(out).Number, 2);
}

// Ctrl+C while waiting leaves the jobs running and says how to cancel them;
// neither a local run nor a second submission of the sweep is accepted
// meanwhile; cancel ends them and leaves only finished runs.
TEST_F(SlurmSweep, InterruptedWaitLeavesJobsThatCancelEnds)
{
    TempDir dir;
    // The engine makes a data set of 400 individuals and 200 loci, against 150 and 10 in the
    // example. The sweep has to be still going when the interrupt, the refused commands and the
    // cancel arrive.
    const ProcessResult made = RunProcess(
        {kEngine, "-Do", "-Fsim.txt", "-N400", "-A2", "-L200", "-K3", "-I1", "-j10", "-o" + dir.Path(), "-s3"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string out = dir.File("sweep");
    const std::vector<std::string> sweep = {kStudy, "run", dir.File("sim.txt"), "-N400", "-A2", "-L200", "-K1-3",
                                            "--runs", "2", "-I3000", "--seed", "7", "--out", out};

    const pid_t waiter = StartProcess(With(sweep, {"--executor", "slurm", "--max-running", "1", "--wait"}),
                                      dir.File("wait.out"), dir.File("wait.err"));
    const auto start = Clock::now();
    // The folder of the first run shows that the jobs are submitted and one has started, so the
    // signal meets a process that is waiting. After 120 s the loop gives up and the check below
    // fails.
    while (!fs::exists(out + "/K1_R1") && SecondsSince(start) < 120)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(out + "/K1_R1"));
    // The signal goes to the waiting process alone, not to a process group as from a terminal.
    // SIGINT is 2, so the status expected is 130, as a shell reports it.
    kill(waiter, SIGINT);
    EXPECT_EQ(WaitProcess(waiter), 128 + SIGINT);
    const std::string err = ReadWholeFile(dir.File("wait.err"));
    EXPECT_NE(err.find("Stopped following the jobs (signal 2). They go on in Slurm"), std::string::npos) << err;
    EXPECT_NE(err.find("Cancel them: kelmara-study cancel " + out), std::string::npos) << err;

    const study::SlurmSubmission submission = LatestSubmission(out);
    const std::vector<std::string> jobs = {submission.ArrayJob, submission.SummaryJob};
    ASSERT_TRUE(AnyActive(jobs));
    // At most one task at a time: the others wait on the array's limit.
    const study::QueueQuery queue = study::QueryQueue({submission.ArrayJob});
    int running = 0;
    for (const study::QueueEntry &entry : queue.Entries)
        running += entry.State == "RUNNING";
    // Between two tasks none may be running, so 0 passes as well.
    EXPECT_LE(running, 1);

    // The bare command is a local run, the other a second submission. Both must be refused, as
    // they name the output folder that the queued jobs are writing to.
    for (const std::vector<std::string> &command : {sweep, With(sweep, {"--executor", "slurm"})}) {
        const ProcessResult refused = RunProcess(command);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("has Slurm jobs queued or running (jobs " + submission.SummaryJob + ", " +
                                   submission.ArrayJob + ")"),
                  std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(LatestSubmission(out).Number, 1);

    const ProcessResult cancel = RunProcess({kStudy, "cancel", out});
    EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
    EXPECT_NE(cancel.out.find("Cancelled jobs " + submission.SummaryJob + ", " + submission.ArrayJob + "."),
              std::string::npos)
        << cancel.out;
    // cancel returns once squeue shows them ended.
    EXPECT_FALSE(AnyActive(jobs));
    const study::QueueQuery after = study::QueryQueue(jobs);
    // The summary job is no array, so it is looked up with task -1. The cancel must reach it
    // before it has run, which is why no summary.tsv may appear.
    const study::QueueEntry *summary = study::FindQueueEntry(after.Entries, submission.SummaryJob, -1);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->State, "CANCELLED");
    EXPECT_FALSE(fs::exists(out + "/summary.tsv"));
    // A cancelled run removes its unfinished folder: only finished runs stay.
    int finished = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(out)) {
        if (!entry.is_directory() || entry.path().filename() == "slurm")
            continue;
        EXPECT_TRUE(fs::exists(entry.path() / "sim.txtRun.txt")) << entry.path();
        ++finished;
    }
    // Three values of K with two runs each make six. Fewer must have finished, and none at all
    // passes too.
    EXPECT_LT(finished, 6);

    const ProcessResult status = RunProcess({kStudy, "status", out});
    EXPECT_EQ(StatusLine(status.out, "running"), "  running   0") << status.out;
    EXPECT_EQ(StatusLine(status.out, "waiting"), "  waiting   0") << status.out;
    // Cancelling again is no error: exit code 0 and a message on stdout.
    const ProcessResult nothing = RunProcess({kStudy, "cancel", out});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "No job of " + out + " is queued or running.\n");
}

// sbatch's own refusal of the user's options reaches the user, and nothing is
// recorded: the same command with options Slurm takes submits the sweep.
TEST_F(SlurmSweep, SbatchRefusalReported)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    const ProcessResult refused =
        RunProcess(With(ExampleSweep(out), {"--executor", "slurm", "--sbatch-args", "--partition=nonesuch"}));
    EXPECT_EQ(refused.exitCode, 1);
    // The program's own prefix is followed by what sbatch wrote, so the user sees the cause, here
    // the unknown partition.
    EXPECT_NE(refused.err.find("kelmara-study run: sbatch did not submit the array of runs: sbatch: error:"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("partition"), std::string::npos) << refused.err;
    // With no jobs.tsv the retry in the same folder counts as the first submission, hence Number 1
    // below.
    EXPECT_FALSE(fs::exists(out + "/slurm/jobs.tsv"));
    const ProcessResult accepted =
        RunProcess(With(ExampleSweep(out), {"--executor", "slurm", "--wait", "--sbatch-args", "--partition=debug"}));
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_EQ(LatestSubmission(out).Number, 1);
    EXPECT_TRUE(fs::exists(out + "/summary.tsv"));
}

} // namespace
