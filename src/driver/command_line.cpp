#include "driver/command_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/options.h"

#ifndef QUELLIX_MT
#error "QUELLIX_MT must be 0 (quellix) or 1 (quellix-mt)"
#endif
#ifndef QUELLIX_VERSION
#error "QUELLIX_VERSION comes from the project's version in CMake"
#endif

namespace {

struct ValueOption {
    const char* shortForm;
    const char* longForm;
    int values;
};

// The options that take values, and how many words they take, as parseArgs reads them: a
// "-q" after "-o" is an output name, not the switch.
constexpr ValueOption kValueOptions[] = {
    {"-o", "--output", 1},   {"-i", "--input", 1},    {"-aaa", "--aaadaptive", 1},
    {"-t", "--thread", 1},   {"-pqs", "--pqsize", 1}, {"-r", "--resolution", 2},
    {"-w", "--width", 1},    {"-h", "--height", 1},   {"--part", "--part", 1},
    {"--seed", "--seed", 1},
};

int valuesTaken(const char* word) {
    for (const ValueOption& option : kValueOptions) {
        if (std::strcmp(word, option.shortForm) == 0 || std::strcmp(word, option.longForm) == 0) {
            return option.values;
        }
    }
    return 0;
}

} // namespace

const char* programName() {
    return QUELLIX_MT ? "quellix-mt" : "quellix";
}

void printVersion() {
    std::printf("%s %s\n", programName(), QUELLIX_VERSION);
}

void usageError(const char* format, ...) {
    // The banner is already out; the reason goes right after it on a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", programName());
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    help();
}

EarlyOptions scanEarlyOptions(int argc, char** argv) {
    EarlyOptions early;
    for (int index = 1; index < argc; ++index) {
        const char* word = argv[index];
        if (std::strcmp(word, "--version") == 0) {
            early.version = true;
        } else if (std::strcmp(word, "-q") == 0 || std::strcmp(word, "--quiet") == 0) {
            early.quiet = true;
        } else {
            index += valuesTaken(word);
        }
    }
    return early;
}
