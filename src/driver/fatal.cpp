/*
 * Flushes both streams, releases held output, discards the image, then exits at once with
 * `status`.
 */
#include "driver/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "driver/quiet_output.h"
#include "image/image.h"

void fatalExit(int status) {
    std::fflush(stdout);
    releaseOutput(true);
    std::fflush(stderr);
    discardImage();
    std::_Exit(status);
}
