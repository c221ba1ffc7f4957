/*
 * Sends the unfinished rows of a sweep to Slurm as a job array with a dependent summary job, and
 * works out later how those jobs stand. Execute calls Submit, which writes the scripts and the
 * task list, runs sbatch twice and rewrites jobs.tsv after each job it gets; Watch then follows
 * the jobs if waiting was asked for. Another process can rebuild the same picture with
 * ReadSubmissions and ask squeue through FindActiveJobs. One numbering holds it all together:
 * array task i, Rows[i] and line i + 1 of the task list must name the same plan row.
 */
#include "study/slurm.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "io/run_contract.h"
#include "study/captured_process.h"
#include "study/result_files.h"
#include "study/run_set.h"
#include "study/sweep_status.h"
#include "study/text_util.h"

namespace fs = std::filesystem;

namespace study {
namespace {

using Clock = std::chrono::steady_clock;

const char *kJobsHeader = "submission\tjob\tkind\truns\ttasks\tsubmitted";

// Measured on the steady clock, so a change of the system time can neither shorten nor stretch the
// polling and outage limits in Watch.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// gmtime_r fills the caller's struct instead of a shared static one. The text, such as
// 2024-03-01T11:00:00Z, takes 20 characters and its end mark, well within the buffer.
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Stricter than a number parser: no sign, no blanks, and an empty text does not count. Job ids are
// kept as text and go through this test before they are used.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// sbatch reads % in a file name as the start of a pattern (%j, %A, %a):
// a folder's own % must be doubled.
std::string EscapeFilePattern(const std::string &path)
{
    // Only the folder part may go through here: "/data/50%a" becomes "/data/50%%a", while the %A,
    // %a and %j that the submit commands append afterwards must stay single to be expanded.
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

// The job's name in squeue: the sweep's folder name, so that a user's
// several sweeps can be told apart.
std::string JobName(const std::string &dir)
{
    // filename() is empty for a path that ends in a slash, so "/data/s1/" gives "kelmara-sweep"
    // where "/data/s1" gives "kelmara-s1".
    std::string name = fs::path(dir).filename().string();
    if (name.empty())
        name = "sweep";
    std::string jobName = "kelmara-";
    jobName += name;
    return jobName;
}

std::string JobsPath(const std::string &dir)
{
    return (fs::path(SlurmFolder(dir)) / "jobs.tsv").string();
}

// sbatch --parsable prints "<id>" or "<id>;<cluster>".
std::optional<std::string> ParseJobId(const std::string &out)
{
    // For "812;alpha" and a line end, trimming and cutting at the semicolon leave "812". Without a
    // semicolon find returns npos and substr keeps the whole text.
    std::string_view text = Trim(out);
    text = text.substr(0, text.find(';'));
    if (!AllDigits(text))
        return std::nullopt;
    return std::string(text);
}

// A separator goes in only once something has been joined, so {"812", "813"} gives "812,813". The
// callers pass job ids that are not empty.
std::string Join(const std::vector<std::string> &words, const char *separator)
{
    std::string joined;
    for (const std::string &word : words) {
        if (!joined.empty())
            joined += separator;
        joined += word;
    }
    return joined;
}

} // namespace

std::string SlurmFolder(const std::string &dir)
{
    return (fs::path(dir) / "slurm").string();
}

// Fields are written without any escaping, so none may hold a tab or a line end. ParseJobRecords
// reads the same six fields back in this order.
std::string FormatJobRecords(const std::vector<SlurmJobRecord> &records)
{
    std::ostringstream text;
    text << kJobsHeader << '\n';
    for (const SlurmJobRecord &r : records)
        text << r.Submission << '\t' << r.JobId << '\t' << r.Kind << '\t' << r.Runs << '\t' << r.TasksFile << '\t'
             << r.Submitted << '\n';
    return text.str();
}

// One bad line refuses the whole text, so a caller never works with part of the jobs. On failure
// *error is written without a null test: the pointer must be valid.
std::optional<std::vector<SlurmJobRecord>> ParseJobRecords(const std::string &text, std::string *error)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kJobsHeader) {
        *error = "the first line is not the job records' header";
        return std::nullopt;
    }
    std::vector<SlurmJobRecord> records;
    int lineNumber = 1;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.empty())
            continue;
        const std::vector<std::string> fields = SplitTabs(line);
        // The field count is tested before any field is read. A line of another length leaves both
        // numbers empty, and the condition below then stops before it reaches fields[1] or
        // fields[2]. A summary record has an empty fifth field, which must still count towards the
        // six.
        const std::optional<int64_t> submission = fields.size() == 6 ? ParseInteger(fields[0]) : std::nullopt;
        const std::optional<int64_t> runs = fields.size() == 6 ? ParseInteger(fields[3]) : std::nullopt;
        if (!submission || *submission < 1 || !runs || *runs < 0 || !AllDigits(fields[1]) ||
            (fields[2] != "array" && fields[2] != "summary")) {
            *error = "line " + std::to_string(lineNumber) + " is not a job record";
            return std::nullopt;
        }
        SlurmJobRecord record;
        record.Submission = static_cast<int>(*submission);
        record.JobId = fields[1];
        record.Kind = fields[2];
        record.Runs = static_cast<int>(*runs);
        record.TasksFile = fields[4];
        record.Submitted = fields[5];
        records.push_back(std::move(record));
    }
    return records;
}

