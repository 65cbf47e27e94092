#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What every harness does around its input.

// Standard output goes nowhere: the programs' messages would only slow the fuzzer down.
// 0, or 1 when it cannot be done (libFuzzer then stops at start).
inline int silenceStandardOutput() {
    return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

// Writes the input to `name` in the working directory, where the code under test reads its
// file; a file that cannot be written stops the fuzzer, since every later input would be lost.
inline void writeInputFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        std::perror(name);
        __builtin_trap();
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
}
