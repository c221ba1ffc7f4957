#include "driver/result_files.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"

namespace {

// ---- what a dying process removes ------------------------------------------
//
// A signal handler may only call async-signal-safe functions and read memory
// that is never half-written, so the paths to remove are plain C strings
// published through atomic pointers. The run changes them only while signals
// are held back (HoldSignals), so a handler never sees a temporary that
// exists but is not yet listed.

constexpr int kMaxTemporaries = 16;
std::atomic<char *> gTemporaries[kMaxTemporaries];
std::atomic<char *> gLockPath{nullptr};
std::atomic<int> gHolding{0};
std::atomic<int> gHeldSignal{0};
const int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveLeftovers()
{
    for (auto &slot : gTemporaries)
        if (const char *path = slot.load())
            unlink(path);
    if (const char *lock = gLockPath.load())
        unlink(lock);
}

[[noreturn]] void DieBy(int sig)
{
    RemoveLeftovers();
    // The default action ends the process as the signal asked, so whoever
    // started the engine sees that it was interrupted (exit status 128 + n).
    // Inside its handler the signal is blocked: unblocked, it acts at once.
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnSignal(int sig)
{
    if (gHolding.load()) {
        gHeldSignal.store(sig);
        return;
    }
    DieBy(sig);
}

void HoldSignals()
{
    gHolding.store(1);
}

void ReleaseSignals()
{
    gHolding.store(0);
    if (const int held = gHeldSignal.exchange(0))
        DieBy(held);
}

void InstallCleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // FailRun ends the process through exit().
    std::atexit(RemoveLeftovers);
    for (int sig : kCaughtSignals) {
        struct sigaction current {};
        // A signal the engine was started to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
    // A file-size limit ends the process at the write that crosses it;
    // ignored, the write fails and the run reports it like a full disk.
    signal(SIGXFSZ, SIG_IGN);
}

void ListTemporary(const std::string &path)
{
    char *copy = strdup(path.c_str());
    for (auto &slot : gTemporaries) {
        char *empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy))
            return;
    }
    // A run has far fewer files than slots.
    assert(false && "more temporaries than slots");
    std::free(copy);
}

void UnlistTemporary(const std::string &path)
{
    for (auto &slot : gTemporaries) {
        char *listed = slot.load();
        if (listed && path == listed) {
            slot.store(nullptr);
            std::free(listed);
            return;
        }
    }
}

// ---- names -------------------------------------------------------------------

std::string RandomHex()
{
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static uint64_t counter = 0;
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^ ++counter ^
               (static_cast<uint64_t>(getpid()) << 40);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return hex;
}

bool ProcessAlive(long pid)
{
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsDirectory(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- the lock ------------------------------------------------------------------

int LockOutputPrefix(const std::string &lockPath, const std::string &prefix)
{
    // The lock file is removed when a run ends; a second engine may have
    // opened it just before. Whoever then gets the lock checks that the name
    // still leads to the file it locked, and starts over if not.
    for (int attempt = 0; attempt < 100; ++attempt) {
        HoldSignals();
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            ReleaseSignals();
            FailRun("Cannot open file " + lockPath + ": " + std::strerror(error) + " - LockOutputPrefix");
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            ReleaseSignals();
            if (error == EWOULDBLOCK)
                FailRun("Another kelmara run is writing results with the output prefix " + prefix +
                        " - LockOutputPrefix");
            FailRun("Cannot lock file " + lockPath + ": " + std::strerror(error) + " - LockOutputPrefix");
        }
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // Ours now: only from here may a dying run remove it.
            gLockPath.store(strdup(lockPath.c_str()));
            ReleaseSignals();
            return fd;
        }
        close(fd);
        ReleaseSignals();
    }
    FailRun("Cannot lock file " + lockPath + ": it keeps being replaced - LockOutputPrefix");
}

int gLockFd = -1;

void ReleaseLock()
{
    if (char *lock = gLockPath.exchange(nullptr)) {
        unlink(lock);
        std::free(lock);
    }
    if (gLockFd >= 0) {
        close(gLockFd);
        gLockFd = -1;
    }
}

void CheckOutputFolder(const std::string &folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            FailRun("Output folder " + folder + " does not exist - CheckOutputFolder");
        FailRun("Cannot use output folder " + folder + ": " + std::strerror(errno) + " - CheckOutputFolder");
    }
    if (!S_ISDIR(st.st_mode))
        FailRun("Output folder " + folder + " is not a folder - CheckOutputFolder");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        FailRun("Output folder " + folder + " is not writable - CheckOutputFolder");
}

// Temporaries of this prefix whose engine is gone (killed, or the machine
// stopped). The lock says no other engine of this prefix runs; the process
// test spares a temporary of another prefix whose name reads the same
// (a data file named data.txtTR.txt).
bool WriterEnded(long pid)
{
    return pid != getpid() && !ProcessAlive(pid);
}

}  // namespace

