#include <cstdio>
#include <string>

#include "driver/scene_state.h"
#include "image/format_writer.h"
#include "image/image.h"
#include "image/safe_file.h"

namespace {

// Indexed by iImageType.
constexpr const ImageFormat* kFormats[] = {&kTgaFormat, &kBmpFormat, &kPpmFormat, &kPngFormat};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

std::string fileName;
// The picture being rendered. Opened before any render thread starts; its rows are then
// stored by the threads, each its own rows, and it is closed after they have all been
// joined.
FormatWriter picture;

} // namespace

int openImage(const char* name, int width, int height) {
    fileName = name;
    int result = -1;
    if (iImageType >= 0 && iImageType < kFormatCount) {
        const ImageFormat& format = *kFormats[iImageType];
        fileName += format.extension;
        result = openWriter(picture, format, fileName.c_str(), width, height);
    }
    std::printf(" Rendering to: %s\n", fileName.c_str());
    std::printf(" Resolution:   %d x %d\n", width, height);
    return result;
}

int writeImageLine(unsigned char* rowPixels, int row) {
    return storeRow(picture, rowPixels, row);
}

int closeImage() {
    return closeWriter(picture);
}

const char* imageFileName() {
    return fileName.c_str();
}

void discardImage() {
    removePendingReplacement();
}

void abandonImage() {
    if (picture.fp != nullptr) {
        abandonReplacement(picture.fp);
    }
    picture = {};
    fileName.clear();
}
