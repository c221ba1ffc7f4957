/*
 * Works out how each planned run of a sweep stands, without changing anything in the folder.
 * ReadSweepStatus reads the plan and the submissions, asks squeue about the latest one, and probes
 * the folder's lock for a local sweep. For each row GatherRowFacts then collects what the disk and
 * the queue say, and ClassifyRow turns these facts into a state and a reason. ClassifyRow touches
 * neither disk nor Slurm, so its rules can be followed from RowFacts alone.
 */
#include "study/sweep_status.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "study/executor.h"
#include "study/sweep.h"
#include "study/text_numbers.h"

namespace fs = std::filesystem;

namespace study {

const char *RowStateName(RowState state)
{
    switch (state) {
    case RowState::Finished:
        return "finished";
    case RowState::Running:
        return "running";
    case RowState::Waiting:
        return "waiting";
    case RowState::Failed:
        return "failed";
    case RowState::NotRun:
        return "not run";
    }
    return "?";
}

// The first rule that fits decides, so the order is part of the logic: the run record outranks
// what Slurm says, a live task outranks traces of an earlier attempt, and the folder and the log
// count only when nothing better is known.
RowStatus ClassifyRow(const RowFacts &f)
{
    if (f.Recorded)
        return {RowState::Finished, {}};
    // TaskState is empty when squeue does not list the task, for instance because it ended some
    // time ago; the row is then judged by its files.
    const bool taskListed = f.Submitted && !f.TaskState.empty();
    if (taskListed && !IsEndedState(f.TaskState))
        return {IsWaitingState(f.TaskState) ? RowState::Waiting : RowState::Running, {}};
    // A row with an exit note has already been tried and goes on to the failed rule below, even
    // while the sweep works on other rows.
    if (f.LocalSweepRunning && f.ExitNote.empty())
        return {f.FolderExists ? RowState::Running : RowState::Waiting, {}};
    // A task cancelled while it waited never touched the folder: whatever an
    // earlier attempt left there says nothing about this one.
    if (taskListed && f.TaskState == "CANCELLED" && !f.TaskLogExists)
        return {RowState::NotRun, "its Slurm task was cancelled before it started"};
    if (!f.ExitNote.empty())
        return {RowState::Failed, "the engine " + f.ExitNote};
    // For example TIMEOUT gives "its Slurm task ended TIMEOUT without a run record". COMPLETED
    // without a record falls through to the folder and the log.
    if (taskListed && f.TaskState != "COMPLETED")
        return {RowState::Failed, "its Slurm task ended " + f.TaskState + " without a run record"};
    if (f.FolderExists)
        return {RowState::Failed, "it ended without its run record"};
    // Without a folder, the log is the one sign left that the task did start.
    if (f.Submitted && f.TaskLogExists)
        return {RowState::Failed, "its Slurm task ended without a run record"};
    return {RowState::NotRun, {}};
}

RowFacts GatherRowFacts(const std::string &dir, const PlanRow &row, const std::string &arrayJob, int task,
                        const QueueEntry *entry, bool localSweepRunning)
{
    RowFacts facts;
    const fs::path folder = fs::path(dir) / row.Folder;
    std::error_code ec;
    facts.Recorded = IsRowFinished(dir, row);
    facts.FolderExists = fs::is_directory(folder, ec);
    const fs::path exitNote = folder / "engine.exit";
    // The note matters only for a run without its record. An empty note still proves a failure and
    // becomes "failed", which reads as "the engine failed" in the reason.
    if (facts.FolderExists && !facts.Recorded && fs::exists(exitNote, ec)) {
        const std::vector<std::string> note = LastLines(exitNote.string(), 1);
        facts.ExitNote = note.empty() ? "failed" : note.front();
    }
    // A row outside the latest submission comes with task -1 and keeps Submitted false, so its
    // Slurm fields stay at their defaults.
    if (task >= 0) {
        facts.Submitted = true;
        if (entry)
            facts.TaskState = entry->State;
        facts.TaskLogExists = fs::exists(TaskLogPath(dir, arrayJob, task), ec);
    }
    facts.LocalSweepRunning = localSweepRunning;
    return facts;
}

// The pointers lead into queue, which must outlive the map unchanged. If a task is listed twice,
// the later entry is kept.
std::map<int, const QueueEntry *> TasksOf(const std::vector<QueueEntry> &queue, const std::string &arrayJob)
{
    std::map<int, const QueueEntry *> tasks;
    for (const QueueEntry &entry : queue)
        if (entry.JobId == arrayJob && entry.Task >= 0)
            tasks[entry.Task] = &entry;
    return tasks;
}

// Finds out by trying for a shared lock without waiting. A folder that cannot be opened counts as
// not running.
bool LocalSweepRunning(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // run holds the folder exclusively, run-one shares it: only a run keeps
    // a shared lock out.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // also drops the shared lock, if it was taken
    return held;
}

SweepStatus ReadSweepStatus(const std::string &dir)
{
    SweepStatus status;
    std::optional<Plan> plan = ReadPlan(dir, &status.Error);
    if (!plan)
        return status;
    status.SweepPlan = std::move(*plan);
    const std::optional<std::vector<SlurmSubmission>> submissions = ReadSubmissions(dir, &status.Error);
    if (!submissions)
        return status;
    std::map<int, int> taskOfRow;
    if (!submissions->empty()) {
        // Only the latest submission is followed. If its Rows are 2 and 5, row 5 maps to task 1,
        // while row 0 is not in the map and gets -1 below.
        status.Submission = submissions->back();
        for (size_t task = 0; task < status.Submission->Rows.size(); ++task)
            taskOfRow[status.Submission->Rows[task]] = static_cast<int>(task);
        status.Queue = QueryQueue({status.Submission->ArrayJob, status.Submission->SummaryJob});
        if (const QueueEntry *summary = FindQueueEntry(status.Queue.Entries, status.Submission->SummaryJob, -1))
            status.SummaryJobState = summary->State;
    }
    status.LocalSweepRunning = LocalSweepRunning(dir);
    const std::string arrayJob = status.Submission ? status.Submission->ArrayJob : std::string();
    const std::map<int, const QueueEntry *> taskEntries = TasksOf(status.Queue.Entries, arrayJob);
    for (const PlanRow &row : status.SweepPlan.Rows) {
        const auto task = taskOfRow.find(row.Index);
        const int taskNumber = task == taskOfRow.end() ? -1 : task->second;
        // -1 is not found here, as TasksOf keeps only tasks from 0 up, so such a row gets a null
        // entry.
        const auto entry = taskEntries.find(taskNumber);
        const RowFacts facts = GatherRowFacts(dir, row, arrayJob, taskNumber,
                                              entry == taskEntries.end() ? nullptr : entry->second,
                                              status.LocalSweepRunning);
        // One status per plan row, in the plan's order, so the two lists can be read side by side.
        status.Rows.push_back(ClassifyRow(facts));
    }
    return status;
}

// Reads at most the last 8192 bytes, so a huge log costs no more than a small one; in return fewer
// lines than asked for may come back. A file that cannot be opened gives an empty list.
std::vector<std::string> LastLines(const std::string &path, size_t lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file of 10000 bytes is read from byte 1808, a shorter one than 8192 from its start.
    const std::streamoff from = size > 8192 ? size - 8192 : 0;
    in.seekg(from);
    std::ostringstream content;
    content << in.rdbuf();
    std::vector<std::string> all;
    std::istringstream text(content.str());
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        all.push_back(line);
    }
    if (from > 0 && !all.empty())
        all.erase(all.begin()); // cut in the middle
    // Blank lines at the end go before the count is applied, or they would use up the lines asked
    // for: with lines = 1 a note followed by an empty line would come back empty.
    while (!all.empty() && Trim(all.back()).empty())
        all.pop_back();
    if (all.size() > lines)
        all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(lines));
    return all;
}

} // namespace study
