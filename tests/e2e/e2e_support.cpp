/*
 * Finds the scene and golden folders, copies scenes into a run directory, reads and writes files
 * as raw bytes, and inspects TGA, BMP and binary PPM pictures so that a failed byte comparison can
 * say where two pictures part. expectSameBytes ties these together. On a mismatch it saves the
 * produced bytes in mismatchDir and finds the first differing offset with firstDifference. It then
 * turns that offset into a row and column with pixelAt, which reads width and height through
 * pictureSize. Header sizes are fixed: 18 bytes for TGA, 54 for BMP, and the exact text header for
 * PPM.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "run_program.h"

namespace fs = std::filesystem;

fs::path folderPath(SceneFolder folder) {
    switch (folder) {
    case SceneFolder::Golden:
        return goldenDir() / "scenes";
    case SceneFolder::Examples:
        return sourceDir() / "examples";
    case SceneFolder::Bench:
        return benchScenesDir();
    }
    return {};
}

fs::path goldenDir() {
    return sourceDir() / "tests" / "golden";
}
fs::path mismatchDir() {
    // The folder comes from the QUELLIX_MISMATCH_DIR macro, not from the source tree.
    return QUELLIX_MISMATCH_DIR;
}

void stageScene(SceneFolder folder, const std::string& scene, const fs::path& dir) {
    if (folder == SceneFolder::Golden) {
        // Entries are copied flat into dir, and copy_file with default options fails when dir
        // already holds a file of the same name.
        for (const auto& entry : fs::directory_iterator(folderPath(folder))) {
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    } else {
        fs::copy_file(folderPath(folder) / scene, dir / scene);
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, which callers treat as no picture.
    bytes << stream.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << bytes;
    if (!stream) {
        ADD_FAILURE() << "cannot write " << file;
    }
}

std::string withoutTime(const std::string& out) {
    // Compiled once; "Rendering time:   12.34 second" becomes "Rendering time: #.## second", since
    // [ 0-9]+ also eats the padding spaces.
    static const std::regex time("Rendering time: [ 0-9]+\\.[0-9]{2} second");
    return std::regex_replace(out, time, "Rendering time: #.## second");
}

std::optional<fs::path> findPicture(const fs::path& dir, const std::string& stem) {
    std::optional<fs::path> found;
    for (const char* extension : {".tga", ".bmp", ".ppm"}) {
        fs::path candidate = dir / (stem + extension);
        if (fs::exists(candidate)) {
            // A second existing format for the same stem is ambiguous, so it returns nothing
            // rather than the first.
            if (found) {
                return std::nullopt;
            }
            found = candidate;
        }
    }
    return found;
}

namespace {

unsigned byteAt(const std::string& bytes, std::size_t k) {
    return static_cast<unsigned char>(bytes[k]);
}

unsigned little16(const std::string& bytes, std::size_t k) {
    // Little-endian: bytes 0x31 then 0x00 give 49.
    return byteAt(bytes, k) | byteAt(bytes, k + 1) << 8;
}

std::size_t ppmHeaderSize(int width, int height) {
    // For 49 by 37 the header "P6\n49 37\n255\n" is 13 bytes.
    return ("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n").size();
}

std::size_t bmpRowSize(int width) {
    // BMP pads each row to a multiple of 4 bytes: width 49 gives 147 bytes, stored as 148.
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

} // namespace

std::optional<PictureSize> pictureSize(const std::string& bytes, const std::string& extension) {
    if (extension == ".tga" && bytes.size() >= 18) {
        return PictureSize{static_cast<int>(little16(bytes, 12)),
                           static_cast<int>(little16(bytes, 14))};
    }
    if (extension == ".bmp" && bytes.size() >= 54) {
        // Widths and heights of our pictures fit in the low 16 bits of the 32-bit fields.
        return PictureSize{static_cast<int>(little16(bytes, 18)),
                           static_cast<int>(little16(bytes, 22))};
    }
    if (extension == ".ppm") {
        std::istringstream stream(bytes);
        std::string magic;
        int width = 0;
        int height = 0;
        // The magic must be P6, but the maximum value after the height is not checked.
        if (stream >> magic >> width >> height && magic == "P6") {
            return PictureSize{width, height};
        }
    }
    return std::nullopt;
}

std::size_t expectedFileSize(const std::string& extension, int width, int height) {
    // TGA rows have no padding: 49 by 37 gives 18 + 5439 = 5457 bytes.
    const std::size_t pixels = static_cast<std::size_t>(width) * height * 3;
    if (extension == ".tga") {
        return 18 + pixels;
    }
    if (extension == ".bmp") {
        return 54 + bmpRowSize(width) * height;
    }
    return ppmHeaderSize(width, height) + pixels;
}

std::size_t firstDifference(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    // Only the common prefix is compared, so a prefix gives its own length and equal strings give
    // their size.
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
        a.begin());
}

std::string pixelAt(const std::string& bytes, const std::string& extension, std::size_t offset) {
    const std::optional<PictureSize> size = pictureSize(bytes, extension);
    // A zero width would make rowSize zero and the division below undefined.
    if (!size || size->width <= 0) {
        return "";
    }
    std::size_t header = 0;
    std::size_t rowSize = static_cast<std::size_t>(size->width) * 3;
    if (extension == ".tga") {
        header = 18;
    } else if (extension == ".bmp") {
        header = 54;
        rowSize = bmpRowSize(size->width);
    } else {
        header = ppmHeaderSize(size->width, size->height);
    }
    if (offset < header) {
        return " (in the header)";
    }
    // BMP 49 wide, offset 354: 300 pixel bytes in, row 300 / 148 = 2, column 4 / 3 = 1, then
    // flipped for height 37 to row 34.
    std::size_t row = (offset - header) / rowSize;
    const std::size_t column = (offset - header) % rowSize / 3;
    // BMP stores the bottom row first, and so does a TGA without the top-left origin bit.
    const bool bottomFirst =
        extension == ".bmp" || (extension == ".tga" && (byteAt(bytes, 17) & 0x20) == 0);
    // Offsets past the last row are not flipped, so they report a row of height or more.
    if (bottomFirst && row < static_cast<std::size_t>(size->height)) {
        row = static_cast<std::size_t>(size->height) - 1 - row;
    }
    return " (row " + std::to_string(row) + ", column " + std::to_string(column) + ")";
}

void expectSameBytes(const std::string& what, const std::string& actual,
                     const std::string& expected, const std::string& extension,
                     const std::string& keepAs) {
    const fs::path kept = mismatchDir() / keepAs;
    if (actual == expected) {
        std::error_code ignored;
        // The error_code keeps a missing kept file from throwing.
        fs::remove(kept, ignored);
        return;
    }
    fs::create_directories(mismatchDir());
    writeFile(kept, actual);
    const std::size_t offset = firstDifference(actual, expected);
    // The location is computed in the expected picture's layout.
    ADD_FAILURE() << what << ": first difference at byte " << offset
                  << pixelAt(expected, extension, offset) << "; " << actual.size()
                  << " bytes produced, " << expected.size() << " expected; produced file kept as "
                  << kept.string();
}
