#include "test_support.h"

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmara-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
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

std::string Drain(int fd)
{
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &cwd, const std::string &fakeTime)
{
    std::vector<std::string> args;
    if (!fakeTime.empty()) {
        args = {"faketime", "-f", fakeTime};
    }
    args.insert(args.end(), argv.begin(), argv.end());

    // Standard error goes to a temporary file so that a large output on one
    // stream cannot block the child while we read the other.
    TempDir scratch;
    const std::string errPath = scratch.File("stderr");
    int outPipe[2];
    if (pipe(outPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        dup2(outPipe[1], 1);
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errFd, 2);
        close(outPipe[0]);
        close(outPipe[1]);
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
        for (auto &a : args)
            cargs.push_back(const_cast<char *>(a.c_str()));
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    close(outPipe[1]);
    ProcessResult result;
    result.out = Drain(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = ReadWholeFile(errPath);
    return result;
}
