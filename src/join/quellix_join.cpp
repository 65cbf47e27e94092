// quellix-join: joins the pieces of a picture rendered in parts (quellix --part K/N) into
// the picture one run would have written.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/interrupts.h"
#include "image/image.h"
#include "join/pieces.h"

namespace {

constexpr char kUsage[] =
    "\n Usage: quellix-join [-o name] piece...\n"
    "        quellix-join --check piece...\n\n"
    " Example: quellix-join scene.part-*-of-16.ppm\n\n"
    " Joins the pieces written by quellix --part K/N (scene.part-03-of-16.ppm and so on)\n"
    " into the whole picture, scene.ppm, or the name given with -o (no extension).\n"
    " Every part from 0 to N - 1 must be given once, in any order.\n"
    " --check only checks that each piece is whole (status 0) and writes nothing.\n\n";

// Writes the reason, when given, to stderr and the usage text to stdout. It returns 255 for
// command-line errors, apart from refuse's status 1.
int usage(const char* reason) {
    if (reason != nullptr) {
        std::fprintf(stderr, "quellix-join: %s\n", reason);
    }
    std::fputs(kUsage, stdout);
    return 255;
}

// Used for failures in reading, checking or joining pieces, with status 1.
int refuse(const std::string& reason) {
    std::fprintf(stderr, "quellix-join: %s\n", reason.c_str());
    return 1;
}

// An interrupted join leaves neither a temporary file nor a changed picture behind.
extern "C" void onInterrupt(int signalNumber) {
    discardImage();
    // Restoring the default action and raising the same signal ends the process with that signal's
    // usual outcome, after discardImage has run.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

int main(int argc, char** argv) {
    std::string outputName;
    std::vector<std::string> paths;
    bool checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "-o") == 0 || std::strcmp(word, "--output") == 0) {
            if (i + 1 >= argc) {
                return usage("-o needs a name");
            }
            // ++i consumes the name, so it is not also taken as a piece.
            outputName = argv[++i];
        } else if (std::strcmp(word, "--check") == 0) {
            checkOnly = true;
        } else if (std::strcmp(word, "-?") == 0 || std::strcmp(word, "--help") == 0) {
            return usage(nullptr);
        } else if (std::strcmp(word, "--") == 0) {
            paths.insert(paths.end(), argv + i + 1, argv + argc);
            break;
        } else if (word[0] == '-' && word[1] != '\0') {
            return usage((std::string("unknown option ") + word).c_str());
        } else {
            paths.emplace_back(word);
        }
    }
    if (paths.empty()) {
        return usage("no pieces given");
    }

    std::vector<Piece> pieces(paths.size());
    std::string reason;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        // The first piece that fails to read stops the run with its reason; nothing is written.
        if (!readPiece(paths[k], pieces[k], reason)) {
            return refuse(reason);
        }
    }
    // --check stops before checkSplit, so a set with missing or repeated parts still returns 0
    // when each piece is whole.
    if (checkOnly) {
        return 0;
    }
    if (!checkSplit(pieces, reason)) {
        return refuse(reason);
    }
    if (outputName.empty()) {
        // By default the name is the stem of the first piece in command-line order.
        outputName = pieces.front().stem;
    }
    // The handler is installed only now, just before joinPieces writes. Until then an interrupt
    // takes its default action.
    catchInterruptsWith(onInterrupt);
    if (!joinPieces(pieces, outputName, reason)) {
        return refuse(reason);
    }
    int height = 0;
    // Height is the sum of the pieces' heights, and width comes from the first piece. For example,
    // 16 pieces of 30 rows give 480 rows.
    for (const Piece& piece : pieces) {
        height += piece.height;
    }
    std::printf(" Joined %zu parts into: %s%s\n Resolution:   %d x %d\n", pieces.size(),
                outputName.c_str(), pieces.front().extension.c_str(), pieces.front().width, height);
    return 0;
}
