#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>

#include "accel/flat_tree.h"
#include "accel/traversal.h"
#include "driver/scene_state.h"

// The queue of the walks: a binary min-heap of iPQSize positions, position 0 unused and the
// heap in 1..count, one per render thread. The operations are inline because every walk
// runs them for each box it queues; what may not fit the queue stops the program.

// The stops, each printing its message once even when several threads meet one at the same
// moment, then ending the process with status 1.
[[noreturn, gnu::cold]] void stopOutOfMemory();
[[noreturn, gnu::cold]] void stopOutOfSpace(); // an insertion beyond iPQSize - 1 entries
[[noreturn, gnu::cold]] void stopEmptyQueue(); // a deletion from an empty queue

// A queue entry of the walks over the flat copy: a reference into the copy instead of a
// record address.
struct FlatEntry {
    double key;
    FlatRef object;
};

// Each render thread keeps one queue of iPQSize entries of each kind and reuses it for
// every call: no allocation on the hot path, and nothing shared between threads is written.
// Hence a walk must not be started from inside an intersect operation.
struct QueueFree {
    void operator()(void* entries) const { std::free(entries); }
};
template <class Entry> struct ThreadQueue {
    std::unique_ptr<Entry[], QueueFree> entries;
    std::size_t size = 0;
};

// Out of line, so that the walks' call of queueOfThisThread stays a few instructions.
template <class Entry>
[[gnu::noinline, gnu::cold]] void allocateQueue(ThreadQueue<Entry>& mine, std::size_t size) {
    mine.entries.reset();
    mine.size = 0;
    // Zeroed by calloc, which leaves fresh pages untouched: a large -pqs costs only what the
    // walk actually uses. An entry never written stays zero, which is how largestQueueFill
    // finds the fill without a count in the walk.
    mine.entries.reset(static_cast<Entry*>(std::calloc(size, sizeof(Entry))));
    if (mine.entries == nullptr) {
        stopOutOfMemory();
    }
    mine.size = size;
}

template <class Entry> Entry* queueOfThisThread() {
    // Function-local: g++ never destroys a thread_local variable template at thread exit,
    // which leaked each render thread's queue.
    thread_local ThreadQueue<Entry> mine;
    // With a size of 0 or less the first insertion stops the program: one position will do.
    const std::size_t size = iPQSize > 0 ? static_cast<std::size_t>(iPQSize) : 1;
    if (mine.size != size) [[unlikely]] {
        allocateQueue(mine, size);
    }
    return mine.entries.get();
}

// The heap operations of the walk over the records. `size` is iPQSize, read once per walk.
// Both move a hole instead of swapping; the comparisons and the resulting positions are
// those of the swapping sift.
inline void heapInsert(double key, const Object* object, QueueEntry* queue, int& count, int size) {
    count = count + 1;
    if (count >= size) [[unlikely]] {
        stopOutOfSpace();
    }
    int p = count;
    // Strictly less: an entry never climbs past an equal key.
    while (p > 1 && key < queue[p / 2].key) {
        queue[p] = queue[p / 2];
        p = p / 2;
    }
    queue[p] = {key, object};
}

inline void heapDelete(double& key, const Object*& object, QueueEntry* queue, int& count) {
    if (count <= 0) [[unlikely]] {
        stopEmptyQueue();
    }
    key = queue[1].key;
    object = queue[1].object;
    const QueueEntry moving = queue[count];
    count = count - 1;
    int p = 1;
    if (count > 1) {
        while (2 * p <= count) {
            int c = 2 * p;
            // On equal keys the right child.
            if (c != count && !(queue[c].key < queue[c + 1].key)) {
                c = c + 1;
            }
            if (moving.key > queue[c].key) {
                queue[p] = queue[c];
                p = c;
            } else {
                break;
            }
        }
    }
    queue[p] = moving;
}

// heapInsert and heapDelete for the walks over the flat copy, which queue the same keys in
// the same order, with references into the copy instead of record addresses, and so build
// the same heap. The caller sets position 0 to a key below every key (flatQueueStart), so
// the climb needs no test for the top.
inline FlatEntry* flatQueueStart() {
    FlatEntry* queue = queueOfThisThread<FlatEntry>();
    queue[0] = {-std::numeric_limits<double>::infinity(), 0};
    return queue;
}

inline void flatInsert(double key, FlatRef ref, FlatEntry* queue, int& count, int size) {
    count = count + 1;
    if (count >= size) [[unlikely]] {
        stopOutOfSpace();
    }
    unsigned p = static_cast<unsigned>(count);
    while (key < queue[p / 2].key) {
        queue[p] = queue[p / 2];
        p = p / 2;
    }
    queue[p] = {key, ref};
}

inline void flatDelete(double& key, FlatRef& ref, FlatEntry* queue, int& count) {
    if (count <= 0) [[unlikely]] {
        stopEmptyQueue();
    }
    key = queue[1].key;
    ref = queue[1].object;
    const FlatEntry moving = queue[count];
    count = count - 1;
    const unsigned last = static_cast<unsigned>(count);
    unsigned p = 1;
    while (2 * p <= last) {
        unsigned c = 2 * p;
        // On equal keys the right child.
        if (c != last && !(queue[c].key < queue[c + 1].key)) {
            c = c + 1;
        }
        if (!(moving.key > queue[c].key)) {
            break;
        }
        queue[p] = queue[c];
        p = c;
    }
    queue[p] = moving;
}
