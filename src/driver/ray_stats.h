#pragma once

// What a render did, counted by each render thread for itself and summed after the join,
// for --stats. Counting is always on: a few increments per ray next to the work of tracing.

struct RayStats {
    long long primary = 0;   // camera rays, one per lens sample with depth of field
    long long reflected = 0; // mirror rays, one per sample of a fuzzy mirror
    long long refracted = 0;
    long long shadow = 0; // rays towards a light, one per sample of a soft shadow
    int largestQueue = 0; // the traversal queue's largest fill, in entries
};

// --stats on the command line: 1 prints the block after the rendering time.
extern int iStats;

// The counts of the calling thread. Constant-initialised, so that every access is a plain
// thread-local access.
extern constinit thread_local RayStats rayStats;

// Adds `part` to `sum`; the largest fill is the larger one.
void addRayStats(RayStats& sum, const RayStats& part);

// --stats: the block printed after the rendering time. `wallSeconds` and
// `processorSeconds` are those of the render itself.
void printRenderStats(const RayStats& rays, double wallSeconds, double processorSeconds);
