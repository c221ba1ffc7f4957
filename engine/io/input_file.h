#pragma once
// Opening a file that a reader takes in. Only a regular file is read: a
// named pipe would wait for a writer (or give its bytes once, so that a
// second reading for the digest waits forever), a device such as /dev/zero
// never ends, and a folder or socket has no bytes to give. Readers that hold
// a whole file in memory also give a largest size, so that a file far too
// large for what it should be is refused before any of it is read.
//
// Every reader of the engine, the study library and the shell opens its
// input through here, so they all refuse the same things in the same words.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

class InputFile {
public:
    // Opens path for reading without waiting on a pipe. maxBytes 0: any
    // size. When refused, Ok() is false and Problem() says why in a few
    // words for "Cannot open file " + path + ": " + Problem():
    // "No such file or directory", "a folder", "not a regular file",
    // "larger than 64 MiB".
    explicit InputFile(const std::string &path, uint64_t maxBytes = 0);
    ~InputFile();
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&other) = delete;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool Ok() const { return fd_ >= 0; }
    const std::string &Problem() const { return problem_; }
    bool IsFolder() const { return folder_; }
    int Fd() const { return fd_; }
    uint64_t Size() const { return size_; }

    // Hands the descriptor to a new owner (fdopen, htslib, QFile), which
    // closes it; this object no longer does.
    int Release();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool folder_ = false;
    std::string problem_;
};

// "Cannot open file " + path, with ": " + the problem unless the path names
// nothing or a folder, which the readers have always reported without one.
std::string CannotOpenMessage(const std::string &path, const InputFile &file);

// The whole of a regular file of at most maxBytes. False with problem set
// (as InputFile gives it, or the reason a read failed).
bool ReadWholeInputFile(const std::string &path, uint64_t maxBytes, std::string &content, std::string &problem);

// Opens path into `in` (binary) through the same check, for readers that
// read line by line. False when it is no regular file of at most maxBytes
// (0: any size) or cannot be opened; *problem (if given) is then empty where
// a reader's plain "cannot open" says it all (nothing there, no permission,
// a folder), else the reason to add to it: "not a regular file", "larger
// than 1 GiB". The stream reads the very file that was checked.
bool OpenInputStream(const std::string &path, std::ifstream &in, std::string *problem = nullptr,
                     uint64_t maxBytes = 0);

// The same as a C stream, which the caller closes.
std::FILE *OpenInputStream(const std::string &path, std::string *problem = nullptr, uint64_t maxBytes = 0);

// message, with ": " + problem when there is one.
std::string WithProblem(const std::string &message, const std::string &problem);

// A size for messages: "64 MiB", "1.5 GiB", "512 bytes".
std::string ByteSizeText(uint64_t bytes);
