#include <cstdio>

#include "image/format_writer.h"
#include "image/image.h"

namespace {

void writePPMHeader(std::FILE* file, int width, int height) {
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
}

} // namespace

// Binary PPM ("P6"): the rows top first, red, green, blue, no padding.
const ImageFormat kPpmFormat = {".ppm", nullptr, writePPMHeader, nullptr, writeRowsTopDown};

namespace {
FormatWriter ppm;
} // namespace

int openPPM(const char* name, int width, int height) {
    return openWriter(ppm, kPpmFormat, name, width, height);
}

int writePPMLine(unsigned char* rowPixels, int row) {
    return storeRow(ppm, rowPixels, row);
}

int closePPM() {
    return closeWriter(ppm);
}
