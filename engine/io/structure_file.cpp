#include "io/structure_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"

namespace {

const std::string kLoadRoutine = " - LoadGenotypeDataFromStructureFile";
const char *const kSaveRoutine = "SaveGenotypeDataToStructureFile";

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Blank, tab, line feed, vertical tab, form feed and carriage return.
inline bool IsSpace(unsigned char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Reads a file chunk by chunk and hands out whitespace-separated fields,
// counting lines for messages. Fields may straddle chunks.
class FieldReader {
public:
    FieldReader(std::FILE *file, const std::string &path, size_t chunkBytes)
        : file_(file), path_(path), buffer_(chunkBytes > 0 ? chunkBytes : 1)
    {
    }

    // Current line, counted from 1.
    long long Line() const { return line_; }

    // Number of lines in the file, a last line without a line end included;
    // only meaningful once the end has been reached.
    long long LinesRead() const { return line_ - 1 + (lastByte_ != '\n' && anyByte_ ? 1 : 0); }

    // Skips everything up to and including the next line feed; false when
    // the file ends first.
    bool SkipLine()
    {
        for (;;) {
            if (pos_ < end_) {
                const void *lf = std::memchr(pos_, '\n', static_cast<size_t>(end_ - pos_));
                if (lf) {
                    pos_ = static_cast<const char *>(lf) + 1;
                    ++line_;
                    return true;
                }
                pos_ = end_;
            }
            if (!Refill())
                return false;
        }
    }

    // Moves to the start of the next field; false when the file ends first.
    bool SkipSpace()
    {
        for (;;) {
            while (pos_ < end_ && IsSpace(static_cast<unsigned char>(*pos_))) {
                if (*pos_ == '\n')
                    ++line_;
                ++pos_;
            }
            if (pos_ < end_)
                return true;
            if (!Refill())
                return false;
        }
    }

    // Skips the field that starts here, whatever it holds.
    void SkipField()
    {
        for (;;) {
            while (pos_ < end_ && !IsSpace(static_cast<unsigned char>(*pos_)))
                ++pos_;
            if (pos_ < end_ || !Refill())
                return;
        }
    }

    // Reads the field that starts here as a decimal integer with an optional
    // sign. False when it is anything else or lies outside the 32-bit range;
    // FieldText() then gives (the start of) the field.
    bool ReadInt(int32_t &value)
    {
        constexpr uint64_t kNegLimit = uint64_t{1} << 31;  // magnitude of INT32_MIN
        text_.clear();
        textCut_ = false;
        const char *start = pos_;
        bool negative = false, signSeen = false, bad = false;
        uint64_t magnitude = 0;
        int digits = 0;
        for (;;) {
            const char *p = pos_;
            for (; p < end_; ++p) {
                const unsigned char ch = static_cast<unsigned char>(*p);
                const unsigned d = ch - static_cast<unsigned>('0');
                if (d <= 9) {
                    magnitude = magnitude * 10 + d;
                    if (magnitude > kNegLimit)
                        magnitude = kNegLimit + 1;
                    ++digits;
                } else if (IsSpace(ch)) {
                    break;
                } else if ((ch == '-' || ch == '+') && !signSeen && digits == 0) {
                    negative = ch == '-';
                    signSeen = true;
                } else {
                    bad = true;
                }
            }
            pos_ = p;
            if (pos_ < end_)
                break;
            KeepText(start, pos_);
            const bool more = Refill();
            start = pos_;
            if (!more)
                break;
        }
        if (bad || digits == 0 || magnitude > (negative ? kNegLimit : kNegLimit - 1)) {
            KeepText(start, pos_);
            return false;
        }
        value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
        return true;
    }

    // The bad field for a message: at most 40 characters, every byte
    // outside printable ASCII shown as \xNN, so that the message stays one
    // line and shows what a text editor hides (a byte-order mark, a
    // non-breaking space).
    std::string FieldText() const
    {
        std::string shown;
        for (unsigned char ch : text_) {
            if (ch < 0x20 || ch >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", ch);
                shown += hex;
            } else {
                shown += static_cast<char>(ch);
            }
        }
        return textCut_ ? shown + "..." : shown;
    }

private:
    static constexpr size_t kTextLimit = 40;

    void KeepText(const char *from, const char *to)
    {
        const size_t room = kTextLimit - text_.size();
        const size_t n = static_cast<size_t>(to - from);
        text_.append(from, n < room ? n : room);
        textCut_ = textCut_ || n > room;
    }

    bool Refill()
    {
        if (eof_)
            return false;
        const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (n == 0) {
            if (std::ferror(file_))
                FailRun("Cannot read file " + path_ + ": " + std::strerror(errno) + kLoadRoutine);
            eof_ = true;
            pos_ = end_ = buffer_.data();
            return false;
        }
        pos_ = buffer_.data();
        end_ = pos_ + n;
        lastByte_ = end_[-1];
        anyByte_ = true;
        return true;
    }

    std::FILE *file_;
    const std::string &path_;
    std::vector<char> buffer_;
    const char *pos_ = nullptr;
    const char *end_ = nullptr;
    bool eof_ = false;
    long long line_ = 1;
    char lastByte_ = 0;
    bool anyByte_ = false;
    std::string text_;
    bool textCut_ = false;
};

std::string Where(int i, int a)
{
    return "individual " + std::to_string(i + 1) + ", copy " + std::to_string(a + 1);
}

// Opens a data file for reading past a UTF-8 byte-order mark at its start,
// which editors on Windows write and hide. Only a regular file is read: a
// device such as /dev/zero or a pipe would never end or never begin (a pipe
// is opened without waiting for a writer).
FilePtr OpenDataFile(const std::string &path)
{
    const std::string cannotOpen = "Cannot open file " + path;
    const std::string routine = " - LoadGenotypeDataToStructureFile";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0)
            close(fd);
        FailRun(cannotOpen + routine);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        FailRun(cannotOpen + ": not a regular file" + routine);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FilePtr file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        FailRun(cannotOpen + routine);
    }
    // The reader's own chunks are the only buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    unsigned char head[3] = {};
    const size_t n = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get()))
        FailRun("Cannot read file " + path + ": " + std::strerror(errno) + kLoadRoutine);
    const bool byteOrderMark = n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
    if (!byteOrderMark && std::fseek(file.get(), 0, SEEK_SET) != 0)
        FailRun("Cannot read file " + path + ": " + std::strerror(errno) + kLoadRoutine);
    return file;
}

