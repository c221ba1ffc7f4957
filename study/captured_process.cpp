/*
 * Runs a program as a child process and collects its two output streams through pipes.
 * RunCapturing makes the pipes, starts the child, reads until both streams end and only then waits
 * for the exit status. Failures before the start end up in Error with Started false; everything
 * later is told by ExitCode and Err, and Describe picks the most useful of them.
 */
#include "study/captured_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "study/engine_process.h"
#include "study/text_numbers.h"

namespace study {

std::string CapturedRun::Describe() const
{
    if (!Started)
        return Error;
    const std::string_view err = Trim(Err);
    if (!err.empty()) {
        const size_t end = err.find('\n');
        return std::string(err.substr(0, end));
    }
    // Undoes the coding made in RunCapturing: 137 is reported as signal 9.
    if (ExitCode > 128)
        return "killed by signal " + std::to_string(ExitCode - 128);
    return "exited with code " + std::to_string(ExitCode);
}

CapturedRun RunCapturing(const std::vector<std::string> &argv)
{
    CapturedRun run;
    int outPipe[2], errPipe[2];
    // With O_CLOEXEC the child does not keep the original pipe ends; the copies made by dup2 as
    // its streams 1 and 2 stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        run.Error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        run.Error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = 0;
    const int result = SpawnChild(&pid, argv.front(), true, &actions, argv);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // streams.
    close(outPipe[1]);
    close(errPipe[1]);
    if (result != 0) {
        run.Error = result == ENOENT ? argv.front() + " is not on PATH"
                                     : "cannot start " + argv.front() + ": " + std::strerror(result);
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    run.Started = true;

    // Both streams at once, so that neither fills its pipe while the other
    // is being read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.Out, &run.Err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data also sets revents; the read then returns 0 and the stream is
            // closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can be waited for alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace study
