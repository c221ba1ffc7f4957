#pragma once
// Decoding the charts' PNG files in tests: row by row for images too large
// to hold, or whole for small ones. Pixels come back as 0xRRGGBB (alpha
// dropped; the charts are opaque).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

using Rgb = uint32_t;

class PngRowReader {
public:
    explicit PngRowReader(const std::string &path);
    ~PngRowReader();
    PngRowReader(const PngRowReader &) = delete;
    PngRowReader &operator=(const PngRowReader &) = delete;

    bool Ok() const { return ok_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // The next row as one Rgb per pixel; false after the last row or on an
    // error.
    // With alpha given, also the opacity of every pixel (255 without an
    // alpha channel).
    bool NextRow(std::vector<Rgb> &row, std::vector<unsigned char> *alpha = nullptr);

private:
    FILE *file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool ok_ = false;
    uint32_t width_ = 0, height_ = 0, rowsRead_ = 0;
    int channels_ = 0;
    std::vector<unsigned char> buffer_;
};

struct PngImage {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Whole image; width 0 when the file cannot be decoded.
PngImage ReadPng(const std::string &path);
