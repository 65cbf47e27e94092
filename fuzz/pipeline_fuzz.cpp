// In-process fuzzer of the whole pipeline. Each input is a scene, written to a file in the
// working directory (fuzz/run starts the fuzzer in an empty temporary one) and, for every
// run of kRuns, read afresh, built into the hierarchy and rendered by the programs' own
// render run at 8 x 6 pixels: quellix's single-threaded run and quellix-mt's threaded one,
// each scan mode in turn, then parts of the picture with a seed and --stats. The picture
// is written and replaced like any other, under a fixed name in the working directory.
// Scene state is reset before and after every run.
//
// The render run ends the process itself on a few stops (a full traversal queue, a picture
// that cannot be opened or written). The harness keeps every input away from them: the
// queue is sized from the scene, the picture is tiny and its name is fixed. A stop reached
// all the same is a finding: fatalExit is replaced here by an abort, so that libFuzzer keeps
// the input instead of the process ending quietly.

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accel/slabs.h"
#include "driver/fatal.h"
#include "driver/parts.h"
#include "driver/ray_stats.h"
#include "driver/scene_state.h"
#include "fuzz_support.h"
#include "geometry/object.h"
#include "render/light.h"
#include "scene/parser.h"
#include "scene/scene_error.h"
#include "scene_limits.h"

// The render run of each program, compiled into this harness twice under these names.
void doTraceSingle();
void doTraceThreaded();

namespace {

constexpr char kSceneName[] = "fuzz.qlx";
constexpr char kPictureName[] = "fuzz-picture";

constexpr int kWidth = 8;
constexpr int kHeight = 6;
// Sample counts cut down (scene_limits.h).
constexpr int kMaxSamples = 2;

struct Run {
    void (*trace)();
    int antialias;    // the scan: 0 plain, 1 corners, 2 adaptive
    int threads;      // quellix-mt only: 2, 4 (bands of unequal height) or 8 (empty bands)
    PicturePart part; // --part K/N; N = 0: the whole picture
    int seed;         // --seed N; -1: none
    int stats;        // --stats
};

// Each scan in each program, then parts (rows 2 to 3 of 6, and the last 2) with a seed and
// --stats.
constexpr Run kRuns[] = {
    {doTraceSingle, 0, 1, {0, 0}, -1, 0},   {doTraceSingle, 1, 1, {0, 0}, -1, 0},
    {doTraceSingle, 2, 1, {0, 0}, -1, 0},   {doTraceThreaded, 0, 2, {0, 0}, -1, 0},
    {doTraceThreaded, 1, 4, {0, 0}, -1, 0}, {doTraceThreaded, 2, 8, {0, 0}, -1, 0},
    {doTraceSingle, 1, 1, {1, 3}, 7, 1},    {doTraceThreaded, 2, 2, {2, 3}, -1, 1},
};

// The render run installs and then resets these; libFuzzer's own handlers are put back.
constexpr int kRunSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void resetAll() {
    resetSceneState();
    setMainDefaults();
}

// What the command line of a run would set, and the limits that keep every render small.
void prepareRun(const Run& run) {
    myDisplay.width = kWidth;
    myDisplay.height = kHeight;
    std::strcpy(myDisplay.output_name, kPictureName);
    iAntialias = run.antialias;
    numThreads = run.threads;
    myPart = run.part;
    if (run.seed >= 0) {
        iSeed = static_cast<std::uint64_t>(run.seed);
    }
    iStats = run.stats;
    limitSceneSamples(kMaxSamples);
}

// One walk queues each record of the hierarchy at most once, and a hierarchy of n
// primitives has fewer than n bounding nodes: the queue can never fill.
void sizeQueue() {
    const long needed = 2 * nPrims + 2;
    iPQSize = static_cast<int>(std::max<long>(needed, iPQSize));
}

// False when the scene does not read completely; then no run renders it.
bool readScene() {
    try {
        return parseFile(kSceneName) == 0;
    } catch (const SceneError&) {
    } catch (const SceneFileError&) {
    }
    return false;
}

void render(const Run& run) {
    struct sigaction saved[std::size(kRunSignals)];
    for (std::size_t k = 0; k < std::size(kRunSignals); ++k) {
        sigaction(kRunSignals[k], nullptr, &saved[k]);
    }
    run.trace();
    for (std::size_t k = 0; k < std::size(kRunSignals); ++k) {
        sigaction(kRunSignals[k], &saved[k], nullptr);
    }
}

} // namespace

void fatalExit(int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "\npipeline_fuzz: the render run stopped the process (status %d)\n",
                 status);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStandardOutput();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInputFile(kSceneName, data, size);

    for (const Run& run : kRuns) {
        resetAll();
        if (!readScene()) {
            break; // the same scene fails the same way every time
        }
        prepareRun(run);
        buildBoundingSlabs();
        sizeQueue();
        render(run); // frees the object and light lists
    }
    resetAll();
    return 0;
}