[[noreturn]] void FailEndsEarly(const FieldReader &reader, const std::string &path, int i, int a,
                                const std::string &field)
{
    FailRun("File ends early after line " + std::to_string(reader.LinesRead()) + " of " + path + ": no field for " +
            Where(i, a) + ", " + field + kLoadRoutine);
}

}  // namespace

bool LoadGenotypeDataFromStructureFile(const std::string &path, GenotypeArray &X, int N, int A, int L,
                                       int extraRows, int extraColumns, size_t chunkBytes)
{
    if (X.Empty())
        FailRun("Uninitialized X" + kLoadRoutine);
    if (!X.IsShaped(N, A, L))
        FailRun("X is not shaped N x A x L" + kLoadRoutine);

    FilePtr file = OpenDataFile(path);
    FieldReader reader(file.get(), path, chunkBytes);
    // Extra rows past the end of the file are not there to skip.
    for (int r = 0; r < extraRows; ++r)
        if (!reader.SkipLine())
            break;

    GenotypeFiller filler(X);
    for (int i = 0; i < N; ++i) {
        for (int a = 0; a < A; ++a) {
            for (int col = 0; col < extraColumns; ++col) {
                if (!reader.SkipSpace())
                    FailEndsEarly(reader, path, i, a, "extra column " + std::to_string(col + 1));
                reader.SkipField();
            }
            for (int l = 0; l < L; ++l) {
                if (!reader.SkipSpace())
                    FailEndsEarly(reader, path, i, a, "locus " + std::to_string(l + 1));
                const long long line = reader.Line();
                int32_t value = 0;
                if (!reader.ReadInt(value))
                    FailRun("Bad genotype field \"" + reader.FieldText() + "\" at line " + std::to_string(line) +
                            " of " + path + ": " + Where(i, a) + ", locus " + std::to_string(l + 1) +
                            " needs a whole number in the 32-bit range" + kLoadRoutine);
                filler.Put(i, a, l, value);
            }
        }
    }
    filler.Finish();
    return true;
}

bool SaveGenotypeDataToStructureFile(const std::string &path, const GenotypeArray &X)
{
    return SaveGenotypeDataToStructureFile(CreateOutputFile(path, kSaveRoutine), X);
}

bool SaveGenotypeDataToStructureFile(OutputTarget target, const GenotypeArray &X)
{
    FileWriter out(std::move(target), kSaveRoutine);
    // Ploidy 0 in the first individual leaves no row to write: the file is
    // left empty.
    Vctr1DInt row(static_cast<size_t>(X.L()));
    for (int i = 0; i < X.N(); ++i)
        for (int a = 0; a < X.A(); ++a) {
            X.DecodeRow(i, a, row.data());
            for (const int32_t value : row) {
                out.Integer(value);
                out.Char('\t');
            }
            out.Char('\n');
        }
    out.Close();
    return true;
}
