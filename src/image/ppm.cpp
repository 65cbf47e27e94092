#include <cstdio>

#include "image/format_writer.h"

namespace {

void writePPMHeader(std::FILE* file, int width, int height) {
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
}

} // namespace

// Binary PPM ("P6"): the rows top first, red, green, blue, no padding.
const ImageFormat kPpmFormat = {".ppm",       nullptr, writePPMHeader, nullptr, RowOrder::TopDown,
                                writeRowAsIs, nullptr};
