#include <cstdio>

#include "image/format_writer.h"
#include "image/png_rows.h"
#include "image/safe_file.h"

namespace {

// The compressed stream needs the whole picture, so nothing is written at open: the
// temporary file stays empty until close.
void writeNoHeader(std::FILE*, int, int) {}

void writePNGRows(std::FILE* file, const unsigned char* picture, int width, int height) {
    PngStream stream;
    bool written = beginPngWrite(stream, file, width, height);
    const std::size_t bytes = rowBytes(width);
    for (int row = 0; written && row < height; ++row) {
        written = writePngRow(stream, picture + static_cast<std::size_t>(row) * bytes);
    }
    // A failed write is on the stream already; anything else libpng refused is not.
    if (!(written && endPngWrite(stream)) && std::ferror(file) == 0) {
        failReplacement(stream.failure.message);
    }
}

} // namespace

// PNG, 8-bit RGB, compressed without loss: the same pixels as the PPM of the same picture.
const ImageFormat kPngFormat = {".png", nullptr, writeNoHeader, nullptr, writePNGRows};
