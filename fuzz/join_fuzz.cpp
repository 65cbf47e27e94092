// In-process fuzzer of quellix-join's reading of pieces. The first byte of each input
// chooses the format (PPM, TGA, BMP or PNG) and the number of pieces N (1 to 4); the rest is cut
// at every kSeparator into the pieces' bytes, written to the working directory (fuzz/run
// starts the fuzzer in an empty temporary one) as pic.part-K-of-N.<ext>, and joined as
// quellix-join joins them.
//
// Every input must end in a refusal with nothing written, or in a whole picture that reads
// back as one of ours with every row the pieces' heights add up to, and no temporary file
// left. Anything else is reported, then abort.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "join/pieces.h"

namespace {

constexpr std::string_view kSeparator = "%%piece%%";
constexpr const char* kExtensions[] = {".ppm", ".tga", ".bmp", ".png"};
constexpr int kFormatCount = static_cast<int>(std::size(kExtensions));
constexpr int kMaxPieces = 4;
constexpr char kJoinedName[] = "joined";

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "\njoin_fuzz: %s\n", what.c_str());
    std::abort();
}

std::vector<std::string> filesHere() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

void removeAllHere() {
    for (const std::string& name : filesHere()) {
        std::remove(name.c_str());
    }
}

std::string pieceName(int k, int n, const char* extension) {
    return "pic.part-" + std::to_string(k) + "-of-" + std::to_string(n) + extension;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    removeAllHere();
    const char* extension = kExtensions[data[0] % kFormatCount];
    const int count = 1 + (data[0] / kFormatCount) % kMaxPieces;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
        const std::size_t cut = k + 1 < count ? rest.find(kSeparator) : std::string_view::npos;
        const std::string_view bytes = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view()
                                             : rest.substr(cut + kSeparator.size());
        paths.push_back(pieceName(k, count, extension));
        std::FILE* file = std::fopen(paths.back().c_str(), "wb");
        if (file == nullptr) {
            fault("cannot write " + paths.back());
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    std::vector<Piece> pieces(paths.size());
    std::string reason;
    bool joined = true;
    for (std::size_t k = 0; k < paths.size() && joined; ++k) {
        joined = readPiece(paths[k], pieces[k], reason);
    }
    joined = joined && checkSplit(pieces, reason) && joinPieces(pieces, kJoinedName, reason);

    const std::string output = std::string(kJoinedName) + extension;
    const std::vector<std::string> files = filesHere();
    if (files.size() != paths.size() + (joined ? 1 : 0)) {
        fault(std::to_string(files.size()) + " files after the join of " +
              std::to_string(paths.size()) + " pieces: a stray or missing file");
    }
    struct stat info;
    if (!joined) {
        if (stat(output.c_str(), &info) == 0) {
            fault("refused (" + reason + ") yet " + output + " written");
        }
        return 0;
    }
    if (stat(output.c_str(), &info) != 0) {
        fault("joined, yet no " + output);
    }
    // The joined picture must itself read as a whole picture of ours (every format's
    // checks, a PNG's CRCs and rows among them) with every row of the pieces.
    int height = 0;
    for (const Piece& piece : pieces) {
        height += piece.height;
    }
    const std::string asPiece = std::string(kJoinedName) + ".part-0-of-1" + extension;
    Piece whole;
    if (link(output.c_str(), asPiece.c_str()) != 0 || !readPiece(asPiece, whole, reason)) {
        fault(output + " is not a whole picture: " + reason);
    }
    if (whole.width != pieces[0].width || whole.height != height) {
        fault(output + " is " + std::to_string(whole.width) + " x " + std::to_string(whole.height) +
              ", not " + std::to_string(pieces[0].width) + " x " + std::to_string(height));
    }
    removeAllHere();
    return 0;
}
