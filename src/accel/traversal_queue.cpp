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

void priorityQueueInsert(double key, const Object* object, QueueEntry* queue, int& count) {
    heapInsert(key, object, queue, count, iPQSize);
}

void priorityQueueDelete(double& key, const Object*& object, QueueEntry* queue, int& count) {
    heapDelete(key, object, queue, count);
}
