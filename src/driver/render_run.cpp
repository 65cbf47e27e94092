#include "driver/render_run.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "accel/traversal.h"
#include "driver/fatal.h"
#include "driver/interrupts.h"
#include "driver/parts.h"
#include "driver/progress.h"
#include "driver/ray_stats.h"
#include "driver/scene_state.h"
#include "driver/thread_count.h"
#include "geometry/object.h"
#include "image/image.h"
#include "render/camera.h"
#include "render/light.h"
#include "sampling/scan.h"
#include "sampling/scan_rows.h"

#if QUELLIX_MT
#include <pthread.h>

#include "driver/bands.h"
#endif

// Builds under AddressSanitizer, whose leak checker runs at the end of the process.
#if defined(__SANITIZE_ADDRESS__)
#define QUELLIX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLIX_LEAK_CHECKED 1
#endif
#endif
#ifndef QUELLIX_LEAK_CHECKED
#define QUELLIX_LEAK_CHECKED 0
#endif

namespace {

using Scan = void (*)(int band);

Scan chosenScan() {
    switch (iAntialias) {
    case 1:
        return scanCorners;
    case 2:
        return scanAdaptive;
    default:
        return scanNone;
    }
}

// An interrupted render must not leave its temporary picture behind, nor touch the
// previous picture of that name; the process then dies of the same signal so that the
// caller sees why it ended. A closed terminal or a reader of the progress bar that went
// away ends the run as well.
extern "C" void onInterrupt(int signalNumber) {
    discardImage();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Still blocked inside the handler: delivered, with its default action, on return.
    raise(signalNumber);
}

void catchInterrupts() {
    catchInterruptsWith(onInterrupt);
}

// The whole picture, or a part: its rows only, under the part's own name.
void openPicture() {
    const RowBand rows = partRows();
    const std::string name = partName(myDisplay.output_name);
    switch (openImage(name.c_str(), myDisplay.width, rows.endRow - rows.firstRow)) {
    case 0:
        return;
    case -2:
        std::fflush(stdout);
        std::fprintf(stderr, "\n Not enough memory for a picture of %d x %d pixels\n",
                     myDisplay.width, myDisplay.height);
        fatalExit(1);
    default:
        std::printf("\n Output file: %s could not be created\n", imageFileName());
        fatalExit(255);
    }
}

#if QUELLIX_MT
// Each thread's counts, handed over by it as it ends; read after the join.
std::vector<RayStats> threadStats;
// Render threads still running; the last one to end lets the picture's writer finish.
std::atomic<int> bandsRunning{0};

extern "C" void* renderBand(void* argument) {
    const int thread = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    chosenScan()(thread);
    threadStats[static_cast<std::size_t>(thread)] = rayStats;
    threadStats[static_cast<std::size_t>(thread)].largestQueue = largestQueueFill();
    if (bandsRunning.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        stopImageWriter();
    }
    return nullptr;
}

// The threads take their rows from one counter as they become free (scan_rows.h), so
// the picture does not depend on their number: every sample draws from the random source
// by its place on the picture.
void renderBands() {
    const int count = numThreads;
    const RowBand rows = partRows();
    SharedRows shared{rows.firstRow, rows.endRow, count};
    sharedRows = &shared;
    threadStats.assign(static_cast<std::size_t>(count), RayStats{});
    std::vector<pthread_t> threads(static_cast<std::size_t>(count));
    bandsRunning.store(count);
    for (int thread = 0; thread < count; ++thread) {
        void* argument = reinterpret_cast<void*>(static_cast<std::intptr_t>(thread));
        if (pthread_create(&threads[static_cast<std::size_t>(thread)], nullptr, renderBand,
                           argument) != 0) {
            // Not a success: the picture is incomplete and is not written.
            std::printf(" Thread creation failed!!\n\n");
            fatalExit(1);
        }
    }
    // Meanwhile this thread puts the finished rows into the file, which otherwise would
    // all be written after the last one.
    writeImageWhileRendering();
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    sharedRows = nullptr;
}

RayStats renderStats() {
    RayStats sum;
    for (const RayStats& stats : threadStats) {
        addRayStats(sum, stats);
    }
    return sum;
}

// -t keeps its bands' messages (and the warning for a height they do not divide);
// --threads says only how many threads run, since rows are handed out to them anyway.
void announceThreads() {
    if (iThreads > 0) {
        std::printf(" Running %d threads\n", iThreads);
    } else {
        initMTBounds(numThreads);
    }
}
#else
void renderBands() {
    chosenScan()(0);
}

RayStats renderStats() {
    RayStats stats = rayStats;
    stats.largestQueue = largestQueueFill();
    return stats;
}
#endif

} // namespace

void doTrace() {
#if QUELLIX_MT
    std::printf(" Multi-threaded version of QUELLIX running.\n\n");
    announceThreads();
#else
    iBounds[0] = partRows();
#endif
    chooseRandomSource(QUELLIX_MT != 0);
    // The camera frame is derived once, here, before any band reads it.
    Ray primary = {};
    screenInit(primary);

    catchInterrupts();
    openPicture();
    showProgressInit();

    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t start = std::clock();
    renderBands();
    const std::clock_t end = std::clock();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    // Processor time of all threads together, not elapsed time.
    const double seconds =
        static_cast<double>(static_cast<unsigned long>(end - start)) / CLOCKS_PER_SEC;
    std::printf("\n\n Rendering time: %4.2f second(s)\n", seconds);
    if (iStats != 0) {
        printRenderStats(renderStats(), wall.count(), seconds);
    }
#if QUELLIX_COUNT_RAYS
    std::fprintf(stderr, "rays traced: %lld\n", raysTraced());
#endif

    if (closeImage() != 0) {
        fatalExit(1); // the store has said why; the previous picture is untouched
    }
    releaseInterrupts();
    // The object and light lists stay until the process ends, which returns their memory
    // at once: freeing a large scene record by record visits every record again. Under
    // the leak checker they are freed, so that a real leak stands out.
#if QUELLIX_LEAK_CHECKED
    freeList(&myObjectList);
    freeList(&myLightList);
#endif
}
