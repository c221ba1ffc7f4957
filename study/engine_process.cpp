#include "study/engine_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace study {
namespace {

bool IsExecutableFile(const fs::path &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindEngine()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "kelmara";
        if (IsExecutableFile(beside))
            return beside.string();
    }
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    for (;;) {
        const size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty())
            folder.push_back('.');  // not = ".": GCC 12 warns falsely (-Wrestrict)
        const fs::path candidate = fs::path(folder) / "kelmara";
        if (IsExecutableFile(candidate))
            return fs::absolute(candidate, ec).string();
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return {};
}

std::string ChildExit::Describe() const
{
    if (Exited)
        return "exited with code " + std::to_string(Code);
    const char *name = strsignal(Signal);
    return "was killed by signal " + std::to_string(Signal) + (name ? std::string(" (") + name + ")" : "");
}

int SpawnChild(pid_t *pid, const std::string &program, bool searchPath, const ChildStreams &streams,
               const std::vector<std::string> &argv)
{
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a process that may have threads.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const char *file = searchPath ? argv.front().c_str() : program.c_str();
    const pid_t parent = getpid();
    // The child reports a failure before its program runs (errno) through
    // this pipe, which closes without a word once the program starts.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;

    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) {
        auto fail = [&](int error) {
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        };
        // The parent's handlers first go: a SIGTERM from here on ends the
        // child, whereas one that reached a handler copied from the parent
        // would only set the copy's flag, and the program would run on.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGPIPE})
            sigaction(sig, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            fail(errno);
        // The parent may have ended before the line above took effect.
        if (getppid() != parent)
            _exit(127);
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, 0) < 0)
            fail(errno);
        if (streams.Output >= 0 && dup2(streams.Output, 1) < 0)
            fail(errno);
        if (dup2(streams.Error >= 0 ? streams.Error : 1, 2) < 0)
            fail(errno);
        if (searchPath)
            execvp(file, args.data());
        else
            execv(file, args.data());
        fail(errno);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        // The child has ended: reap it.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *pid = child;
    return 0;
}

std::optional<pid_t> StartProcess(const std::string &program, const std::vector<std::string> &argv,
                                  const std::string &logPath, std::string *error)
{
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        *error = "cannot start " + program + ": cannot create " + logPath + ": " + std::strerror(errno);
        return std::nullopt;
    }
    pid_t pid = 0;
    const int result = SpawnChild(&pid, program, false, {log, -1}, argv);
    close(log);
    if (result != 0) {
        *error = "cannot start " + program + ": " + std::strerror(result);
        return std::nullopt;
    }
    return pid;
}

std::optional<ChildExit> PollChild(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return std::nullopt;
    ChildExit exit;
    if (done < 0) {
        // Reaped elsewhere or not our child: nothing more will come of it.
        exit.Exited = true;
        exit.Code = 127;
        return exit;
    }
    if (WIFEXITED(status)) {
        exit.Exited = true;
        exit.Code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.Signal = WTERMSIG(status);
    }
    return exit;
}

void SignalChild(pid_t pid, int signal)
{
    if (pid > 0)
        kill(pid, signal);
}

} // namespace study
