#include <atomic>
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
// For the thread that writes rows as they come: counts the rows stored and the stops, so
// that it sleeps until there is something new.
std::atomic<unsigned> imageEvents{0};
std::atomic<bool> writerStopped{false};
// The writer is woken once per so many rows stored, not for every row: a wake is a
// system call in the render thread and takes a processor from the render for little
// writing. Rows stored after the last wake wait for the stop, which always wakes it.
constexpr unsigned kRowsPerWake = 16;
std::atomic<unsigned> rowsStored{0};

void signalImageEvent() {
    imageEvents.fetch_add(1, std::memory_order_release);
    imageEvents.notify_one();
}

} // namespace

int openImage(const char* name, int width, int height) {
    fileName = name;
    writerStopped.store(false);
    rowsStored.store(0);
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
    const int result = storeRow(picture, rowPixels, row);
    if ((rowsStored.fetch_add(1, std::memory_order_relaxed) + 1) % kRowsPerWake == 0) {
        signalImageEvent();
    }
    return result;
}

void writeImageWhileRendering() {
    for (;;) {
        const unsigned seen = imageEvents.load(std::memory_order_acquire);
        const bool last = writerStopped.load(std::memory_order_acquire);
        writeStoredRows(picture);
        if (last) {
            return;
        }
        imageEvents.wait(seen, std::memory_order_acquire);
    }
}

void stopImageWriter() {
    writerStopped.store(true, std::memory_order_release);
    signalImageEvent();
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
