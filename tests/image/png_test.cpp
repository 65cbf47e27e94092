/*
 * Checks the PNG output of the image store by writing a pattern picture and inspecting the file's
 * bytes. Each test selects PNG through iImageType in SetUp, then writes through openImage,
 * writeImageLine and closeImage, with the rows in a chosen order. One test decodes the result with
 * libpng and compares pixels. One walks the chunk layout and compares two writes of the same
 * picture. One makes the close fail inside a death-test child and checks the message, the kept
 * previous file and the folder listing. Scene state is reset before and after every test.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/scene_state.h"
#include "image/image.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// The value SetUp puts in iImageType; the file names in write's expected messages end in .png.
constexpr int kPng = 3;

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    // Reads the whole file byte for byte; a file that cannot be opened gives an empty vector,
    // which the later comparisons then reject.
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Every channel of every pixel differs from its neighbours', so swapped channels, rows or
// strides show.
Bytes patternPixels(int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stored one after another with three bytes per pixel, so row y starts at
            // byte y * width * 3. Sums past 255 wrap in the cast: red at x = 7, y = 0 is 290,
            // stored as 34. At x = 1, y = 2 the pixel is 52, 161, 221.
            pixels.push_back(static_cast<unsigned char>(10 + 40 * x + y));
            pixels.push_back(static_cast<unsigned char>(100 + 30 * y + x));
            pixels.push_back(static_cast<unsigned char>(250 - 7 * x - 11 * y));
        }
    }
    return pixels;
}

// One chunk as chunksOf finds it: the four type letters and the data, without the length and the
// CRC around them.
struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks after the signature; empty when the signature is wrong or a chunk is cut.
std::vector<Chunk> chunksOf(const Bytes& file) {
    static const Bytes kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return {};
    }
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    // Each chunk is a 4-byte big-endian length, 4 type bytes, the data and a 4-byte CRC, hence 12
    // bytes besides the data; the CRC is not checked. An IEND chunk, with length 0, takes exactly
    // 12 bytes.
    while (at + 12 <= file.size()) {
        const std::size_t length = (std::size_t{file[at]} << 24) |
                                   (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        if (at + 12 + length > file.size()) {
            return {};
        }
        chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                          Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
        at += 12 + length;
    }
    // Leftover bytes too few for a chunk also make the result empty, so a non-empty list means the
    // chunks cover the whole file.
    return at == file.size() ? chunks : std::vector<Chunk>{};
}

// libpng's own reading of the file, as 8-bit RGB.
bool decodeWithLibpng(const Bytes& file, int& width, int& height, Bytes& pixels) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return false;
    }
    // Set after begin_read so libpng converts whatever it stored into 8-bit RGB; the comparison is
    // then of pixels, not of the encoding, and PNG_IMAGE_SIZE sizes the buffer for that format.
    image.format = PNG_FORMAT_RGB;
    pixels.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 asks for tightly packed rows, the layout patternPixels builds; no
    // background or colormap is needed for RGB.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

class PngTest : public testing::Test {
  protected:
    // TearDown discards any image a failed test left open and resets again, so each test starts
    // from the same state.
    void SetUp() override {
        resetSceneState();
        iImageType = kPng;
    }
    void TearDown() override {
        discardImage();
        resetSceneState();
    }

    // Stores the pattern's rows in `order` and returns the file.
    Bytes write(const std::string& name, int width, int height, const std::vector<int>& order) {
        const std::string base = (dir.path() / name).string();
        // openImage reports the file name and resolution on standard output; capturing it keeps
        // the test output quiet and lets the exact text be checked, including the .png added to
        // the base name.
        testing::internal::CaptureStdout();
        const int opened = openImage(base.c_str(), width, height);
        const std::string messages = testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(messages, " Rendering to: " + base + ".png\n Resolution:   " +
                                std::to_string(width) + " x " + std::to_string(height) + "\n");
        const Bytes pixels = patternPixels(width, height);
        // Rows go in the order given, so callers can check that out-of-order rows land in the
        // right place; EXPECT rather than ASSERT keeps going and still closes the image.
        for (int y : order) {
            Bytes row(pixels.begin() + y * width * 3, pixels.begin() + (y + 1) * width * 3);
            EXPECT_EQ(writeImageLine(row.data(), y), 0);
        }
        EXPECT_EQ(closeImage(), 0);
        return readBytes(base + ".png");
    }

    // Each test gets its own folder, so a name like "odd" can repeat across cases, each write
    // replacing the last.
    TempDir dir;
};

TEST_F(PngTest, LibpngReadsBackTheSamePixels) {
    struct Case {
        int width;
        int height;
        std::vector<int> order;
    };
    // A single pixel, rows out of order, and every row reversed; widths 5 and 37 give rows of 15
    // and 111 bytes, neither a multiple of four.
    const Case cases[] = {
        {1, 1, {0}}, {5, 3, {2, 0, 1}}, {37, 11, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes file = write("odd", c.width, c.height, c.order);
        int width = 0;
        int height = 0;
        Bytes pixels;
        ASSERT_TRUE(decodeWithLibpng(file, width, height, pixels));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(pixels, patternPixels(c.width, c.height));
    }
}

// 8-bit RGB, not interlaced, and nothing but the picture: no time, text or gamma chunk, so
// the same picture gives the same bytes on every run.
TEST_F(PngTest, PlainRgbWithOnlyTheNeededChunks) {
    const Bytes file = write("plain", 9, 4, {0, 1, 2, 3});
    const std::vector<Chunk> chunks = chunksOf(file);
    ASSERT_GE(chunks.size(), 3u) << "not a PNG";
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    // Every chunk between the first and the last must be image data; one IDAT or several both
    // pass.
    for (std::size_t k = 1; k + 1 < chunks.size(); ++k) {
        EXPECT_EQ(chunks[k].type, "IDAT") << "chunk " << k;
    }
    // The 13 IHDR bytes: width 9 and height 4 as 4-byte big-endian numbers, then bit depth, colour
    // type, compression, filter and interlace method.
    const Bytes ihdr = {0,           0, 0, 9, 0, 0, 0, 4, 8 /* bits */,
                        2 /* RGB */, 0, 0, 0 /* not interlaced */};
    EXPECT_EQ(chunks.front().data, ihdr);
    // Writing the rows in another order must give the very same bytes, so neither the row order
    // nor the time of writing may reach the file.
    EXPECT_EQ(write("again", 9, 4, {3, 1, 2, 0}), file) << "same picture, different bytes";
}

