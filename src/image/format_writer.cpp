#include "image/format_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "driver/scene_state.h"
#include "image/safe_file.h"

namespace {

// How much of the file goes out between two requests to start writing it.
constexpr std::size_t kWritebackBytes = std::size_t{1} << 20;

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

bool writeRowAsIs(FormatWriter& writer, const unsigned char* row) {
    const std::size_t bytes = rowBytes(writer.width);
    return std::fwrite(row, 1, bytes, writer.fp) == bytes;
}

bool writePaddedRow(FormatWriter& writer, const unsigned char* row, std::size_t padding) {
    static constexpr unsigned char kPadding[3] = {0, 0, 0};
    return writeRowAsIs(writer, row) && std::fwrite(kPadding, 1, padding, writer.fp) == padding;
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
    const std::size_t words = (static_cast<std::size_t>(height) + 63) / 64;
    writer.stored.reset(new (std::nothrow) std::atomic<std::uint64_t>[words]());
    if (!writer.image || !writer.stored) {
        writer.image.reset();
        writer.stored.reset();
        abandonReplacement(writer.fp);
        writer.fp = nullptr;
        return -2;
    }
    writer.format = &format;
    writer.width = width;
    writer.height = height;
    writer.rowsWritten = 0;
    writer.stopped = false;
    writer.writeError = 0;
    writer.encoder.reset();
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
    // Released after the copy, so that the writing thread sees the row whole.
    writer.stored[static_cast<std::size_t>(row) / 64].fetch_or(std::uint64_t{1} << (row % 64),
                                                               std::memory_order_release);
    return 0;
}

namespace {

// The picture row that is the file's row `k`.
int pictureRow(const FormatWriter& writer, int k) {
    return writer.format->order == RowOrder::TopDown ? k : writer.height - 1 - k;
}

bool isStored(const FormatWriter& writer, int row) {
    const std::uint64_t word =
        writer.stored[static_cast<std::size_t>(row) / 64].load(std::memory_order_acquire);
    return (word >> (row % 64) & 1) != 0;
}

// Writes the file's rows not written yet (only up to the first that is not stored when
// `storedOnly`); the first failure stops all writing.
void writeFileRows(FormatWriter& writer, bool storedOnly) {
    const std::size_t bytes = rowBytes(writer.width);
    while (!writer.stopped && writer.rowsWritten < writer.height) {
        const int row = pictureRow(writer, writer.rowsWritten);
        if (storedOnly && !isStored(writer, row)) {
            return;
        }
        const unsigned char* pixels = writer.image.get() + static_cast<std::size_t>(row) * bytes;
        if (!writer.format->writeRow(writer, pixels) || std::ferror(writer.fp) != 0) {
            // The message comes at close; errno may be long gone by then.
            writer.writeError = std::ferror(writer.fp) != 0 ? errno : 0;
            writer.stopped = true;
            return;
        }
        ++writer.rowsWritten;
    }
}

} // namespace

void writeStoredRows(FormatWriter& writer) {
    if (writer.fp == nullptr || !writer.image) {
        return;
    }
    writeFileRows(writer, true);
#ifdef SYNC_FILE_RANGE_WRITE
    if (writer.rowsWritten >= writer.rowsToWriteback) {
        // What the stream has passed on so far; errors are the close's to report.
        sync_file_range(fileno(writer.fp), 0, 0, SYNC_FILE_RANGE_WRITE);
        const std::size_t rows = std::max<std::size_t>(1, kWritebackBytes / rowBytes(writer.width));
        writer.rowsToWriteback = writer.rowsWritten + static_cast<int>(rows);
    }
#endif
}

int closeWriter(FormatWriter& writer) {
    if (writer.fp == nullptr) {
        return -1;
    }
    writeFileRows(writer, false);
    if (!writer.stopped && writer.format->endRows != nullptr && !writer.format->endRows(writer)) {
        writer.writeError = std::ferror(writer.fp) != 0 ? errno : 0;
    }
    writer.encoder.reset();
    writer.image.reset();
    writer.stored.reset();
    std::FILE* file = writer.fp;
    writer.fp = nullptr;
    if (writer.writeError != 0) {
        errno = writer.writeError;
    }
    return commitReplacement(file);
}
