/*
 * Opens a path once and judges the open descriptor with fstat, not the name, so the file checked
 * is the file read. Each refusal in the constructor leaves fd_ at -1 and a reason in problem_, and
 * the three reading functions test Ok() before they touch the descriptor. ReadWholeInputFile
 * copies the bytes into a string, while the OpenInputStream pair hands back a stream. Unless
 * Release() has passed the descriptor on, the destructor closes it when the function returns.
 */
#include "io/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::InputFile(const std::string &path, uint64_t maxBytes)
{
    // O_NONBLOCK: opening a pipe for reading would otherwise wait until a
    // writer comes; the descriptor is made blocking again once it is known
    // to be a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        problem_ = std::strerror(errno);
        close(fd);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        folder_ = true;
        problem_ = "a folder";
    } else if (!S_ISREG(info.st_mode)) {
        problem_ = "not a regular file";
    } else if (maxBytes > 0 && static_cast<uint64_t>(info.st_size) > maxBytes) {
        problem_ = "larger than " + ByteSizeText(maxBytes);
    }
    if (!problem_.empty()) {
        close(fd);
        return;
    }
    // The flags are read first and only O_NONBLOCK is taken out, so the other status flags stay as
    // open() set them.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        problem_ = std::strerror(errno);
        close(fd);
        return;
    }
    // fd_ is set only after the last check, so Ok() implies a regular file within the limit. The
    // returns above close the local fd themselves, because the destructor skips an fd_ of -1.
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        close(fd_);
}

InputFile::InputFile(InputFile &&other) noexcept
    : fd_(other.fd_), size_(other.size_), folder_(other.folder_), problem_(std::move(other.problem_))
{
    // Without this both destructors would close the same number, which by then may belong to
    // another open file.
    other.fd_ = -1;
}

int InputFile::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string CannotOpenMessage(const std::string &path, const InputFile &file)
{
    const std::string message = "Cannot open file " + path;
    const std::string &problem = file.Problem();
    // problem_ keeps only text, not the errno, so the two ordinary failures are recognised by
    // comparing with strerror's wording.
    if (file.IsFolder() || problem == std::strerror(ENOENT) || problem == std::strerror(EACCES))
        return message;
    return message + ": " + problem;
}

bool ReadWholeInputFile(const std::string &path, uint64_t maxBytes, std::string &content, std::string &problem)
{
    content.clear();
    InputFile file(path, maxBytes);
    if (!file.Ok()) {
        problem = file.Problem();
        return false;
    }
    // The size is where to start; a file that grows meanwhile is read to
    // its end as long as it stays within the limit.
    content.resize(static_cast<size_t>(file.Size()));
    size_t have = 0;
    for (;;) {
        if (have == content.size()) {
            // The buffer is full and at the limit, so one more byte is asked for to tell a file
            // that ends exactly here from a longer one. Without the probe, growing would be capped
            // at the present size, the next read would ask for 0 bytes and return 0, and a cut-off
            // file would pass as complete.
            if (maxBytes > 0 && have >= maxBytes) {
                char probe;
                const ssize_t more = read(file.Fd(), &probe, 1);
                if (more == 0)
                    break;
                if (more > 0) {
                    problem = "larger than " + ByteSizeText(maxBytes);
                    content.clear();
                    return false;
                }
                if (errno == EINTR)
                    continue;
                problem = std::strerror(errno);
                content.clear();
                return false;
            }
            // Even a file whose size was right comes here once, since only a read that returns 0
            // proves the end. A 100-byte file grows to 4096, reads 0 and is cut back to 100 below.
            size_t grown = content.size() < 4096 ? 4096 : content.size() * 2;
            if (maxBytes > 0 && grown > maxBytes)
                grown = static_cast<size_t>(maxBytes);
            content.resize(grown);
        }
        const ssize_t n = read(file.Fd(), content.data() + have, content.size() - have);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
            content.clear();
            return false;
        }
        have += static_cast<size_t>(n);
    }
    content.resize(have);
    return true;
}

namespace {

// The reason worth adding to a reader's "cannot open": only what a plain
// "cannot open" would not make clear.
std::string ReasonOf(const InputFile &file)
{
    // The path is left empty so that the first ": " found is the one before the reason; a path
    // containing ": " would split the message too early.
    const std::string message = CannotOpenMessage("", file);
    const size_t colon = message.find(": ");
    return colon == std::string::npos ? std::string() : message.substr(colon + 2);
}

}  // namespace

bool OpenInputStream(const std::string &path, std::ifstream &in, std::string *problem, uint64_t maxBytes)
{
    if (problem)
        problem->clear();
    InputFile file(path, maxBytes);
    if (!file.Ok()) {
        if (problem)
            *problem = ReasonOf(file);
        return false;
    }
    // The descriptor's own file opened again: the stream reads what was
    // checked, even if another file has taken the name meanwhile.
    in.open("/proc/self/fd/" + std::to_string(file.Fd()), std::ios::binary);
    // The stream has a descriptor of its own, so it stays open when file closes its one on return.
    // If this second open fails, *problem stays empty.
    return in.is_open();
}

std::FILE *OpenInputStream(const std::string &path, std::string *problem, uint64_t maxBytes)
{
    if (problem)
        problem->clear();
    InputFile file(path, maxBytes);
    if (!file.Ok()) {
        if (problem)
            *problem = ReasonOf(file);
        return nullptr;
    }
    // fdopen takes the descriptor over only when it succeeds. Then Release() keeps the destructor
    // from closing it under the stream; on failure file still owns it and closes it.
    std::FILE *stream = fdopen(file.Fd(), "rb");
    if (stream)
        file.Release();
    return stream;
}

std::string WithProblem(const std::string &message, const std::string &problem)
{
    return problem.empty() ? message : message + ": " + problem;
}

std::string ByteSizeText(uint64_t bytes)
{
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 is divided once to 1.5 and prints as "1.5 KiB", while 2048 gives a whole 2 and prints
    // as "2 KiB". Division stops at TiB, the last entry of units.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value == static_cast<double>(static_cast<uint64_t>(value)))
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}