std::string FormatTaskList(const std::vector<int> &rows)
{
    std::string text;
    for (int row : rows) {
        text += std::to_string(row);
        text += '\n';
    }
    return text;
}

std::optional<std::vector<int>> ParseTaskList(const std::string &text)
{
    std::vector<int> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line that is no usable row refuses the whole list; skipping it would shift every later
        // task onto another row. The upper limit also keeps the cast to int in range.
        const std::optional<int64_t> row = ParseInteger(line);
        if (!row || *row < 0 || *row > 100000000)
            return std::nullopt;
        rows.push_back(static_cast<int>(*row));
    }
    return rows;
}

std::optional<std::vector<SlurmSubmission>> ReadSubmissions(const std::string &dir, std::string *error)
{
    std::vector<SlurmSubmission> submissions;
    const std::string path = JobsPath(dir);
    std::error_code ec;
    // A missing jobs.tsv is a valid answer, no submissions, and not an error; *error stays
    // untouched.
    if (!fs::exists(path, ec))
        return submissions;
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string problem;
    const std::optional<std::vector<SlurmJobRecord>> records = ParseJobRecords(*text, &problem);
    if (!records) {
        *error = path + ": " + problem;
        return std::nullopt;
    }
    // Brings the array record and the summary record of one submission together under its number,
    // and hands them back in ascending order, oldest first. A submission without a summary record
    // keeps an empty SummaryJob, which FindActiveJobs allows for.
    std::map<int, SlurmSubmission> byNumber;
    for (const SlurmJobRecord &record : *records) {
        SlurmSubmission &s = byNumber[record.Submission];
        s.Number = record.Submission;
        s.Submitted = record.Submitted;
        if (record.Kind == "summary") {
            s.SummaryJob = record.JobId;
            continue;
        }
        s.ArrayJob = record.JobId;
        // The recorded name, such as slurm/tasks-2.txt, is relative to the sweep's folder and must
        // be joined to it, not to the current folder.
        const std::string listPath = (fs::path(dir) / record.TasksFile).string();
        const std::optional<std::string> list = ReadTextFile(listPath);
        const std::optional<std::vector<int>> rows = list ? ParseTaskList(*list) : std::nullopt;
        if (!rows) {
            *error = "cannot read the task list " + listPath + " of job " + record.JobId;
            return std::nullopt;
        }
        s.Rows = *rows;
    }
    for (auto &[number, submission] : byNumber)
        submissions.push_back(std::move(submission));
    return submissions;
}

// squeue's codes for the array's job id, the task index, the long state name and the reason.
// ParseQueue splits at the first three bars, so the order matters, and the reason comes last
// because it takes the rest of the line.
const char *const kQueueFormat = "%F|%K|%T|%r";

