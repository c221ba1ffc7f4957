/*
 * Collects text in a 1 MiB buffer and hands it to a file descriptor in large pieces. Text, numbers
 * and zero padding all end in the buffer; when it is full, Flush empties it through WriteThrough,
 * which repeats write() until the bytes are out. Once the file is open, errors leave through
 * FailWrite, which closes the descriptor and ends the run. Close has to be the last call, because
 * the destructor drops whatever is still buffered.
 */
#include "base/output_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/errors.h"

namespace {

// Large enough that a result of a few megabytes takes a handful of writes.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

OutputTarget CreateOutputFile(const std::string &path, const std::string &routine)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        FailRun("Cannot open file " + path + " - " + routine);
    return {fd, path, false};
}

FileWriter::FileWriter(OutputTarget target, std::string routine)
    : target_(std::move(target)), routine_(std::move(routine)), buffer_(kBufferBytes, '\0')
{
}

FileWriter::~FileWriter()
{
    if (target_.fd >= 0)
        close(target_.fd);
}

void FileWriter::Write(const char *s, size_t n)
{
    // Flushing first keeps the bytes in order, also for a block larger than the buffer, which then
    // bypasses it.
    if (used_ + n > buffer_.size())
        Flush();
    if (n > buffer_.size()) {
        WriteThrough(s, n);
        return;
    }
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
}

void FileWriter::Char(char c)
{
    if (used_ == buffer_.size())
        Flush();
    buffer_[used_++] = c;
}

void FileWriter::Integer(long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Write(digits, static_cast<size_t>(end - digits));
}

void FileWriter::Padded(long long value, int width)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    PadLeft(digits, static_cast<size_t>(end - digits), width);
}

void FileWriter::Fixed(double value, int decimals, int width)
{
    // Room for the largest double in full, 309 digits, and the decimals.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    PadLeft(digits, static_cast<size_t>(result.ptr - digits), width);
}

void FileWriter::PadLeft(const char *digits, size_t n, int width)
{
    static const char zeros[] = "0000000000000000000000000000000000000000";
    // A negative width counts as 0. The value -5 at width 4 comes out as 00-5.
    for (size_t missing = n < static_cast<size_t>(std::max(width, 0)) ? static_cast<size_t>(width) - n : 0;
         missing > 0;) {
        const size_t now = std::min(missing, sizeof zeros - 1);
        Write(zeros, now);
        missing -= now;
    }
    Write(digits, n);
}

void FileWriter::Flush()
{
    WriteThrough(buffer_.data(), used_);
    used_ = 0;
}

void FileWriter::WriteThrough(const char *s, size_t n)
{
    // write() may take only part of the bytes, so the loop goes on from where it stopped.
    while (n > 0) {
        const ssize_t w = write(target_.fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        // write() gives 0 only where no byte fits: a full device.
        if (w <= 0)
            FailWrite(w < 0 ? errno : ENOSPC);
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void FileWriter::Close()
{
    if (target_.fd < 0)
        return;
    Flush();
    if (target_.sync && fsync(target_.fd) != 0)
        FailWrite(errno);
    const int fd = target_.fd;
    // Cleared before close(), so that neither FailWrite nor the destructor closes the same number
    // again.
    target_.fd = -1;
    // Some file systems (NFS, a full quota) report a failed write only here.
    if (close(fd) != 0 && errno != EINTR)
        FailWrite(errno);
}

void FileWriter::FailWrite(int error)
{
    // The error number came in by value, so this close() cannot overwrite the reason shown.
    if (target_.fd >= 0) {
        close(target_.fd);
        target_.fd = -1;
    }
    FailRun("Cannot write file " + target_.shownPath + ": " + std::strerror(error) + " - " + routine_);
}
