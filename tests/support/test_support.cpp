#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmara-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool FileExists(const std::string &path)
{
    return std::filesystem::exists(path);
}

std::set<std::string> FilesIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

namespace {

// Forks argv; the child runs in cwd (when given) with both streams into
// files, so that a large output on one stream cannot block it while the
// other is read.
pid_t Start(const std::vector<std::string> &argv, const std::string &cwd, const std::string &fakeTime,
            const std::string &outPath, const std::string &errPath)
{
    std::vector<std::string> args;
    if (!fakeTime.empty())
        args = {"faketime", "-f", fakeTime};
    args.insert(args.end(), argv.begin(), argv.end());
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!fakeTime.empty()) {
            setenv("TZ", "UTC", 1);
            // faketime preloads its library ahead of a sanitizer runtime,
            // which AddressSanitizer refuses unless told not to check; and
            // leak checking at exit aborts inside glibc's futex calls while
            // the clock stands still, so frozen runs go without it.
            const char *asan = getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                        "verify_asan_link_order=0:detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        std::vector<char *> cargs;
        for (const std::string &arg : args)
            cargs.push_back(const_cast<char *>(arg.c_str()));
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

pid_t StartProcess(const std::vector<std::string> &argv, const std::string &outPath, const std::string &errPath)
{
    return Start(argv, "", "", outPath, errPath);
}

int WaitProcess(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &cwd, const std::string &fakeTime)
{
    // The scratch folder is made before the fork, so a child that changes
    // into cwd still finds the files by their whole paths.
    TempDir scratch;
    ProcessResult result;
    result.exitCode = WaitProcess(Start(argv, cwd, fakeTime, scratch.File("out"), scratch.File("err")));
    result.out = ReadWholeFile(scratch.File("out"));
    result.err = ReadWholeFile(scratch.File("err"));
    return result;
}
