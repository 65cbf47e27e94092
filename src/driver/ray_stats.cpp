/*
 * Holds the --stats switch and each thread's ray counts, folds per-thread counts into one sum, and
 * prints that sum with rays per second and the process's peak resident memory.
 */
#include "driver/ray_stats.h"

#include <sys/resource.h>

#include <cstdio>

#include "driver/scene_state.h"

int iStats = 0;
constinit thread_local RayStats rayStats;

void addRayStats(RayStats& sum, const RayStats& part) {
    sum.primary += part.primary;
    sum.reflected += part.reflected;
    sum.refracted += part.refracted;
    sum.shadow += part.shadow;
    // The queue fill is a peak, so the values of the threads are compared, not added.
    if (part.largestQueue > sum.largestQueue) {
        sum.largestQueue = part.largestQueue;
    }
}

namespace {

// Per second of `seconds`; 0 when the time is too short to tell.
double perSecond(long long count, double seconds) {
    // A zero time yields 0 instead of a division by zero.
    return seconds > 0 ? static_cast<double>(count) / seconds : 0;
}

} // namespace

void printRenderStats(const RayStats& rays, double wallSeconds, double processorSeconds) {
    // The total over all four kinds of ray, used for both rates.
    const long long total = rays.primary + rays.reflected + rays.refracted + rays.shadow;
    // Zeroed first, so a failed getrusage prints 0 MiB.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the peak resident size in KiB.
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("\n Statistics:\n");
    std::printf("   Wall-clock time:        %.2f s\n", wallSeconds);
    std::printf("   Processor time:         %.2f s\n", processorSeconds);
    std::printf("   Rays traced:            %lld\n", total);
    std::printf("     primary:              %lld\n", rays.primary);
    std::printf("     reflected:            %lld\n", rays.reflected);
    std::printf("     refracted:            %lld\n", rays.refracted);
    std::printf("     shadow:               %lld\n", rays.shadow);
    std::printf("   Rays per second:        %.0f of processor time, %.0f of wall-clock time\n",
                perSecond(total, processorSeconds), perSecond(total, wallSeconds));
    // iPQSize is the queue's capacity, printed beside the largest fill seen.
    std::printf("   Largest queue fill:     %d (of %d positions)\n", rays.largestQueue, iPQSize);
    std::printf("   Peak memory:            %.1f MiB\n", peakMiB);
}