std::vector<QueueEntry> ParseQueue(const std::string &text)
{
    std::vector<QueueEntry> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find('|');
        // Once a bar is not found, npos is handed on instead of being used in a + 1, which would
        // wrap to 0 and search from the start again. Testing c alone therefore covers all three.
        const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
        const size_t c = b == std::string::npos ? b : line.find('|', b + 1);
        if (c == std::string::npos)
            continue;
        QueueEntry entry;
        entry.JobId = std::string(Trim(std::string_view(line).substr(0, a)));
        const std::string_view task = Trim(std::string_view(line).substr(a + 1, b - a - 1));
        // A job that is not an array has no plain number here (squeue prints N/A) and gets -1, the
        // value FindQueueEntry is given for the summary job.
        const std::optional<int64_t> number = AllDigits(task) ? ParseInteger(task) : std::nullopt;
        entry.Task = number ? static_cast<int>(*number) : -1;
        entry.State = std::string(Trim(std::string_view(line).substr(b + 1, c - b - 1)));
        entry.Reason = std::string(Trim(std::string_view(line).substr(c + 1)));
        // Lines without a numeric job id or a state are dropped, so other text in squeue's output
        // cannot become an entry.
        if (AllDigits(entry.JobId) && !entry.State.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// A state that is not in this set, an unknown one included, counts as still active: the job goes
// on being followed and FindActiveJobs goes on listing it.
bool IsEndedState(const std::string &state)
{
    static const std::set<std::string> ended = {"BOOT_FAIL", "CANCELLED",     "COMPLETED", "DEADLINE",
                                                "FAILED",    "NODE_FAIL",     "OUT_OF_MEMORY", "PREEMPTED",
                                                "REVOKED",   "SPECIAL_EXIT",  "TIMEOUT"};
    return ended.count(state) > 0;
}

// Watch uses this to leave waiting tasks alone between polls. A waiting state that is not listed
// costs extra reads of run folders, not a wrong result.
bool IsWaitingState(const std::string &state)
{
    static const std::set<std::string> waiting = {"PENDING", "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD",
                                                  "RESV_DEL_HOLD"};
    return waiting.count(state) > 0;
}

QueueQuery QueryQueue(const std::vector<std::string> &jobIds)
{
    QueueQuery query;
    // With no ids there is nothing to ask, so the query counts as answered without starting
    // squeue.
    if (jobIds.empty()) {
        query.Answered = true;
        return query;
    }
    // --array gives each task its own line instead of one line for a range of waiting tasks, and
    // --states=all keeps jobs that ended a short while ago in the answer.
    const CapturedRun run = RunCapturing({"squeue", "--noheader", "--array", "--states=all", "--jobs=" + Join(jobIds, ","),
                                          std::string("--format=") + kQueueFormat});
    if (!run.Started) {
        query.SlurmMissing = true;
        query.Error = run.Error;
        return query;
    }
    // Asked about nothing but jobs it has forgotten, squeue fails with
    // "Invalid job id specified": they ended long enough ago.
    if (run.ExitCode != 0 && run.Err.find("Invalid job id") == std::string::npos) {
        query.Error = "squeue: " + run.Describe();
        return query;
    }
    // Reached after the "Invalid job id" failure as well. Callers read a job without an entry as
    // one that has ended.
    query.Answered = true;
    query.Entries = ParseQueue(run.Out);
    return query;
}

// The result points into entries and is valid only while that vector is neither changed nor
// destroyed.
const QueueEntry *FindQueueEntry(const std::vector<QueueEntry> &entries, const std::string &jobId, int task)
{
    for (const QueueEntry &entry : entries)
        if (entry.JobId == jobId && entry.Task == task)
            return &entry;
    return nullptr;
}

ActiveJobs FindActiveJobs(const std::string &dir)
{
    ActiveJobs active;
    const std::optional<std::vector<SlurmSubmission>> submissions = ReadSubmissions(dir, &active.Error);
    if (!submissions)
        return active;
    std::vector<std::string> summaries, arrays;
    for (const SlurmSubmission &s : *submissions) {
        if (!s.SummaryJob.empty())
            summaries.push_back(s.SummaryJob);
        if (!s.ArrayJob.empty())
            arrays.push_back(s.ArrayJob);
    }
    // The array's end, by cancelling too, is what an afterany dependency waits for, so the summary
    // jobs have to come before the arrays for whoever cancels in this order.
    std::vector<std::string> ids = summaries;
    ids.insert(ids.end(), arrays.begin(), arrays.end());
    const QueueQuery query = QueryQueue(ids);
    // Known is set with no Ids here: the caller gets an assumption with its Note, unlike the
    // failed query below, which leaves Known false.
    if (query.SlurmMissing) {
        active.Known = true;
        active.Note = "squeue is not on PATH here, so the Slurm jobs recorded in " + JobsPath(dir) +
                      " are taken to have ended";
        return active;
    }
    if (!query.Answered) {
        active.Error = "cannot ask Slurm whether the jobs recorded in " + JobsPath(dir) + " still run (" +
                       query.Error + ")";
        return active;
    }
    active.Known = true;
    for (const std::string &id : ids) {
        // All tasks of an array carry its job id, so one unfinished task is enough: job 812 with
        // task 0 COMPLETED and task 1 RUNNING is active. A job with no entry is not.
        const bool running = std::any_of(query.Entries.begin(), query.Entries.end(), [&](const QueueEntry &e) {
            return e.JobId == id && !IsEndedState(e.State);
        });
        if (running)
            active.Ids.push_back(id);
    }
    return active;
}

// Must follow the --output pattern of ArraySubmitCommand: %A_%a.out for job 812, task 3 is
// 812_3.out. An --output among the user's sbatch options sends the log elsewhere.
std::string TaskLogPath(const std::string &dir, const std::string &job, int task)
{
    std::string name = job;
    name += '_';
    name += std::to_string(task);
    name += ".out";
    return (fs::path(SlurmFolder(dir)) / "log" / name).string();
}

// The counterpart of the %j-summary.out pattern in SummarySubmitCommand.
std::string SummaryLogPath(const std::string &dir, const std::string &job)
{
    std::string name = job;
    name += "-summary.out";
    return (fs::path(SlurmFolder(dir)) / "log" / name).string();
}

std::string ArrayScript(const SlurmOptions &options)
{
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "# One task of a kelmara sweep: array task i runs the plan row on line\n"
      << "# i + 1 of the task list given as the argument. Written and submitted\n"
      << "# by kelmara-study run --executor slurm.\n"
      << "set -eu\n"
      << "tasks=$1\n"
      << "index=$(sed -n \"$((SLURM_ARRAY_TASK_ID + 1))p\" \"$tasks\")\n"
      << "if [ -z \"$index\" ]; then\n"
      << "  echo \"array task $SLURM_ARRAY_TASK_ID: no line $((SLURM_ARRAY_TASK_ID + 1)) in $tasks\" >&2\n"
      << "  exit 1\n"
      << "fi\n"
      << "exec " << ShellCommandLine({options.Study, "run-one", options.Dir}) << " \"$index\"\n";
    return s.str();
}

std::string SummaryScript(const SlurmOptions &options)
{
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "# The summary of a kelmara sweep, after its array of runs. Written and\n"
      << "# submitted by kelmara-study run --executor slurm.\n"
      << "exec " << ShellCommandLine({options.Study, "summary", options.Dir}) << "\n";
    return s.str();
}

std::vector<std::string> ArraySubmitCommand(const SlurmOptions &options, const std::string &taskList, int tasks)
{
    const std::string slurm = SlurmFolder(options.Dir);
    std::vector<std::string> command = {
        "sbatch", "--parsable", "--job-name=" + JobName(options.Dir), "--chdir=" + options.Dir,
        "--output=" + EscapeFilePattern(slurm) + "/log/%A_%a.out",
    };
    // With 0 the option is left out, so the cluster's default or the user's own option decides.
    if (options.CpusPerTask > 0)
        command.push_back("--cpus-per-task=" + std::to_string(options.CpusPerTask));
    command.insert(command.end(), options.SbatchArgs.begin(), options.SbatchArgs.end());
    // The range includes both ends: 3 tasks with MaxRunning 2 give --array=0-2%2. tasks must be at
    // least 1, which Execute ensures by refusing empty rows.
    std::string array = "--array=0-" + std::to_string(tasks - 1);
    if (options.MaxRunning > 0) {
        array += '%';
        array += std::to_string(options.MaxRunning);
    }
    command.push_back(array);
    // sbatch takes options only before the script's name. What follows it goes to the script, so
    // the task list arrives as $1.
    command.push_back(slurm + "/array.sh");
    command.push_back(taskList);
    return command;
}

std::vector<std::string> SummarySubmitCommand(const SlurmOptions &options, const std::string &arrayJob)
{
    const std::string slurm = SlurmFolder(options.Dir);
    std::vector<std::string> command = {
        "sbatch", "--parsable", "--job-name=" + JobName(options.Dir) + "-summary", "--chdir=" + options.Dir,
        "--output=" + EscapeFilePattern(slurm) + "/log/%j-summary.out", "--cpus-per-task=1",
    };
    command.insert(command.end(), options.SbatchArgs.begin(), options.SbatchArgs.end());
    // afterany: the summary is written whatever became of the runs; it lists
    // the failed ones.
    command.push_back("--dependency=afterany:" + arrayJob);
    command.push_back(slurm + "/summary.sh");
    return command;
}

SlurmExecutor::SlurmExecutor(SlurmOptions options) : options_(std::move(options)) {}

// Files first, then the array, its record, the summary job and its record. Each failure returns
// false with error_ set, and once the array is in, a failure also cancels what was submitted.
bool SlurmExecutor::Submit(const std::vector<int> &rows)
{
    const fs::path slurm = SlurmFolder(options_.Dir);
    std::error_code ec;
    // Slurm does not create the folder of --output, so log must exist before the first task
    // starts.
    fs::create_directories(slurm / "log", ec);
    if (ec) {
        error_ = "cannot make " + (slurm / "log").string() + ": " + ec.message();
        return false;
    }
    std::vector<SlurmJobRecord> records;
    if (const std::optional<std::string> text = ReadTextFile(JobsPath(options_.Dir))) {
        std::string problem;
        const std::optional<std::vector<SlurmJobRecord>> read = ParseJobRecords(*text, &problem);
        // Stops before anything is written: jobs.tsv is rewritten whole from records below, and
        // going on without the unreadable ones would lose their job ids.
        if (!read) {
            error_ = JobsPath(options_.Dir) + ": " + problem;
            return false;
        }
        records = *read;
    }
    // One more than the highest number recorded, not the number of lines: records numbered 1, 1, 2
    // and 2 lead to 3, and an empty file to 1.
    int number = 1;
    for (const SlurmJobRecord &r : records)
        number = std::max(number, r.Submission + 1);

    const std::string tasksName = "tasks-" + std::to_string(number) + ".txt";
    const std::string taskList = (slurm / tasksName).string();
    // These must be on disk before sbatch runs, as a task may start at once and read the list.
    // Each submission has its own list, so tasks of an earlier array that still wait keep theirs.
    if (!WriteFileAtomically((slurm / "array.sh").string(), ArrayScript(options_), &error_) ||
        !WriteFileAtomically((slurm / "summary.sh").string(), SummaryScript(options_), &error_) ||
        !WriteFileAtomically(taskList, FormatTaskList(rows), &error_))
        return false;

    submission_ = {};
    submission_.Number = number;
    submission_.Rows = rows;
    submission_.Submitted = UtcNow();
    const int tasks = static_cast<int>(rows.size());
    const CapturedRun array = RunCapturing(ArraySubmitCommand(options_, taskList, tasks));
    const std::optional<std::string> arrayJob = array.Succeeded() ? ParseJobId(array.Out) : std::nullopt;
    if (!arrayJob) {
        error_ = "sbatch did not submit the array of runs: " +
                 (array.Succeeded() ? "it printed no job id (" + std::string(Trim(array.Out)) + ")" : array.Describe());
        return false;
    }
    submission_.ArrayJob = *arrayJob;
    // Recorded at once, so that the job is never lost, whatever comes next.
    records.push_back({number, *arrayJob, "array", tasks, "slurm/" + tasksName, submission_.Submitted});
    // A job that is not recorded could not be found again by ReadSubmissions, so it is cancelled
    // rather than left running.
    if (!WriteFileAtomically(JobsPath(options_.Dir), FormatJobRecords(records), &error_)) {
        RunCapturing({"scancel", *arrayJob});
        error_ += "; the array job " + *arrayJob + " was cancelled";
        return false;
    }

    // Has to come second, because its dependency names the array's job id.
    const CapturedRun summary = RunCapturing(SummarySubmitCommand(options_, *arrayJob));
    const std::optional<std::string> summaryJob = summary.Succeeded() ? ParseJobId(summary.Out) : std::nullopt;
    if (!summaryJob) {
        // A submission is whole or nothing: an array without its summary job
        // would be followed and resumed differently from every other.
        RunCapturing({"scancel", *arrayJob});
        error_ = "sbatch did not submit the summary job: " +
                 (summary.Succeeded() ? "it printed no job id (" + std::string(Trim(summary.Out)) + ")"
                                      : summary.Describe()) +
                 "; the array job " + *arrayJob + " was cancelled";
        return false;
    }
    submission_.SummaryJob = *summaryJob;
    records.push_back({number, *summaryJob, "summary", 0, "", submission_.Submitted});
    if (!WriteFileAtomically(JobsPath(options_.Dir), FormatJobRecords(records), &error_)) {
        RunCapturing({"scancel", *summaryJob, *arrayJob});
        error_ += "; the jobs " + *summaryJob + " and " + *arrayJob + " were cancelled";
        return false;
    }
    return true;
}

// The result is empty when nothing was submitted and also when waiting was not asked for; Error()
// tells the two apart. alreadyDone only sets where the progress count starts.
ExecutionResult SlurmExecutor::Execute(const Plan &plan, const std::vector<int> &rows, int alreadyDone,
                                       SweepObserver &observer)
{
    error_.clear();
    summaryState_.clear();
    if (rows.empty()) {
        error_ = "no runs to submit";
        return {};
    }
    if (!Submit(rows))
        return {};
    // The callback is optional, and calling an empty std::function would throw.
    if (options_.Submitted)
        options_.Submitted(submission_);
    if (!options_.Wait)
        return {};
    return Watch(plan, alreadyDone, observer);
}

// Wakes every 200 ms but asks squeue far less often; in between, run folders are checked against
// the last answer. It ends on a stop request, after squeue has failed for over 300 s, or when
// nothing is active any more. In the first two cases tasks still open get no outcome.
ExecutionResult SlurmExecutor::Watch(const Plan &plan, int alreadyDone, SweepObserver &observer)
{
    ExecutionResult result;
    const std::vector<int> &rows = submission_.Rows;
    const size_t tasks = rows.size();
    std::vector<char> ended(tasks, 0);
    std::vector<std::string> lastState(tasks);
    SweepProgress progress;
    progress.Total = static_cast<int>(plan.Rows.size());
    progress.Done = alreadyDone;

    const auto start = Clock::now();
    // Due at once, so the first pass asks squeue before it looks at any task.
    auto nextPoll = start;
    auto lastTick = start;
    bool failing = false;
    Clock::time_point failingSince = start;
    std::vector<QueueEntry> entries;
    bool summaryEnded = false; // and every task: nothing more will change

    // Setting ended[task] keeps later passes from reporting the task twice. Done starts from the
    // runs finished earlier, while EndedNow counts only those that ended during this watch.
    auto end = [&](size_t task, bool finished, const std::string &problem) {
        const PlanRow &row = plan.Rows[static_cast<size_t>(rows[task])];
        ended[task] = 1;
        RunOutcome outcome;
        outcome.Index = row.Index;
        outcome.Finished = finished;
        outcome.Problem = problem;
        if (finished) {
            ++progress.Done;
            if (const std::optional<std::string> record = ReadTextFile(RecordPath(options_.Dir, row))) {
                const auto values = ParseRunRecord(*record).Values;
                const auto elapsed = values.find("elapsed_s");
                if (elapsed != values.end())
                    outcome.Seconds = ParseDouble(elapsed->second).value_or(0);
            }
        } else {
            ++progress.Failed;
        }
        ++progress.EndedNow;
        progress.ElapsedSeconds = SecondsSince(start);
        result.Outcomes.push_back(outcome);
        observer.RunEnded(row, outcome, progress);
    };

    for (;;) {
        if (options_.StopRequested && options_.StopRequested()) {
            result.Stopped = true;
            break;
        }
        bool polled = false;
        if (Clock::now() >= nextPoll) {
            const QueueQuery query = QueryQueue({submission_.ArrayJob, submission_.SummaryJob});
            if (query.Answered) {
                polled = true;
                failing = false;
                // Replaced only by a real answer; during an outage the tasks are judged by the
                // last known entries. The summary pointer below points into this vector, so the
                // lookup has to follow the assignment.
                entries = query.Entries;
                const QueueEntry *summary = FindQueueEntry(entries, submission_.SummaryJob, -1);
                // Right after sbatch every job is listed: one that is not
                // any more ended long enough ago to be forgotten.
                if (summary)
                    summaryState_ = summary->State;
                // A summary job cancelled on its own leaves the runs going:
                // they are followed to their end.
                const bool arrayActive = std::any_of(entries.begin(), entries.end(), [&](const QueueEntry &e) {
                    return e.JobId == submission_.ArrayJob && !IsEndedState(e.State);
                });
                // Needs both: a summary that is CANCELLED while task 3 is RUNNING gives false, and
                // so does a finished array whose summary is still PENDING. A summary that is no
                // longer listed counts as ended.
                summaryEnded = (!summary || IsEndedState(summary->State)) && !arrayActive;
            } else {
                // Only the first failure in a row sets the time; any answer clears failing, so
                // separate short outages do not add up.
                if (!failing)
                    failingSince = Clock::now();
                failing = true;
                // A controller that restarts is away for a while; one that
                // stays away ends the waiting, not the jobs.
                if (SecondsSince(failingSince) > 300) {
                    error_ = query.Error.empty() ? "squeue cannot be run" : query.Error;
                    break;
                }
            }
            const double elapsed = SecondsSince(start);
            // Without a fixed setting the pause grows with the wait: 2 s up to the first minute, 5
            // s after 150 s, 10 s from 300 s on. It is counted from after squeue's return, so a
            // slow squeue is not called again at once.
            const double interval =
                options_.PollSeconds > 0 ? options_.PollSeconds : std::clamp(elapsed / 30.0, 2.0, 10.0);
            nextPoll = Clock::now() + std::chrono::milliseconds(static_cast<int>(interval * 1000));
        }

        // Built anew on each pass because it holds pointers, and a poll may have replaced entries.
        const std::map<int, const QueueEntry *> taskEntries = TasksOf(entries, submission_.ArrayJob);
        int running = 0;
        for (size_t task = 0; task < tasks; ++task) {
            if (ended[task])
                continue;
            // A task that waits cannot have changed its folder: skip the
            // file system between polls.
            if (!polled && !summaryEnded && IsWaitingState(lastState[task]))
                continue;
            const PlanRow &row = plan.Rows[static_cast<size_t>(rows[task])];
            const auto entry = taskEntries.find(static_cast<int>(task));
            const RowFacts facts = GatherRowFacts(options_.Dir, row, submission_.ArrayJob, static_cast<int>(task),
                                                  entry == taskEntries.end() ? nullptr : entry->second, false);
            lastState[task] = facts.TaskState;
            const RowStatus status = ClassifyRow(facts);
            const bool taskEnded = !facts.TaskState.empty() && IsEndedState(facts.TaskState);
            // The order matters. A finished row is taken first, whatever squeue says. A failed row
            // is believed only once its task has ended in a state other than COMPLETED, since the
            // record of a completed task may still turn up. A task cancelled before it started
            // leaves a row that was not run. Anything else stays open for the next pass unless
            // everything has ended.
            if (status.State == RowState::Finished) {
                end(task, true, {});
            } else if (status.State == RowState::Failed && taskEnded && facts.TaskState != "COMPLETED") {
                end(task, false, status.Problem);
            } else if (status.State == RowState::NotRun && facts.TaskState == "CANCELLED") {
                end(task, false, status.Problem);
            } else if (summaryEnded) {
                // Everything has ended: what has no record now did not finish
                // (a completed task whose record is not visible here yet is
                // left to `status` later).
                end(task, false, status.Problem.empty() ? "it ended without its run record" : status.Problem);
            } else if (status.State == RowState::Running) {
                ++running;
            }
        }
        progress.Running = running;
        // Tested after the loop over the tasks, so the last pass has given every open task its
        // outcome.
        if (summaryEnded)
            break;
        // The loop turns about five times a second; the observer hears of progress at most once a
        // second.
        if (SecondsSince(lastTick) >= 1.0) {
            lastTick = Clock::now();
            progress.ElapsedSeconds = SecondsSince(start);
            observer.Tick(progress);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return result;
}

} // namespace study
