#include <cstdio>
#include <exception>
#include <string>

#include "accel/slabs.h"
#include "driver/command_line.h"
#include "driver/options.h"
#include "driver/parts.h"
#include "driver/quiet_output.h"
#include "driver/render_run.h"
#include "driver/scene_state.h"
#include "scene/parser.h"
#include "scene/patch_runs.h"
#include "scene/scene_error.h"

namespace {

// A part is a share of the picture's rows, known only once the scene has set the height.
void checkPartFits() {
    if (myPart.count > 0 && myPart.count > myDisplay.height) {
        usageError("--part %d/%d: the picture has only %d rows", myPart.index, myPart.count,
                   myDisplay.height);
    }
}

// Reads the scene; false when it is incomplete or wrong (the reason is printed).
bool readScene() {
    try {
        return parseFile(inputFileName) == 0;
    } catch (const SceneError& error) {
        printSceneError(error);
    } catch (const SceneFileError& error) {
        printSceneFileError(error);
    }
    return false;
}

int run(int argc, char** argv) {
    setMainDefaults();
    const EarlyOptions early = scanEarlyOptions(argc, argv);
    if (early.version) {
        printVersion();
        return 0;
    }
    if (early.quiet) {
        holdOutput();
    }
    showCredits();
    if (argc <= 1) {
        usageError("no scene named with -i (-i scene.qlx)");
    }
    parseArgs(argc, argv);
#if QUELLIX_MT
    patchRunThreads = numThreads;
#endif
    if (!readScene()) {
        return -1;
    }
    // Again, so that the command line wins over the scene's settings.
    parseArgs(argc, argv);
    checkPartFits();
    std::printf("\n Number of primitives:\t\t%ld\n\n", nPrims);
#if QUELLIX_MT
    buildThreads = numThreads;
#endif
    buildBoundingSlabs();
    doTrace();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& error) {
        // Nothing but an exhausted memory should get here; still a message, not an abort.
        std::fflush(stdout);
        std::fprintf(stderr, "\n quellix: %s\n", error.what());
    }
    std::fflush(stdout);
    releaseOutput(status != 0);
    return status;
}
