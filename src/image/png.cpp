#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "image/format_writer.h"
#include "image/image.h"
#include "image/safe_file.h"

namespace {

// The compressed stream needs the whole picture, so nothing is written at open: the
// temporary file stays empty until close.
void writeNoHeader(std::FILE*, int, int) {}

// libpng reports failure by longjmp; the message is kept for the report.
struct PngFailure {
    std::jmp_buf jump;
    char message[128];
};

[[noreturn]] void onPngError(png_structp writer, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(writer));
    std::snprintf(failure->message, sizeof failure->message, "libpng: %s", message);
    std::longjmp(failure->jump, 1);
}

// Warnings concern optional chunks we do not write; none is worth a line.
void onPngWarning(png_structp, png_const_charp) {}

// Writes the picture as 8-bit RGB, not interlaced, with fixed compression settings and no
// time chunk, so the same picture always gives the same bytes. Only trivially destructible
// objects live here: longjmp skips destructors. False on failure, with the reason in
// `failure`.
bool encode(std::FILE* file, const unsigned char* picture, int width, int height,
            PngFailure& failure) {
    png_structp writer =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (writer == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "libpng: out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(writer);
    if (info == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "libpng: out of memory");
        png_destroy_write_struct(&writer, nullptr);
        return false;
    }
    if (setjmp(failure.jump) != 0) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png_init_io(writer, file);
    // Any size a picture here can have (both sides below 2^31), not only libpng's default
    // of a million pixels a side.
    png_set_user_limits(writer, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(writer, 6);
    png_set_compression_strategy(writer, 0);
    png_set_compression_window_bits(writer, 15);
    png_set_compression_mem_level(writer, 8);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(writer, info);
    const std::size_t bytes = rowBytes(width);
    for (int row = 0; row < height; ++row) {
        png_write_row(writer, picture + static_cast<std::size_t>(row) * bytes);
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

void writePNGRows(std::FILE* file, const unsigned char* picture, int width, int height) {
    PngFailure failure = {};
    // A failed write is on the stream already; anything else libpng refused is not.
    if (!encode(file, picture, width, height, failure) && std::ferror(file) == 0) {
        failReplacement(failure.message);
    }
}

FormatWriter png;

} // namespace

// PNG, 8-bit RGB, compressed without loss: the same pixels as the PPM of the same picture.
const ImageFormat kPngFormat = {".png", nullptr, writeNoHeader, nullptr, writePNGRows};

int openPNG(const char* name, int width, int height) {
    return openWriter(png, kPngFormat, name, width, height);
}

int writePNGLine(unsigned char* rowPixels, int row) {
    return storeRow(png, rowPixels, row);
}

int closePNG() {
    return closeWriter(png);
}
