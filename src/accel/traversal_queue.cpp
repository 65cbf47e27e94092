#include "accel/traversal_queue.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "driver/fatal.h"

namespace {

// Render threads may meet a stop at the same moment: the first one prints its message
// and ends the process, any other waits for that end instead of printing again.
std::atomic<bool> stopping{false};

[[noreturn, gnu::cold, gnu::noinline]] void stop(std::FILE* stream, const char* message) {
    if (stopping.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    std::fputs(message, stream);
    fatalExit(1);
}

} // namespace

void stopOutOfMemory() {
    stop(stderr, "\n\n QUELLIX is out of memory...\n");
}

void stopOutOfSpace() {
    stop(stderr, "\n\n QUELLIX is out of space...\n Please use the -pqs or --pqsize switch to "
                 "increase the priority queue size\n");
}

void stopEmptyQueue() {
    stop(stdout, " Priority queue is empty, dying...\n Please use the -pqs or --pqsize switch to "
                 "increase the priority queue size\n");
}

namespace {

// An insertion always writes the position of the new count, and positions fill from 1
// upwards, so the fill is the last position before the first one never written.
template <class Entry> int filledPositions() {
    const Entry* queue = queueOfThisThread<Entry>();
    const int size = iPQSize > 0 ? iPQSize : 1;
    int position = 1;
    // A written entry always names an object: its reference is never zero.
    while (position < size && queue[position].object) {
        ++position;
    }
    return position - 1;
}

} // namespace

int largestQueueFill() {
    const int flat = filledPositions<FlatEntry>();
    const int records = filledPositions<QueueEntry>();
    return flat > records ? flat : records;
}

void priorityQueueInsert(double key, const Object* object, QueueEntry* queue, int& count) {
    heapInsert(key, object, queue, count, iPQSize);
}

void priorityQueueDelete(double& key, const Object*& object, QueueEntry* queue, int& count) {
    heapDelete(key, object, queue, count);
}
