/*
 * Reads and writes the texts through which a sweep and Slurm know each other: job records, task
 * lists, sbatch's job id and squeue's listing. ReadSubmissions() parses the records, joins those
 * with the same submission number and loads the rows of each array from its task list.
 * QueryQueue() runs squeue and tells apart a missing program, a failure and an answer, which may
 * be empty. FindActiveJobs() puts the two together to find recorded jobs that have not ended.
 * Malformed records or task lists fail as a whole, while ParseQueue() skips lines it cannot use.
 */
#include "study/slurm_jobs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "study/captured_process.h"
#include "study/text_numbers.h"
#include "study/text_files.h"

namespace fs = std::filesystem;

namespace study {
namespace {

// Compared exactly when read, so a changed column makes existing files unreadable. The order must
// match both FormatJobRecords() and the field numbers in ParseJobRecords().
const char *kJobsHeader = "submission\tjob\tkind\truns\ttasks\tsubmitted";

bool AllDigits(std::string_view text)
{
    // The test for empty is needed because all_of is true of an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Join(const std::vector<std::string> &words, const char *separator)
{
    std::string joined;
    for (const std::string &word : words) {
        // For ids 812 and 815 with a comma this gives 812,815, the form squeue's --jobs takes.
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

std::string JobRecordsPath(const std::string &dir)
{
    return (fs::path(SlurmFolder(dir)) / "jobs.tsv").string();
}

std::optional<std::string> ParseJobId(const std::string &out)
{
    std::string_view text = Trim(out);
    // sbatch may add a cluster name after a semicolon: 812;north gives 812. Without one, find
    // returns npos and the whole text stays. Any other output around the number makes the digit
    // test fail.
    text = text.substr(0, text.find(';'));
    if (!AllDigits(text))
        return std::nullopt;
    return std::string(text);
}

std::string JoinJobIds(const std::vector<std::string> &ids)
{
    // An empty list also takes the plural and gives just that word; one id gives "job 812", two
    // give "jobs 812, 815".
    std::string joined = ids.size() == 1 ? "job " : "jobs ";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += ids[i];
    }
    return joined;
}

// Values are written without escaping, so none may contain a tab or a line break, or
// ParseJobRecords() would split it.
std::string FormatJobRecords(const std::vector<SlurmJobRecord> &records)
{
    std::ostringstream text;
    text << kJobsHeader << '\n';
    for (const SlurmJobRecord &r : records)
        text << r.Submission << '\t' << r.JobId << '\t' << r.Kind << '\t' << r.Runs << '\t' << r.TasksFile << '\t'
             << r.Submitted << '\n';
    return text.str();
}

// error must not be null. One bad line rejects the whole text, so a caller never works with part
// of the jobs.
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
        // A wrong number of fields leaves both values empty, and the test below then stops at the
        // first of them, before it reaches fields[1] or fields[2]. The empty task list name of a
        // summary record still counts as a field.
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

// The position in the list is the array task's number: rows 4 and 9 make two lines, and task 1
// reads the second, 9.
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
        const std::optional<int64_t> row = ParseInteger(line);
        // The upper bound also keeps the conversion to int in range. One bad line voids the list,
        // since leaving it out would shift every later task to another row.
        if (!row || *row < 0 || *row > 100000000)
            return std::nullopt;
        rows.push_back(static_cast<int>(*row));
    }
    return rows;
}

// An empty list means that no job was ever recorded for the folder; nullopt means that records or
// a task list could not be read, with the reason in *error.
std::optional<std::vector<SlurmSubmission>> ReadSubmissions(const std::string &dir, std::string *error)
{
    std::vector<SlurmSubmission> submissions;
    const std::string path = JobRecordsPath(dir);
    std::error_code ec;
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
    // Joins the array and summary records of one submission, in whichever order they come, and
    // yields the submissions by rising number.
    std::map<int, SlurmSubmission> byNumber;
    for (const SlurmJobRecord &record : *records) {
        SlurmSubmission &s = byNumber[record.Submission];
        s.Number = record.Submission;
        s.Submitted = record.Submitted;
        // A summary has no task list to load. A submission recorded without one keeps an empty
        // SummaryJob, which FindActiveJobs() allows for.
        if (record.Kind == "summary") {
            s.SummaryJob = record.JobId;
            continue;
        }
        s.ArrayJob = record.JobId;
        // Recorded relative to the sweep's folder, as in slurm/tasks-2.txt, so the records stay
        // valid when the folder moves.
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

// Array job id, array index, state and reason. The reason is free text and stays last, so that a |
// inside it cannot shift the other fields; ParseQueue() depends on this order.
const char *const kQueueFormat = "%F|%K|%T|%r";

std::vector<QueueEntry> ParseQueue(const std::string &text)
{
    std::vector<QueueEntry> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A missing separator carries npos through to c, so one test covers lines with too few
        // fields. 812|3|PENDING|Resources gives job 812, task 3.
        const size_t a = line.find('|');
        const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
        const size_t c = b == std::string::npos ? b : line.find('|', b + 1);
        if (c == std::string::npos)
            continue;
        QueueEntry entry;
        entry.JobId = std::string(Trim(std::string_view(line).substr(0, a)));
        const std::string_view task = Trim(std::string_view(line).substr(a + 1, b - a - 1));
        // squeue prints no number here for a job that is not an array, and -1 then marks it;
        // FindQueueEntry() is given -1 to find the summary job.
        const std::optional<int64_t> number = AllDigits(task) ? ParseInteger(task) : std::nullopt;
        entry.Task = number ? static_cast<int>(*number) : -1;
        entry.State = std::string(Trim(std::string_view(line).substr(b + 1, c - b - 1)));
        entry.Reason = std::string(Trim(std::string_view(line).substr(c + 1)));
        if (AllDigits(entry.JobId) && !entry.State.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// A state that is not listed counts as not ended, so a job in an unfamiliar state is still
// followed and still reported as active.
bool IsEndedState(const std::string &state)
{
    static const std::set<std::string> ended = {"BOOT_FAIL", "CANCELLED",     "COMPLETED", "DEADLINE",
                                                "FAILED",    "NODE_FAIL",     "OUT_OF_MEMORY", "PREEMPTED",
                                                "REVOKED",   "SPECIAL_EXIT",  "TIMEOUT"};
    return ended.count(state) > 0;
}

// Watch() skips folders of tasks in these states between polls. A state not listed, the empty one
// included, only costs an extra look at the folder.
bool IsWaitingState(const std::string &state)
{
    static const std::set<std::string> waiting = {"PENDING", "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD",
                                                  "RESV_DEL_HOLD"};
    return waiting.count(state) > 0;
}

QueueQuery QueryQueue(const std::vector<std::string> &jobIds)
{
    QueueQuery query;
    // With no ids there is nothing to ask, and the empty answer is a valid one.
    if (jobIds.empty()) {
        query.Answered = true;
        return query;
    }
    // --array lists pending tasks one by one and not as a range, so each has a number to parse.
    // --states=all also shows jobs that ended recently, whose final state tells failed from
    // completed.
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
    query.Answered = true;
    query.Entries = ParseQueue(run.Out);
    return query;
}

// Returns a pointer into entries, valid until that vector is changed or destroyed, or null if
// nothing matches.
const QueueEntry *FindQueueEntry(const std::vector<QueueEntry> &entries, const std::string &jobId, int task)
{
    for (const QueueEntry &entry : entries)
        if (entry.JobId == jobId && entry.Task == task)
            return &entry;
    return nullptr;
}

// Known is set when the question could be settled, even if only by assumption with a Note;
// otherwise Error holds the reason. An empty Ids therefore means no active jobs only when Known is
// set.
ActiveJobs FindActiveJobs(const std::string &dir)
{
    ActiveJobs active;
    const std::optional<std::vector<SlurmSubmission>> submissions = ReadSubmissions(dir, &active.Error);
    if (!submissions)
        return active;
    std::vector<std::string> summaries, arrays;
    // Either id may be empty, as when only the array was recorded, and an empty id must not reach
    // squeue's list.
    for (const SlurmSubmission &s : *submissions) {
        if (!s.SummaryJob.empty())
            summaries.push_back(s.SummaryJob);
        if (!s.ArrayJob.empty())
            arrays.push_back(s.ArrayJob);
    }
    std::vector<std::string> ids = summaries;
    ids.insert(ids.end(), arrays.begin(), arrays.end());
    const QueueQuery query = QueryQueue(ids);
    if (query.SlurmMissing) {
        active.Known = true;
        active.Note = "squeue is not on PATH here, so the Slurm jobs recorded in " + JobRecordsPath(dir) +
                      " are taken to have ended";
        return active;
    }
    if (!query.Answered) {
        active.Error = "cannot ask Slurm whether the jobs recorded in " + JobRecordsPath(dir) + " still run (" +
                       query.Error + ")";
        return active;
    }
    active.Known = true;
    for (const std::string &id : ids) {
        // An array has one entry per task, and a single unended one keeps the job active. A job
        // squeue no longer lists counts as ended.
        const bool running = std::any_of(query.Entries.begin(), query.Entries.end(), [&](const QueueEntry &e) {
            return e.JobId == id && !IsEndedState(e.State);
        });
        if (running)
            active.Ids.push_back(id);
    }
    return active;
}

// Must match the --output pattern in ArraySubmitCommand(): job 812 and task 3 give
// slurm/log/812_3.out. An --output among the user's own sbatch options sends the log elsewhere.
std::string TaskLogPath(const std::string &dir, const std::string &job, int task)
{
    std::string name = job;
    name += '_';
    name += std::to_string(task);
    name += ".out";
    return (fs::path(SlurmFolder(dir)) / "log" / name).string();
}

// The counterpart of the %j-summary.out pattern in SummarySubmitCommand().
std::string SummaryLogPath(const std::string &dir, const std::string &job)
{
    std::string name = job;
    name += "-summary.out";
    return (fs::path(SlurmFolder(dir)) / "log" / name).string();
}

} // namespace study
