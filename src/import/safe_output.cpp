/*
 * Writes each output through a temporary file beside its target and renames it over the target on
 * commit, so the target changes only when every write succeeded. openOutput creates the temporary,
 * records its path in one of two static slots and allocates a buffer. writeOutput gathers text in
 * the buffer. commitOutput flushes, closes and renames, while discardOutput, which the destructor
 * also runs, closes and unlinks. The first write error is kept in the file and reported at commit.
 * removeTemporariesOnSignals installs a handler that unlinks the recorded temporaries before the
 * signal takes its default action.
 */
#include "import/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "driver/interrupts.h"

namespace {

// At most the mesh file and the scene file are pending at once. The paths live in static
// arrays so that a signal handler can remove them without allocating.
constexpr int kSlots = 2;
// The signal handler reads these, so a slot's path is written before its flag is set, and the flag
// is cleared before the slot is used again.
char pendingPaths[kSlots][PATH_MAX];
std::atomic<bool> pendingSet[kSlots];
// The handler only loads these flags; a lock-free atomic is one it may read while the interrupted
// code is storing to it.
static_assert(std::atomic<bool>::is_always_lock_free);

// 4 << 20 is 4,194,304 bytes, 4 MiB.
constexpr std::size_t kBufferSize = std::size_t{4} << 20;

// Removes every recorded temporary, then restores the default action and raises the signal again,
// so the process ends as the signal alone would have ended it.
extern "C" void onSignal(int signalNumber) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (pendingSet[slot].load()) {
            unlink(pendingPaths[slot]);
        }
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // With SIG_DFL set first, the raise below cannot enter this handler again.
    sigaction(signalNumber, &fallback, nullptr);
    // Still blocked inside the handler: delivered, with its default action, on return.
    raise(signalNumber);
}

// Clearing the flag frees the slot for openOutput and stops the handler from unlinking that path;
// slot -1 then turns a second release into a no-op.
void release(OutputFile& file) {
    if (file.slot >= 0) {
        pendingSet[file.slot].store(false);
        file.slot = -1;
    }
}

std::string reasonOf(int error) {
    return error != 0 ? std::strerror(error) : "write error";
}

// Writing through a symbolic link replaces what it points to, as opening the name would.
std::string resolveTarget(const std::string& name) {
    // Only a symbolic link is resolved, so the temporary is made in the folder of the link's
    // target and the rename leaves the link in place. When realpath fails, as for a dangling link,
    // the name itself is used.
    struct stat info;
    char resolved[PATH_MAX];
    if (lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        realpath(name.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return name;
}

void writeAll(OutputFile& file, const char* data, std::size_t length) {
    std::size_t done = 0;
    // Retries after EINTR and short writes. Once error is set, this call and every later one write
    // nothing, so commit reports the first error.
    while (file.error == 0 && done < length) {
        const ssize_t written = write(file.fd, data + done, length - done);
        if (written < 0) {
            if (errno != EINTR) {
                file.error = errno;
            }
        } else {
            done += static_cast<std::size_t>(written);
        }
    }
}

// used is reset even after an error, so later calls to writeOutput keep fitting in the buffer.
void flushBuffer(OutputFile& file) {
    writeAll(file, file.buffer.get(), file.used);
    file.used = 0;
}

} // namespace

void removeTemporariesOnSignals() {
    catchInterruptsWith(onSignal);
}

bool openOutput(OutputFile& file, const std::string& target, std::string& message) {
    file.target = target;
    const std::string real = resolveTarget(target);
    mode_t mode = 0;
    struct stat info;
    // An existing target keeps its permission bits. A new one gets 0666 less the umask, e.g. 0644
    // with umask 022; the umask can only be read by setting it, hence the set and restore. fchmod
    // below gives the mkstemp file this mode.
    if (stat(real.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            message = target + ": not a regular file";
            return false;
        }
        mode = info.st_mode & 0777;
    } else if (errno == ENOENT) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    } else {
        message = target + ": " + std::strerror(errno);
        return false;
    }
    int slot = 0;
    // A slot is free when its flag is clear; with both slots taken, the open fails, reported like
    // an over-long path.
    while (slot < kSlots && pendingSet[slot].load()) {
        ++slot;
    }
    std::string pattern = real + ".tmpXXXXXX";
    if (slot == kSlots || pattern.size() >= PATH_MAX) {
        message = target + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    // The signals wait while the file is created and recorded: one arriving in between
    // would leave a temporary file nobody knows of.
    const sigset_t signals = interruptSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &signals, &previous);
    std::memcpy(pendingPaths[slot], pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(pendingPaths[slot]);
    // Saved before sigprocmask can change errno.
    const int createError = errno;
    if (fd >= 0) {
        pendingSet[slot].store(true);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        message = target + ": " + std::strerror(createError);
        return false;
    }
    file.fd = fd;
    file.slot = slot;
    file.temporary = pendingPaths[slot];
    // From here target is the resolved path, so commit renames onto the link's target, while the
    // messages in this function quote the name as given.
    file.target = real;
    if (fchmod(fd, mode) != 0) {
        message = target + ": " + std::strerror(errno);
        discardOutput(file);
        return false;
    }
    file.buffer = std::make_unique<char[]>(kBufferSize);
    file.used = 0;
    file.error = 0;
    return true;
}

// Text that does not fit flushes the buffer first, and text longer than the whole buffer, say 5
// MiB, is then written straight to the file. Nothing reaches the file until the buffer fills or
// commit runs.
void writeOutput(OutputFile& file, const char* text, std::size_t length) {
    if (file.used + length > kBufferSize) {
        flushBuffer(file);
        if (length > kBufferSize) {
            writeAll(file, text, length);
            return;
        }
    }
    std::memcpy(file.buffer.get() + file.used, text, length);
    file.used += length;
}

// Errors from close count too. The rename runs only when every write and the close succeeded, so
// after a failure the target is untouched and the temporary is removed.
bool commitOutput(OutputFile& file, std::string& message) {
    flushBuffer(file);
    if (file.error == 0 && close(file.fd) != 0) {
        file.error = errno;
    }
    file.fd = -1;
    if (file.error == 0 && std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        file.error = errno;
    }
    if (file.error != 0) {
        message = file.target + " could not be written (" + reasonOf(file.error) + ")";
        discardOutput(file);
        return false;
    }
    release(file);
    file.buffer.reset();
    return true;
}

// An OutputFile that is never committed, as when its owner returns early, has its temporary
// removed here; after commit, fd and slot are -1, so only the buffer is reset.
OutputFile::~OutputFile() {
    discardOutput(*this);
}

// Each step is guarded by its own marker, so a second call after discard or commit finds fd and
// slot at -1 and only resets the buffer.
void discardOutput(OutputFile& file) {
    if (file.fd >= 0) {
        close(file.fd);
        file.fd = -1;
    }
    if (file.slot >= 0) {
        unlink(file.temporary.c_str());
        release(file);
    }
    file.buffer.reset();
}
