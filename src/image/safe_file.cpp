#include "image/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The temporary file lives here so that a signal handler can remove it without touching
// anything that allocates.
char pendingPath[PATH_MAX];
std::atomic<bool> pendingSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::string targetPath;  // where the finished file goes (a symlink's target, resolved)
std::string displayName; // the name as the user gave it, for messages
// Why the pending file must not be committed although its stream shows no error; "" when
// nothing is known against it.
std::string failure;

// The stream's buffer: a picture goes out in a few large writes instead of hundreds of
// small ones. One file is pending at a time; the buffer lives until its stream is closed.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 20;
std::unique_ptr<char[]> streamBuffer;

constexpr char kTempSuffix[] = ".tmpXXXXXX";
constexpr char kShortTempName[] = "quellix.tmpXXXXXX";

// Writing through a symlink keeps the link and replaces what it points to, as opening the
// name for writing would.
std::string resolveTarget(const char* fileName) {
    struct stat linkInfo;
    if (lstat(fileName, &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(fileName, resolved) != nullptr) {
            return resolved;
        }
    }
    return fileName;
}

// The permissions the output gets: those of the file it replaces, or what creating a new
// file would give. `ok` is false when the name cannot take a picture (a folder, a special
// file, a file we may not write).
mode_t outputMode(const std::string& target, bool& ok) {
    ok = true;
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || access(target.c_str(), W_OK) != 0) {
            ok = false;
        }
        return info.st_mode & 0777;
    }
    if (errno != ENOENT) {
        ok = false;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// "<target>.tmpXXXXXX", or a short name in the same folder when that would make the last
// path component too long. False when the target itself could never be renamed into place.
bool buildTemplate(const std::string& target, char* buffer, std::size_t size) {
    std::size_t slash = target.rfind('/');
    std::size_t baseLength = slash == std::string::npos ? target.size() : target.size() - slash - 1;
    if (baseLength > NAME_MAX) {
        return false;
    }
    std::string name;
    if (baseLength + sizeof kTempSuffix - 1 <= NAME_MAX) {
        name = target + kTempSuffix;
    } else {
        name = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
               kShortTempName;
    }
    if (name.size() >= size) {
        return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

void forgetPending() {
    pendingSet.store(false);
    failure.clear();
}

} // namespace

std::FILE* createReplacement(const char* fileName) {
    displayName = fileName;
    failure.clear();
    targetPath = resolveTarget(fileName);
    bool ok = false;
    mode_t mode = outputMode(targetPath, ok);
    if (!ok) {
        return nullptr;
    }
    char path[PATH_MAX];
    if (!buildTemplate(targetPath, path, sizeof path)) {
        return nullptr;
    }
    int fd = mkstemp(path);
    if (fd < 0) {
        return nullptr;
    }
    std::memcpy(pendingPath, path, sizeof path);
    pendingSet.store(true);
    std::FILE* file = nullptr;
    if (fchmod(fd, mode) != 0 || (file = fdopen(fd, "wb")) == nullptr) {
        close(fd);
        unlink(pendingPath);
        forgetPending();
        return nullptr;
    }
    // Without the memory for it, the stream keeps its own small buffer.
    streamBuffer.reset(new (std::nothrow) char[kStreamBufferSize]);
    if (streamBuffer != nullptr) {
        std::setvbuf(file, streamBuffer.get(), _IOFBF, kStreamBufferSize);
    }
    return file;
}

int commitReplacement(std::FILE* file) {
    // errno of the first step that failed; a failed fwrite leaves it set and the stream's
    // error flag on.
    const bool streamFailed = std::ferror(file) != 0;
    int error = streamFailed ? errno : 0;
    bool failed = streamFailed || !failure.empty();
    if (std::fflush(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    streamBuffer.reset();
    if (!failed && std::rename(pendingPath, targetPath.c_str()) != 0) {
        failed = true;
        error = errno;
    }
    if (failed) {
        unlink(pendingPath);
        const std::string why = error != 0         ? std::strerror(error)
                                : !failure.empty() ? failure
                                                   : "write error";
        forgetPending();
        std::fprintf(stderr, "\n Output file: %s could not be written (%s)\n", displayName.c_str(),
                     why.c_str());
        return -1;
    }
    forgetPending();
    return 0;
}

void failReplacement(const char* reason) {
    failure = reason;
}

void abandonReplacement(std::FILE* file) {
    std::fclose(file);
    streamBuffer.reset();
    unlink(pendingPath);
    forgetPending();
}

void removePendingReplacement() noexcept {
    if (pendingSet.load()) {
        unlink(pendingPath);
        pendingSet.store(false);
    }
}
