#pragma once
// Result files that a routine writes completely or not at all. The routine
// is given an open file, an OutputTarget: the descriptor and the name to
// show for it, which is the result's final name even while the bytes go to
// a temporary that the run puts in place at its end. It fills the file
// through a FileWriter carrying its own name, so that any failure to write
// or close ends the run with one line in the routine's form:
//   "Cannot write file " + shown name + ": " + reason + " - " + routine

#include <cstddef>
#include <string>
#include <string_view>

struct OutputTarget {
    int fd = -1;            // open for writing; the FileWriter that gets it closes it
    std::string shownPath;  // the name messages give for the file
    bool sync = false;      // the data must have reached the disk when it is closed
};

// Creates or truncates path itself for writing (following a link there, as
// opening a path does); a failure ends the run with
// "Cannot open file " + path + " - " + routine.
OutputTarget CreateOutputFile(const std::string &path, const std::string &routine);

// Buffered text output to one target.
class FileWriter {
public:
    FileWriter(OutputTarget target, std::string routine);
    // A writer that was not closed is being abandoned on the way to the end
    // of the run: its descriptor is closed without any check.
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void Write(const char *s, size_t n);
    void Text(std::string_view s) { Write(s.data(), s.size()); }
    void Char(char c);
    // Plain decimal.
    void Integer(long long value);
    // Decimal right-aligned in width characters, padded with '0' on the
    // left of everything, sign included (what a stream with setw and
    // setfill('0') gives).
    void Padded(long long value, int width);
    // Fixed point with the given decimals (printf's "%.*f"), padded with '0'
    // on the left to width characters.
    void Fixed(double value, int decimals, int width = 0);

    // Writes what is buffered (to the disk itself when the target asks for
    // it) and closes the file; a failure ends the run.
    void Close();

private:
    void Flush();
    void WriteThrough(const char *s, size_t n);
    void PadLeft(const char *digits, size_t n, int width);
    [[noreturn]] void FailWrite(int error);

    OutputTarget target_;
    std::string routine_;
    std::string buffer_;
    size_t used_ = 0;
};