std::pair<std::string, std::string> SplitOutputPrefix(const std::string &outputPrefix)
{
    const size_t slash = outputPrefix.rfind('/');
    if (slash == std::string::npos)
        return {".", outputPrefix};
    return {slash == 0 ? "/" : outputPrefix.substr(0, slash), outputPrefix.substr(slash + 1)};
}

ResultFiles::ResultFiles(const std::string &outputPrefix) : prefix_(outputPrefix)
{
    std::tie(folder_, base_) = SplitOutputPrefix(outputPrefix);
    CheckOutputFolder(folder_);
    InstallCleanup();
    gLockFd = LockOutputPrefix(folder_ + "/" + RunLockName(base_), prefix_);
    RemoveRunTemporaries(folder_, base_, WriterEnded);
}

ResultFiles::~ResultFiles()
{
    if (done_)
        return;
    HoldSignals();
    for (Entry &e : entries_) {
        if (e.temporary.empty())
            continue;
        unlink(e.temporary.c_str());
        UnlistTemporary(e.temporary);
    }
    entries_.clear();
    ReleaseLock();
    ReleaseSignals();
}

ResultFiles::Entry *ResultFiles::Find(const std::string &suffix)
{
    for (Entry &e : entries_)
        if (e.suffix == suffix)
            return &e;
    return nullptr;
}

const ResultFiles::Entry *ResultFiles::Find(const std::string &suffix) const
{
    for (const Entry &e : entries_)
        if (e.suffix == suffix)
            return &e;
    return nullptr;
}

OutputTarget ResultFiles::Create(const std::string &suffix, const std::string &routine)
{
    return Open(suffix, routine, false, "");
}

OutputTarget ResultFiles::CreateOptional(const std::string &suffix, const std::string &notice)
{
    return Open(suffix, "", true, notice);
}

OutputTarget ResultFiles::Open(const std::string &suffix, const std::string &routine, bool optional,
                               const std::string &notice)
{
    assert(std::any_of(std::begin(kResultFiles), std::end(kResultFiles),
                       [&suffix](const ResultFile &result) { return suffix == result.Suffix; }));
    assert(!Find(suffix));
    const std::string finalPath = prefix_ + suffix;
    OutputTarget target{-1, finalPath, true};
    // A folder at the result's name cannot be replaced by a file.
    if (IsDirectory(finalPath)) {
        if (optional)
            return target;
        FailRun("Cannot open file " + finalPath + " - " + routine);
    }
    HoldSignals();
    std::string temporary;
    for (int attempt = 0; attempt < 100 && target.fd < 0; ++attempt) {
        temporary = folder_ + "/" + RunTemporaryName(base_ + suffix, getpid(), RandomHex());
        target.fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (target.fd < 0 && errno != EEXIST)
            break;
    }
    if (target.fd >= 0) {
        ListTemporary(temporary);
        entries_.push_back({suffix, temporary, optional ? notice : ""});
    }
    ReleaseSignals();
    if (target.fd < 0 && !optional)
        FailRun("Cannot open file " + finalPath + " - " + routine);
    return target;
}

void ResultFiles::Drop(const std::string &suffix)
{
    HoldSignals();
    Entry *e = Find(suffix);
    if (!e) {
        entries_.push_back({suffix, "", ""});
    } else if (!e->temporary.empty()) {
        unlink(e->temporary.c_str());
        UnlistTemporary(e->temporary);
        e->temporary.clear();
    }
    ReleaseSignals();
}

std::string ResultFiles::TemporaryPath(const std::string &suffix) const
{
    const Entry *e = Find(suffix);
    return e ? e->temporary : std::string();
}

void ResultFiles::PutInPlace()
{
    HoldSignals();
    for (const ResultFile &result : kResultFiles) {
        Entry *e = Find(result.Suffix);
        if (!e)
            continue;
        const std::string finalPath = prefix_ + result.Suffix;
        if (e->temporary.empty()) {
            // The result was not made this time: an older one must not pass
            // for it.
            if (!IsDirectory(finalPath))
                unlink(finalPath.c_str());
            continue;
        }
        // rename() replaces a link at the final name, never its target.
        if (rename(e->temporary.c_str(), finalPath.c_str()) != 0) {
            const int error = errno;
            if (e->notice.empty())
                FailRun("Cannot put file " + finalPath + " in place: " + std::strerror(error) +
                        " - PutResultsInPlace");
            unlink(e->temporary.c_str());
            WarnRun(e->notice);
        }
        UnlistTemporary(e->temporary);
        e->temporary.clear();
    }
    // The new names reach the disk with the folder.
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    entries_.clear();
    ReleaseLock();
    done_ = true;
    ReleaseSignals();
}
