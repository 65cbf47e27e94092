#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/Importer.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "import/mesh.h"
#include "import/options.h"
#include "import/read_model.h"
#include "import/safe_output.h"
#include "import/scene_writer.h"

// quellix-import: reads a model with the Open Asset Import Library and writes it as a
// quellix scene file, optionally with a scene around it.

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "quellix-import: %s\n", message.c_str());
    return kFailure;
}

// Some damaged files make the library reserve room for billions of vertices and then fill
// it. Capping the address space at half the machine's memory turns that into an
// allocation failure the library reports, instead of a machine brought to its knees.
// Sanitizer builds reserve vast shadow regions and are left alone.
void capMemory() {
#if defined(__has_feature) // clang names its sanitizers this way only
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLIX_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(QUELLIX_SANITIZED)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return;
    }
    const rlim_t half = static_cast<rlim_t>(pages) / 2 * static_cast<rlim_t>(pageSize);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > half)) {
        limit.rlim_cur = half;
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

// The model library crashes on some damaged files (its binary PLY reader reads outside its
// buffers, for one; a failed internal assertion aborts). While it reads the model and while
// its result is converted, such a crash ends the run with a message naming the file and
// status 1, instead of a bare "Segmentation fault" or "Aborted"; no output file exists yet.
// The handlers only write and exit.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::string crashMessage;
alignas(16) char crashStack[1 << 16]; // a stack overflow still gets its message

extern "C" void onLibraryCrash(int) {
    const ssize_t written = write(STDERR_FILENO, crashMessage.data(), crashMessage.size());
    static_cast<void>(written);
    _exit(kFailure);
}

class LibraryCrashReport {
  public:
    explicit LibraryCrashReport(const std::string& model) {
        crashMessage = "quellix-import: " + model +
                       ": the model library crashed reading it (a damaged file?)\n";
        stack_t alternate = {};
        alternate.ss_sp = crashStack;
        alternate.ss_size = sizeof crashStack;
        sigaltstack(&alternate, nullptr);
        struct sigaction action = {};
        action.sa_handler = onLibraryCrash;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t k = 0; k < std::size(kCrashSignals); ++k) {
            sigaction(kCrashSignals[k], &action, &saved_[k]);
        }
    }
    ~LibraryCrashReport() {
        for (std::size_t k = 0; k < std::size(kCrashSignals); ++k) {
            sigaction(kCrashSignals[k], &saved_[k], nullptr);
        }
    }
    LibraryCrashReport(const LibraryCrashReport&) = delete;
    LibraryCrashReport& operator=(const LibraryCrashReport&) = delete;

  private:
    struct sigaction saved_[std::size(kCrashSignals)];
};

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The library's messages for a missing or unreadable file are vague; these are checked
// first.
bool checkReadable(const std::string& path, std::string& message) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        message = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        message = path + ": " + std::strerror(EISDIR);
        return false;
    }
    // Opening a pipe or a device could wait for ever.
    if (!S_ISREG(info.st_mode)) {
        message = path + ": not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        message = path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

std::string boxText(const ModelOut& model) {
    auto vec = [](const std::array<double, 3>& v) {
        return "<" + numberText(v[0]) + " " + numberText(v[1]) + " " + numberText(v[2]) + ">";
    };
    return vec(model.lower) + " to " + vec(model.upper);
}

// "collinear or repeated vertices 3, zero or invalid normals 1"
std::string reasonsText(const ModelOut& model) {
    std::string reasons;
    for (int k = 0; k < static_cast<int>(SkipReason::Count); ++k) {
        if (model.skipped[k] > 0) {
            reasons += (reasons.empty() ? "" : ", ") +
                       std::string(skipReasonText(static_cast<SkipReason>(k))) + " " +
                       std::to_string(model.skipped[k]);
        }
    }
    return reasons;
}

// Why nothing could be written, when nothing could.
std::string nothingToWrite(const std::string& path, const ModelOut& model) {
    std::size_t skipped = 0;
    for (std::size_t count : model.skipped) {
        skipped += count;
    }
    if (skipped > 0) {
        return path + ": none of its " + std::to_string(skipped) + " faces can be drawn (" +
               reasonsText(model) + ")";
    }
    if (model.pointsAndLines > 0) {
        return path + ": holds only points and lines, no faces";
    }
    return path + ": holds no faces";
}

void printSummary(const ImportOptions& options, const ModelOut& model, const std::string& meshPath,
                  const std::string& scenePath) {
    std::printf("quellix-import: %s\n", options.model.c_str());
    std::printf("  meshes            %zu\n", model.meshes.size());
    std::printf("  faces written     %zu (%s blocks)\n", model.facesWritten,
                options.flat ? "triangle" : "patch");
    std::size_t skipped = 0;
    for (std::size_t count : model.skipped) {
        skipped += count;
    }
    std::printf("  faces left out    %zu%s%s\n", skipped, skipped > 0 ? ": " : "",
                reasonsText(model).c_str());
    if (model.pointsAndLines > 0) {
        std::printf("  points and lines  %zu (no faces, left out)\n", model.pointsAndLines);
    }
    std::printf("  bounding box      %s\n", boxText(model).c_str());
    std::printf("  wrote %s\n", meshPath.c_str());
    if (!scenePath.empty()) {
        std::printf("  wrote %s; render it from its folder with: quellix -i %s\n",
                    scenePath.c_str(), baseNameOf(scenePath).c_str());
    }
}

int run(const ImportOptions& options) {
    std::string message;
    if (!checkReadable(options.model, message)) {
        return fail(message);
    }

    Assimp::Importer importer;
    std::optional<LibraryCrashReport> crashReport(std::in_place, options.model);
    const aiScene* scene = readModel(importer, options.model, options.flat, message);
    if (scene == nullptr) {
        return fail(message);
    }

    const ModelOut model = convertModel(*scene, options);
    crashReport.reset();
    if (model.facesWritten == 0) {
        return fail(nothingToWrite(options.model, model));
    }

    const std::string meshPath = options.outputName + ".qlx";
    const std::string scenePath = options.scene ? options.outputName + "_scene.qlx" : "";
    OutputFile meshFile;
    OutputFile sceneFile;
    if (!openOutput(meshFile, meshPath, message)) {
        return fail(message);
    }
    writeMeshFile(meshFile, model, options.flat, options.model);
    if (options.scene) {
        if (!openOutput(sceneFile, scenePath, message)) {
            discardOutput(meshFile);
            return fail(message);
        }
        const std::string base = baseNameOf(options.outputName);
        writeOutput(sceneFile, sceneText(model, base + ".qlx", base));
    }
    if (!commitOutput(meshFile, message)) {
        discardOutput(sceneFile);
        return fail(message);
    }
    if (options.scene && !commitOutput(sceneFile, message)) {
        return fail(message);
    }
    printSummary(options, model, meshPath, scenePath);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ImportOptions options;
    std::string message;
    switch (parseImportOptions(argc, argv, options, message)) {
    case ParseOutcome::Help:
        std::fputs(importUsage(), stdout);
        return 0;
    case ParseOutcome::Error:
        std::fprintf(stderr, "quellix-import: %s\n\n%s", message.c_str(), importUsage());
        return kUsageError;
    case ParseOutcome::Run:
        break;
    }
    removeTemporariesOnSignals();
    capMemory();
    try {
        return run(options);
    } catch (const std::bad_alloc&) {
        return fail(options.model + ": not enough memory to convert it");
    } catch (const std::exception& error) {
        return fail(options.model + ": " + error.what());
    }
}
