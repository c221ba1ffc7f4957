/*
 * Decodes PNG files with libpng one row at a time, and builds the whole-image reader on top of
 * that. A failure leaves the reader not Ok or ends the rows early, which ReadPng turns into an
 * empty image.
 */
#include "png_reader.h"

PngRowReader::PngRowReader(const std::string &path)
{
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_)
        return;
    // libpng reports errors by jumping back here, which leaves ok_ false; the destructor frees
    // what was already created.
    if (setjmp(png_jmpbuf(png_)))
        return;
    // Lifts libpng's default limits on width and height, so very large charts can be read.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_init_io(png_, file_);
    png_read_info(png_, info_);
    const int colorType = png_get_color_type(png_, info_);
    if (png_get_bit_depth(png_, info_) != 8 || png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE ||
        (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA))
        return;
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    channels_ = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    buffer_.resize(static_cast<size_t>(width_) * channels_);
    ok_ = true;
}

PngRowReader::~PngRowReader()
{
    if (png_)
        png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    if (file_)
        std::fclose(file_);
}

bool PngRowReader::NextRow(std::vector<Rgb> &row, std::vector<unsigned char> *alpha)
{
    if (!ok_ || rowsRead_ >= height_)
        return false;
    // Set again for each row, because a jump into the constructor, which has already returned,
    // would be undefined.
    if (setjmp(png_jmpbuf(png_))) {
        ok_ = false;
        return false;
    }
    png_read_row(png_, buffer_.data(), nullptr);
    ++rowsRead_;
    row.resize(width_);
    if (alpha)
        alpha->resize(width_);
    for (uint32_t x = 0; x < width_; ++x) {
        const unsigned char *p = &buffer_[static_cast<size_t>(x) * channels_];
        // Bytes 0x12, 0x34, 0x56 become 0x123456.
        row[x] = (Rgb(p[0]) << 16) | (Rgb(p[1]) << 8) | p[2];
        if (alpha)
            (*alpha)[x] = channels_ == 4 ? p[3] : 255;
    }
    return true;
}

PngImage ReadPng(const std::string &path)
{
    PngImage image;
    PngRowReader reader(path);
    if (!reader.Ok())
        return image;
    std::vector<Rgb> row;
    image.pixels.reserve(static_cast<size_t>(reader.Width()) * reader.Height());
    while (reader.NextRow(row))
        image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    // Too few pixels mean a row failed, so the partial image is dropped.
    if (image.pixels.size() != static_cast<size_t>(reader.Width()) * reader.Height())
        return PngImage{};
    image.width = reader.Width();
    image.height = reader.Height();
    return image;
}