// The file size limit stands in for a full disk: the failure is reported with its cause,
// the previous picture stays and no temporary file is left.
TEST_F(PngTest, FailedWriteReportsAndKeepsPreviousPicture) {
    // A file already holding the target name; it must come through the failed write unchanged.
    const fs::path previous = dir.path() / "scene.png";
    std::ofstream(previous, std::ios::binary) << "previous picture";
    const std::string base = (dir.path() / "scene").string();
    // Runs in the child of EXPECT_EXIT, so the ignored signal and the size limit never touch the
    // test process. Exit code 0 means closeImage returned -1, 2 that the open failed and 3 that
    // the close succeeded.
    auto closeOnFullDisk = [&base] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG, reported as "File too
        // large", instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        testing::internal::CaptureStdout();
        if (openImage(base.c_str(), 300, 200) != 0) {
            std::_Exit(2);
        }
        // Noise does not compress, so the file cannot stay under the limit.
        std::srand(7);
        Bytes row(300 * 3);
        for (int y = 0; y < 200; ++y) {
            for (unsigned char& byte : row) {
                byte = static_cast<unsigned char>(std::rand());
            }
            writeImageLine(row.data(), y);
        }
        rlimit limit{};
        // Set only after opening and storing the rows, so those steps run without it; the fixed
        // seed gives the same 180000 bytes of noise on every run, far beyond 4000.
        limit.rlim_cur = limit.rlim_max = 4000;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(closeImage() == -1 ? 0 : 3);
    };
    EXPECT_EXIT(closeOnFullDisk(), testing::ExitedWithCode(0),
                "Output file: " + base + ".png could not be written \\(File too large\\)");
    const Bytes kept = readBytes(previous);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous picture");
    std::vector<std::string> names;
    // Only the previous file may remain; a temporary file left by the failed close would show up
    // as a second name.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"scene.png"});
}

} // namespace
