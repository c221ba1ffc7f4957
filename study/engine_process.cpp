#include "study/engine_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

int SpawnChild(pid_t *pid, const std::string &program, bool searchPath, const posix_spawn_file_actions_t *actions,
               const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int result = searchPath ? posix_spawnp(pid, program.c_str(), actions, &attributes, args.data(), environ)
                                  : posix_spawn(pid, program.c_str(), actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result;
}

std::optional<pid_t> StartProcess(const std::string &program, const std::vector<std::string> &argv,
                                  const std::string &logPath, std::string *error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int result = SpawnChild(&pid, program, false, &actions, argv);
    posix_spawn_file_actions_destroy(&actions);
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
