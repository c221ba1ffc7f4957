#pragma once
// Streams an image into a PNG file a few rows at a time, so that images far
// larger than memory allows (or than Cairo's surfaces allow) can be written.

#include <cstdint>
#include <cstdio>
#include <string>

#include <png.h>

class PngRowWriter {
public:
    PngRowWriter() = default;
    // An unfinished file opened by path is removed: a truncated image must
    // not look like a result.
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter &) = delete;
    PngRowWriter &operator=(const PngRowWriter &) = delete;

    // 8-bit RGB rows of the given width, into the file at path (created or
    // truncated), or into the open descriptor fd, which the writer takes
    // over and closes; with sync the data reach the disk before Finish
    // returns true.
    bool Open(const std::string &path, uint32_t width, uint32_t height, int zlibLevel);
    bool Open(int fd, bool sync, uint32_t width, uint32_t height, int zlibLevel);
    // rows[i] points at one row of width * 3 bytes.
    bool WriteRows(unsigned char **rows, uint32_t count);
    // Writes the end of the file and closes it; false if anything failed.
    bool Finish();

private:
    bool Start(uint32_t width, uint32_t height, int zlibLevel);
    void Abandon();

    std::string path_;  // empty for a descriptor given to Open
    bool sync_ = false;
    FILE *file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};
