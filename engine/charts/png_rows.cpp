#include "charts/png_rows.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// libpng reports through these; errors jump back to the setjmp of the
// calling member, warnings are of no use to a user of the engine.
void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Only a regular file holds a partial image worth removing; the path may
// also name a device or a pipe the user chose. A file given as a descriptor
// (no path) is its owner's to remove.
void RemovePartial(const std::string &path)
{
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path.c_str());
}

}  // namespace

PngRowWriter::~PngRowWriter()
{
    Abandon();
}

void PngRowWriter::Abandon()
{
    if (png_)
        png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    info_ = nullptr;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        RemovePartial(path_);
    }
}

bool PngRowWriter::Open(const std::string &path, uint32_t width, uint32_t height, int zlibLevel)
{
    Abandon();
    path_ = path;
    sync_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    return Start(width, height, zlibLevel);
}

bool PngRowWriter::Open(int fd, bool sync, uint32_t width, uint32_t height, int zlibLevel)
{
    Abandon();
    path_.clear();
    sync_ = sync;
    file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file_) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    return Start(width, height, zlibLevel);
}

bool PngRowWriter::Start(uint32_t width, uint32_t height, int zlibLevel)
{
    // Large writes: the rows of a wide image are megabytes each.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png_) {
        Abandon();
        return false;
    }
    info_ = png_create_info_struct(png_);
    if (!info_) {
        Abandon();
        return false;
    }
    if (setjmp(png_jmpbuf(png_))) {
        Abandon();
        return false;
    }
    // The default limit (1,000,000 pixels a side) is a reader's safeguard;
    // a chart of 40,000 individuals is wider than that.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_init_io(png_, file_);
    png_set_compression_level(png_, zlibLevel);
    // Charts are mostly vertical runs of one colour: each row predicts the
    // next almost exactly, and trying every filter per row triples the time.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return true;
}

bool PngRowWriter::WriteRows(unsigned char **rows, uint32_t count)
{
    if (!png_)
        return false;
    if (setjmp(png_jmpbuf(png_))) {
        Abandon();
        return false;
    }
    png_write_rows(png_, rows, count);
    return true;
}

bool PngRowWriter::Finish()
{
    if (!png_)
        return false;
    if (setjmp(png_jmpbuf(png_))) {
        Abandon();
        return false;
    }
    png_write_end(png_, info_);
    png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    info_ = nullptr;
    // Late write errors (a full disk) show up only at flush and close.
    const bool flushed =
        std::fflush(file_) == 0 && !std::ferror(file_) && (!sync_ || fsync(fileno(file_)) == 0);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        RemovePartial(path_);
        return false;
    }
    return true;
}
