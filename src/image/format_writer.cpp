#include "image/format_writer.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "driver/scene_state.h"
#include "image/safe_file.h"

namespace {

// The picture stays whole in memory until it is written, and calloc promises pages it
// may never be able to deliver. A picture beyond the machine's memory, or beyond 4 GiB
// (already the most a BMP file can hold), is refused before rendering starts rather than
// rendered for hours and then lost to the out-of-memory killer. The render threads' own
// row buffers count too, which matters only for absurdly wide pictures: each of up to
// kMaxBands threads keeps up to kRowsPerScan rows' worth (a scan's previous, current and
// output rows and its sample cells).
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 32;
constexpr std::uint64_t kRowsPerScan = 7;
constexpr std::uint64_t kScanRows = kMaxBands * kRowsPerScan;

std::uint64_t largestPicture() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return kMaxPictureBytes;
    }
    const std::uint64_t memory =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return memory < kMaxPictureBytes ? memory : kMaxPictureBytes;
}

} // namespace

Picture allocatePicture(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    // Both factors are below 2^31, so the product of the first two fits in 64 bits.
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t scanBytes = kScanRows * rowBytes(width);
    if (pixels > PTRDIFF_MAX / 3 || pixels * 3 + scanBytes > largestPicture()) {
        return nullptr;
    }
    // calloc leaves fresh pages untouched until rows arrive.
    return Picture(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(pixels), 3)));
}

void writeRows(std::FILE* file, const unsigned char* picture, int width, int height, RowOrder order,
               std::size_t padding) {
    static constexpr unsigned char kPadding[3] = {0, 0, 0};
    const std::size_t bytes = rowBytes(width);
    for (int k = 0; k < height; ++k) {
        const int row = order == RowOrder::TopDown ? k : height - 1 - k;
        const unsigned char* pixels = picture + static_cast<std::size_t>(row) * bytes;
        if (std::fwrite(pixels, 1, bytes, file) != bytes ||
            std::fwrite(kPadding, 1, padding, file) != padding) {
            return;
        }
    }
}

void writeRowsTopDown(std::FILE* file, const unsigned char* picture, int width, int height) {
    writeRows(file, picture, width, height, RowOrder::TopDown, 0);
}

void swapRedBlue(unsigned char* row, int width) {
    for (int x = 0; x < width; ++x) {
        unsigned char* pixel = row + static_cast<std::size_t>(x) * 3;
        unsigned char red = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = red;
    }
}

int openWriter(FormatWriter& writer, const ImageFormat& format, const char* fileName, int width,
               int height) {
    if (format.fits != nullptr && !format.fits(width, height)) {
        return -1;
    }
    writer.fp = createReplacement(fileName);
    if (writer.fp == nullptr) {
        return -1;
    }
    format.writeHeader(writer.fp, width, height);
    writer.image = allocatePicture(width, height);
    if (!writer.image) {
        abandonReplacement(writer.fp);
        writer.fp = nullptr;
        return -2;
    }
    writer.format = &format;
    writer.width = width;
    writer.height = height;
    return 0;
}

int storeRow(FormatWriter& writer, unsigned char* rowPixels, int row) {
    if (!writer.image || row < 0 || row >= writer.height) {
        return -1;
    }
    if (writer.format->reorderRow != nullptr) {
        writer.format->reorderRow(rowPixels, writer.width);
    }
    std::size_t bytes = rowBytes(writer.width);
    std::memcpy(writer.image.get() + static_cast<std::size_t>(row) * bytes, rowPixels, bytes);
    return 0;
}

int closeWriter(FormatWriter& writer) {
    if (writer.fp == nullptr) {
        return -1;
    }
    writer.format->writeRows(writer.fp, writer.image.get(), writer.width, writer.height);
    writer.image.reset();
    std::FILE* file = writer.fp;
    writer.fp = nullptr;
    return commitReplacement(file);
}
