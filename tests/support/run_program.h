#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Runs programs end to end and gives each test its own temporary directory.

struct RunResult {
    int status;      // exit status as a shell reports it (128 + signal when killed)
    std::string out; // standard output, byte for byte
    std::string err; // standard error
};

// Runs `program` with `args` in `cwd`, standard input from /dev/null.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd);

// Paths of the programs under test.
std::string quellixPath();
std::string quellixMtPath();
std::string quellixJoinPath();

// A fresh directory under the system temporary directory, removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to `name` inside the directory; returns the full path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;
    // Reads a file inside the directory as bytes.
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Root of the source tree, and the benchmark scenes unpacked from bench/scenes/ into the
// build tree when CMake configures it.
std::filesystem::path sourceDir();
std::filesystem::path benchScenesDir();

// Full path of the executable `name` found on PATH, or "" when there is none.
std::string findOnPath(const std::string& name);

// Width, height and pixels of a binary PPM with 255 levels (a decoder's output); false when
// `data` is not one.
bool decodePpm(const std::string& data, int& width, int& height, std::string& pixels);

// Sanitizer builds reserve address space of their own, so tests that cap it cannot run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
