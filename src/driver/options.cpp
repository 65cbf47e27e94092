/*
 * Reads the command line into the scene's globals and prints the banner and the usage text.
 * parseArgs walks the words once through Words, matching each against the value options, the table
 * of switches and a few special cases, and sends every mistake to usageError, which prints the
 * reason and the usage text and exits. main calls it before and after reading the scene, so a
 * setting given on the command line overrides the scene's, and both calls need -i. kThreaded,
 * taken from QUELLIX_MT, decides the banner, which usage lines appear and whether -t is accepted.
 */
#include "driver/options.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "driver/parts.h"
#include "driver/quiet_output.h"
#include "driver/ray_stats.h"
#include "driver/scene_state.h"

#ifndef QUELLIX_MT
#error "QUELLIX_MT must be 0 (quellix) or 1 (quellix-mt)"
#endif

namespace {

// One row of the usage text; a row with threadedOnly set is printed only by quellix-mt.
struct UsageLine {
    const char* option;
    const char* argument;
    const char* description;
    bool threadedOnly;
};

// The wording (typos included) is what users of earlier versions know; the parser accepts
// the correctly spelt forms only.
constexpr UsageLine kUsageLines[] = {
    {"-i/--input", "filename", "read filename as input", false},
    {"-o/--ouput", "filename", "write output to 'filename' (no extension)", false},
    {"-w/--width", "integer", "specify with of the output image", false},
    {"-h/--height", "integer", "specify height of the output image", false},
    {"-r/--resolution", "int int", "specify width and height of the output image", false},
    {"-t/--thread", "int", "specify the number thread to use (2, 4 or 8)", true},
    {"-j/--jitter", "", "activate jittering", false},
    {"-aaa/--aaadatpive", "double", "activate adaptive anti-aliasing", false},
    {"-aaq/--aaquick", "", "activate quick anti-aliasing", false},
    {"-aan/--aanone", "", "deactivate anti-aliasing", false},
    {"-tga/--tga", "", "TGA output image", false},
    {"-bmp/--bmp", "", "BMP output image", false},
    {"-ppm/--ppm", "", "PPM output image", false},
    {"-?/--help", "", "this help message", false},
};

// Without threading, -t matches no other test and so ends as an unknown option.
constexpr bool kThreaded = QUELLIX_MT != 0;

bool is(const char* word, const char* shortForm, const char* longForm) {
    return std::strcmp(word, shortForm) == 0 || std::strcmp(word, longForm) == 0;
}

// The options without a value: each sets one scene value.
struct SwitchOption {
    const char* shortForm;
    const char* longForm;
    int* value;
    int setting;
};
// Applied in command-line order, so of -tga and -ppm the later one wins; -png and --stats are
// accepted but not listed in the usage text.
constexpr SwitchOption kSwitches[] = {
    {"-aaq", "--aaquick", &iAntialias, 1}, {"-aan", "--aanone", &iAntialias, 0},
    {"-j", "--jitter", &jitter, 1},        {"-tga", "--tga", &iImageType, 0},
    {"-bmp", "--bmp", &iImageType, 1},     {"-ppm", "--ppm", &iImageType, 2},
    {"-png", "--png", &iImageType, 3},     {"--stats", "--stats", &iStats, 1},
};

// Linear search; null when the word is no switch, and parseArgs then tries the remaining options.
const SwitchOption* findSwitch(const char* word) {
    for (const SwitchOption& option : kSwitches) {
        if (is(word, option.shortForm, option.longForm)) {
            return &option;
        }
    }
    return nullptr;
}

// atoi's rules (leading blanks, sign, digits up to the first other character, 0 without
// digits), but a value beyond int saturates instead of being undefined.
int toInt(const char* text) {
    // Where long is wider than int, "3000000000" gives INT_MAX rather than a wrapped value;
    // "12abc" gives 12.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Copies a file name into a fixed field of `capacity` bytes; a longer word is refused.
void copyName(char* field, std::size_t capacity, const char* word, const char* option) {
    std::size_t length = std::strlen(word);
    // The terminator needs a byte too: with a capacity of 8, at most 7 characters fit.
    if (length >= capacity) {
        usageError("the name after '%s' is longer than %zu characters", option, capacity - 1);
    }
    std::memcpy(field, word, length + 1);
}

// An image size from the command line must be a real size.
int toSize(const char* text, const char* option) {
    int value = toInt(text);
    // Zero, negatives and words without digits such as "abc" (read as 0) are refused; "640x"
    // passes as 640.
    if (value <= 0) {
        usageError("'%s' needs a whole number greater than 0, not '%s'", option, text);
    }
    return value;
}

// Walks the words once; `next()` hands out the value word of an option.
class Words {
  public:
    Words(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool done() const { return index_ >= argc_; }
    const char* take() { return argv_[index_++]; }
    // The value word of `option`; `what` names what is missing when there is none.
    const char* next(const char* option, const char* what = "a value") {
        // Running out of words is a usage error, so callers never get a value from beyond argc.
        if (index_ >= argc_) {
            usageError("'%s' needs %s", option, what);
        }
        return argv_[index_++];
    }

  private:
    int argc_;
    char** argv_;
    // 1 skips argv[0], the program's name.
    int index_ = 1;
};

} // namespace

void showCredits() {
    if constexpr (kThreaded) {
        std::printf("\n QUELLIX v0.1 beta 14 (macosx-powerpc-multithreaded)\n");
    } else {
        std::printf("\n QUELLIX v0.1 beta 14 (macosx-powerpc)\n");
    }
}

void showUsage() {
    std::printf("\n Usage: quellix [options] scenefile [...]\n\n");
    std::printf(" Example: quellix -i scene.qlx\n\n");
    std::printf(" Options:\n");
    for (const UsageLine& line : kUsageLines) {
        if (line.threadedOnly && !kThreaded) {
            continue;
        }
        // Option and argument are padded to 19 and 12 columns so the descriptions line up.
        std::printf("  %-19s%-12s%s\n", line.option, line.argument, line.description);
    }
    std::printf("\n");
    std::printf(" Report bugs to:         quellix-bugs@example.org\n");
    std::printf(" Send suggestions to:    quellix-ideas@example.org\n");
}

void help() {
    showUsage();
    std::fflush(stdout);
    releaseOutput(true);
    // exit(-1) reaches the shell as status 255; held output is released first as for a failed run.
    std::exit(-1);
}

void parseArgs(int argc, char** argv) {
    bool haveInput = false;
    const char* bareWord = nullptr; // the first, for the hint when -i is missing
    Words words(argc, argv);
    while (!words.done()) {
        const char* word = words.take();
        // "/?" is the one word without a leading dash still read as an option; other bare words
        // are skipped.
        if (std::strcmp(word, "/?") != 0 && word[0] != '-') {
            if (bareWord == nullptr) {
                bareWord = word;
            }
            continue; // a bare word, not even a scene name
        }
        if (is(word, "-?", "--help") || std::strcmp(word, "/?") == 0) {
            help();
        } else if (is(word, "-o", "--output")) {
            copyName(myDisplay.output_name, sizeof myDisplay.output_name, words.next(word), word);
        } else if (is(word, "-i", "--input")) {
            copyName(inputFileName, sizeof inputFileName, words.next(word), word);
            haveInput = true;
        } else if (is(word, "-aaa", "--aaadaptive")) {
            // Set before the value is read; any non-zero distance, even a negative one, is
            // accepted.
            iAntialias = 2;
            const char* value = words.next(word);
            adapt_dist = toInt(value);
            if (adapt_dist == 0) {
                usageError("'%s' needs a whole number other than 0, not '%s'", word, value);
            }
        } else if (kThreaded && is(word, "-t", "--thread")) {
            // A non-number reads as 0 and so also falls back to 2.
            numThreads = toInt(words.next(word));
            if (numThreads != 2 && numThreads != 4 && numThreads != 8) {
                std::printf(" Invalid number of threads: defaulting to 2 threads\n");
                numThreads = 2;
            }
        } else if (is(word, "-pqs", "--pqsize")) {
            iPQSize = toInt(words.next(word));
            // Anything up to 100, including 100 itself, becomes 100 with a notice: "-pqs 50" gives
            // 100.
            if (iPQSize <= 100) {
                std::printf("\n Defaulting priority queue size to 100\n");
                iPQSize = 100;
            }
        } else if (const SwitchOption* option = findSwitch(word)) {
            *option->value = option->setting;
        } else if (is(word, "-r", "--resolution")) {
            // Both words are required; "-r 640" at the end of the line fails on the missing
            // height.
            myDisplay.width = toSize(words.next(word, "two values, width and height"), word);
            myDisplay.height = toSize(words.next(word, "two values, width and height"), word);
        } else if (is(word, "-w", "--width")) {
            myDisplay.width = toSize(words.next(word), word);
        } else if (is(word, "-h", "--height")) {
            myDisplay.height = toSize(words.next(word), word);
        } else if (std::strcmp(word, "--part") == 0) {
            std::string reason;
            // The reason comes back from parsePart and is printed as it stands.
            if (!parsePart(words.next(word, "a value K/N"), myPart, reason)) {
                usageError("%s", reason.c_str());
            }
        } else if (std::strcmp(word, "--seed") == 0) {
            std::string reason;
            std::uint64_t seed = 0;
            if (!parseSeed(words.next(word), seed, reason)) {
                usageError("%s", reason.c_str());
            }
            // iSeed changes only once the value has parsed.
            iSeed = seed;
        } else if (is(word, "-q", "--quiet") || std::strcmp(word, "--version") == 0) {
            // acted on before the banner (scanEarlyOptions)
        } else {
            // Any dash word not matched above, including -t in quellix.
            usageError("unknown option '%s'", word);
        }
    }
    // Checked after the whole walk, so -i may stand anywhere; a stray bare word is offered as the
    // likely scene name.
    if (!haveInput) {
        if (bareWord != nullptr) {
            usageError("no scene named with -i; did you mean -i %s?", bareWord);
        }
        usageError("no scene named with -i (-i scene.qlx)");
    }
}
