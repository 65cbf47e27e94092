#pragma once

#include "geometry/object.h"

// Nearest-first traversal of the bounding tree with a bounded binary min-heap.
// The parts: traversal_queue.h (the queue, its per-thread storage and its stop messages),
// ray_box.h (the box tests: one record, and packets of the flat copy in several variants),
// nearest_hit.cpp (intersect and its walks).

struct QueueEntry {
    double key; // distance at which the ray enters the object's box
    const Object* object;
};

// Nearest hit of `ray` strictly before `maxDist`, never testing `exclude` (may be NULL).
// Returns 1 and fills `hit` when a hit was taken, else 0 (`hit` untouched).
// A scene of one primitive: that primitive's own result, neither maxDist nor exclude applied.
// A scene without primitives: no hit.
int intersect(const Ray& ray, double maxDist, Hit& hit, const Object* exclude);

#if QUELLIX_COUNT_RAYS
// Calls of intersect so far: those of every thread that has ended and of the calling one.
long long raysTraced();
#endif

// The most entries the calling thread's queues have held at once since the thread first
// used them (--stats); read from the queues themselves, so the walks count nothing.
int largestQueueFill();

// Queue operations; position 0 unused, the heap occupies 1..count of `queue`
// (iPQSize positions in all). Overflow and underflow stop the program with status 1.
void checkAndEnqueue(const Object* object, double limit, const double origin[3],
                     const double direction[3], QueueEntry* queue, int& count);
void priorityQueueInsert(double key, const Object* object, QueueEntry* queue, int& count);
void priorityQueueDelete(double& key, const Object*& object, QueueEntry* queue, int& count);

// The packet variant the walks over the flat copy use: the widest the processor has (the
// default), the baseline of the build target, or plain C++ (the baseline where there is no
// SSE2). All give the same answers; tests compare them.
enum class PacketTest { Widest, Baseline, Plain };
void usePacketTest(PacketTest test);
