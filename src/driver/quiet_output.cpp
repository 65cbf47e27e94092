#include "driver/quiet_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// The real standard output and the scratch file standing in for it while output is held.
int realOutput = -1;
int scratch = -1;
std::atomic<bool> holding{false};

void copyAll(int from, int to) noexcept {
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(from, buffer, sizeof buffer, offset);
        if (got <= 0) {
            return;
        }
        offset += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put <= 0) {
                return; // the reader went away; nothing more to do
            }
            done += put;
        }
    }
}

} // namespace

void holdOutput() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return;
    }
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int held = dup(fileno(file));
    std::fclose(file); // the duplicate keeps the unnamed file alive
    if (saved < 0 || held < 0 || dup2(held, STDOUT_FILENO) < 0) {
        if (saved >= 0) {
            close(saved);
        }
        if (held >= 0) {
            close(held);
        }
        return;
    }
    realOutput = saved;
    scratch = held;
    holding.store(true);
}

void releaseOutput(bool show) noexcept {
    if (!holding.exchange(false)) {
        return;
    }
    if (show) {
        copyAll(scratch, realOutput);
    }
    dup2(realOutput, STDOUT_FILENO);
    close(realOutput);
    close(scratch);
}
