/*
 * Reads the --threads word and counts the processors this process may run on, keeping both between
 * 1 and kMaxThreads.
 */
#include "driver/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

int iThreads = 0;

bool parseThreadCount(const char* text, int& count, std::string& reason) {
    if (std::strcmp(text, "auto") == 0) {
        count = processorsAvailable();
        return true;
    }
    int value = 0;
    bool digits = *text != '\0';
    for (const char* c = text; *c != '\0' && digits; ++c) {
        if (*c < '0' || *c > '9') {
            digits = false;
        } else if (value <= kMaxThreads) {
            value = value * 10 + (*c - '0');
        }
    }
    if (!digits || value < 1 || value > kMaxThreads) {
        reason = "--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) +
                 " or auto, not \"" + text + "\"";
        return false;
    }
    count = value;
    return true;
}

int processorsAvailable() {
    int count = 0;
    // Sets large enough for any machine: the kernel refuses one smaller than its own.
    for (int size = 1024; size <= (1 << 20) && count == 0; size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) {
            break;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            count = CPU_COUNT_S(bytes, set);
        }
        CPU_FREE(set);
    }
    // When the affinity cannot be read, the count of online processors is used, or 1 if that is
    // unknown.
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<int>(std::min<long>(online, kMaxThreads)) : 1;
    }
    return std::clamp(count, 1, kMaxThreads);
}
