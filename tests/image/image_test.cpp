/*
 * Tests the image output module through its global calls in process. openImage takes a base name
 * and a size, writeImageLine stores one row by index, and closeImage writes the file; discardImage
 * drops an open picture. The global iImageType picks the format before each open. The tests check
 * the exact bytes, that rows may arrive in any order and from many threads, and that out-of-range
 * rows are refused. They also check that the finished picture replaces an earlier file only when
 * complete, and that failures leave neither a temporary file nor a damaged picture.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/scene_state.h"
#include "image/image.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

enum ImageType { kTga = 0, kBmp = 1, kPpm = 2, kPng = 3 };

// The type must be one of the ImageType values 0 to 3; it also forms the file extension that
// openImage appends to the base name.
const char* typeName(int type) {
    static const char* const names[] = {"tga", "bmp", "ppm", "png"};
    return names[type];
}

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
    Bytes bytes = readBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> directoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted, so tests can compare the whole listing with an expected vector whatever order the
    // directory iterator yields.
    std::sort(names.begin(), names.end());
    return names;
}

// A picture whose three channels differ everywhere, so swapped channels, swapped rows and
// wrong strides all show.
unsigned char channel(int x, int y, int c) {
    // Each channel is a different linear mix of x and y, wrapped into 0..255 by the cast. For
    // example, x=5, y=3 gives 213, 195 and 182, so a swapped channel or row changes the bytes.
    return static_cast<unsigned char>(c == 0   ? 10 + 40 * x + y
                                      : c == 1 ? 100 + 30 * y + x
                                               : 250 - 7 * x - 11 * y);
}

Bytes patternRow(int width, int y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            row.push_back(channel(x, y, c));
        }
    }
    return row;
}

// Opens an image with its messages captured; returns openImage's result.
int openQuiet(const std::string& name, int width, int height, std::string* messages = nullptr) {
    // Capture and release must pair; the printed text is dropped unless the caller passes
    // `messages`.
    testing::internal::CaptureStdout();
    int result = openImage(name.c_str(), width, height);
    std::string out = testing::internal::GetCapturedStdout();
    if (messages != nullptr) {
        *messages = out;
    }
    return result;
}

void storeRows(int width, const std::vector<int>& order) {
    for (int y : order) {
        // Rows are made fresh per call, because TGA and BMP reorder the caller's buffer in place.
        Bytes row = patternRow(width, y);
        ASSERT_EQ(writeImageLine(row.data(), y), 0) << "row " << y;
    }
}

std::vector<int> rowsInOrder(int height) {
    std::vector<int> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(y);
    }
    return rows;
}

class ImageTest : public testing::Test {
  protected:
    // Each test starts from reset global scene state, so an earlier iImageType or open image
    // cannot leak in.
    void SetUp() override { resetSceneState(); }
    void TearDown() override {
        // Drops any image a failed assertion left open before the state is reset.
        discardImage();
        resetSceneState();
    }

    // The full file of a picture of the pattern stored in `order`.
    Bytes render(int type, const std::string& name, int width, int height,
                 const std::vector<int>& order) {
        iImageType = type;
        fs::path base = dir.path() / name;
        EXPECT_EQ(openQuiet(base.string(), width, height), 0);
        storeRows(width, order);
        EXPECT_EQ(closeImage(), 0);
        // Reads the finished file under the name openImage builds: the base plus "." plus the
        // format's extension.
        return readBytes(base.string() + "." + typeName(type));
    }

    TempDir dir;
};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ImageTest, HeadersOf640By480) {
    struct Case {
        int type;
        Bytes header;
        std::size_t fileSize;
    };
    const Case cases[] = {
        {kPpm, bytesOf("P6\n640 480\n255\n"), 15 + 921600},
        {kTga,
         {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0xE0,
          0x01, 0x18, 0x20},
         18 + 921600},
        {kBmp,
         concat({0x42, 0x4D, 0x36, 0x10, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
                 0x00, 0x28, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00,
                 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00},
                Bytes(16, 0x00)),
         921654},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.type));
        Bytes file = render(c.type, "scene", 640, 480, rowsInOrder(480));
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + c.header.size()), c.header);
    }
}

TEST_F(ImageTest, OneRedPixel) {
    struct Case {
        int type;
        Bytes file;
    };
    Bytes bmpHeader = {0x42, 0x4D, 58, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0, 0, 0, 1,
                       0,    0,    0,  1, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  4, 0, 0, 0};
    const Case cases[] = {
        {kPpm,
         {0x50, 0x36, 0x0A, 0x31, 0x20, 0x31, 0x0A, 0x32, 0x35, 0x35, 0x0A, 0xFF, 0x00, 0x00}},
        {kTga, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, 0x00, 0x00, 0xFF}},
        {kBmp, concat(concat(bmpHeader, Bytes(16, 0)), {0x00, 0x00, 0xFF, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.type));
        iImageType = c.type;
        fs::path base = dir.path() / "red";
        ASSERT_EQ(openQuiet(base.string(), 1, 1), 0);
        unsigned char red[3] = {255, 0, 0};
        ASSERT_EQ(writeImageLine(red, 0), 0);
        ASSERT_EQ(closeImage(), 0);
        EXPECT_EQ(readBytes(base.string() + "." + typeName(c.type)), c.file);
    }
}

TEST_F(ImageTest, BmpRowsArePaddedAndStoredBottomUp) {
    Bytes file = render(kBmp, "small", 3, 2, {0, 1});
    // Width 3 gives 9 bytes per row, padded with 3 zeros to 12, so the file is 54 + 2 × 12 = 78
    // bytes.
    Bytes expected = {0x42, 0x4D, 78, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0,  0, 0, 3,
                      0,    0,    0,  2, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  24, 0, 0, 0};
    expected.resize(54, 0);
    // Row 1 comes first because BMP stores rows bottom-up, and each pixel's channels are written
    // in reverse order.
    for (int y : {1, 0}) {
        for (int x = 0; x < 3; ++x) {
            for (int c : {2, 1, 0}) {
                expected.push_back(channel(x, y, c));
            }
        }
        expected.insert(expected.end(), 3, 0x00);
    }
    EXPECT_EQ(file, expected);
}

TEST_F(ImageTest, RowOrderOfArrivalDoesNotMatter) {
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        SCOPED_TRACE(typeName(type));
        Bytes inOrder = render(type, "a", 5, 3, {0, 1, 2});
        // The file depends only on row indices, not on the order the rows were stored in.
        Bytes shuffled = render(type, "b", 5, 3, {2, 0, 1});
        EXPECT_EQ(shuffled, inOrder);
    }
}

// Also with this thread writing the rows into the file while the others store them, as
// quellix-mt does: the file is the same.
TEST_F(ImageTest, RowsFromManyThreadsAtOnce) {
    constexpr int kWidth = 37;
    constexpr int kHeight = 64;
    constexpr int kThreads = 8;
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        for (bool writing : {false, true}) {
            SCOPED_TRACE(std::string(typeName(type)) + (writing ? ", written meanwhile" : ""));
            // The reference file is rendered in order first; "seq" and "par" are distinct names,
            // so it stays on disk to compare against.
            Bytes sequential = render(type, "seq", kWidth, kHeight, rowsInOrder(kHeight));
            iImageType = type;
            fs::path base = dir.path() / "par";
            ASSERT_EQ(openQuiet(base.string(), kWidth, kHeight), 0);
            std::vector<std::thread> threads;
            // One counter per thread, so the workers never share a counter.
            std::vector<int> failures(kThreads, 0);
            std::atomic<int> running{kThreads};
            for (int t = 0; t < kThreads; ++t) {
                // Interleaved rows, so neighbouring rows come from different threads.
                threads.emplace_back([t, &failures, &running, writing] {
                    // Each of the 8 threads stores rows t, t+8, t+16 and so on, 8 rows each for a
                    // height of 64. The odd width 37 makes BMP rows need padding.
                    for (int y = t; y < kHeight; y += kThreads) {
                        Bytes row = patternRow(kWidth, y);
                        failures[t] += writeImageLine(row.data(), y) != 0;
                    }
                    // fetch_sub returns the previous count, so only the last thread to finish sees
                    // 1 and calls stopImageWriter.
                    if (writing && running.fetch_sub(1) == 1) {
                        stopImageWriter();
                    }
                });
            }
            if (writing) {
                // This thread writes rows into the file while the workers are still storing them,
                // and returns once stopImageWriter is called.
                writeImageWhileRendering();
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            ASSERT_EQ(closeImage(), 0);
            EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
            EXPECT_EQ(readBytes(base.string() + "." + typeName(type)), sequential);
        }
    }
}

TEST_F(ImageTest, CallersRowIsReorderedInPlaceForTgaAndBmpOnly) {
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        SCOPED_TRACE(typeName(type));
        iImageType = type;
        ASSERT_EQ(openQuiet((dir.path() / "row").string(), 2, 1), 0);
        Bytes row = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(writeImageLine(row.data(), 0), 0);
        // TGA and BMP turn each stored pixel around in the caller's buffer, so {1,2,3} becomes
        // {3,2,1}; PPM and PNG leave it as given.
        EXPECT_EQ(row, type == kPpm || type == kPng ? Bytes({1, 2, 3, 4, 5, 6})
                                                    : Bytes({3, 2, 1, 6, 5, 4}));
        ASSERT_EQ(closeImage(), 0);
    }
}

TEST_F(ImageTest, RowsOutsideThePictureAreRefused) {
    unsigned char row[6] = {};
    // With no image open, both calls fail with -1 instead of touching anything.
    EXPECT_EQ(writeImageLine(row, 0), -1) << "no image open";
    EXPECT_EQ(closeImage(), -1) << "no image open";
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        SCOPED_TRACE(typeName(type));
        Bytes expected = render(type, "good", 2, 2, {0, 1});
        iImageType = type;
        fs::path base = dir.path() / "bad";
        ASSERT_EQ(openQuiet(base.string(), 2, 2), 0);
        storeRows(2, {0, 1});
        // Rows -1 and 2 (equal to the height) and INT_MAX are refused, and the byte comparison
        // below shows none of them reached the file.
        for (int y : {-1, 2, INT_MAX}) {
            Bytes stray = {9, 9, 9, 9, 9, 9};
            EXPECT_EQ(writeImageLine(stray.data(), y), -1) << "row " << y;
        }
        ASSERT_EQ(closeImage(), 0);
        EXPECT_EQ(readBytes(base.string() + "." + typeName(type)), expected);
    }
}

TEST_F(ImageTest, OpenAnnouncesFileAndResolution) {
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        SCOPED_TRACE(typeName(type));
        iImageType = type;
        std::string base = (dir.path() / "scene").string();
        std::string full = base + "." + typeName(type);
        std::string messages;
        ASSERT_EQ(openQuiet(base, 320, 240, &messages), 0);
        EXPECT_EQ(messages, " Rendering to: " + full + "\n Resolution:   320 x 240\n");
        EXPECT_EQ(std::string(imageFileName()), full);
        ASSERT_EQ(closeImage(), 0);
    }
}

TEST_F(ImageTest, OutputThatCannotBeCreatedIsRefusedAfterBothMessages) {
    // A folder already holds the name the BMP case would write to.
    fs::create_directory(dir.path() / "taken.bmp");
    struct Case {
        const char* what;
        int type;
        std::string name;
        int width;
        int height;
    };
    const Case cases[] = {
        {"missing folder", kBmp, (dir.path() / "missing" / "scene").string(), 4, 4},
        {"name of a folder", kBmp, (dir.path() / "taken").string(), 4, 4},
        {"name too long", kPpm, (dir.path() / std::string(300, 'n')).string(), 4, 4},
        {"TGA too wide", kTga, (dir.path() / "wide").string(), 65536, 1},
        {"TGA too tall", kTga, (dir.path() / "tall").string(), 1, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        iImageType = c.type;
        std::string full = c.name + "." + typeName(c.type);
        std::string messages;
        // Both messages are printed before the failure, and imageFileName still reports the full
        // name.
        EXPECT_EQ(openQuiet(c.name, c.width, c.height, &messages), -1);
        EXPECT_EQ(messages, " Rendering to: " + full + "\n Resolution:   " +
                                std::to_string(c.width) + " x " + std::to_string(c.height) + "\n");
        EXPECT_EQ(std::string(imageFileName()), full);
        // After a failed open, writes and close fail like with no image open; the final listing
        // shows no temporary file was left.
        EXPECT_EQ(writeImageLine(nullptr, 0), -1);
        EXPECT_EQ(closeImage(), -1);
    }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"taken.bmp"});
}

// The temporary name must not be what makes a long but valid name fail.
TEST_F(ImageTest, LongestFileNameStillWorks) {
    // 251 characters plus ".ppm" make 255, so any longer temporary name must not be what opens the
    // file.
    std::string base = std::string(251, 'n');
    Bytes file = render(kPpm, base, 2, 1, {0});
    // "P6\n2 1\n255\n" is 11 bytes, plus 2 pixels × 3 bytes.
    EXPECT_EQ(file.size(), 11u + 6u);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{base + ".ppm"});
}

TEST_F(ImageTest, LargestTgaStillFitsItsHeader) {
    iImageType = kTga;
    fs::path base = dir.path() / "edge";
    // 65535 is the largest size accepted here; 65536 is refused in the test above.
    ASSERT_EQ(openQuiet(base.string(), 65535, 1), 0);
    ASSERT_EQ(closeImage(), 0);
    Bytes file = readBytes(base.string() + ".tga");
    // No rows were stored, yet the close still writes the full header and all 65535 × 3 pixel
    // bytes.
    ASSERT_EQ(file.size(), 18u + 65535u * 3u);
    EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 16), Bytes({0xFF, 0xFF, 0x01, 0x00}));
}

TEST_F(ImageTest, PictureTooLargeForMemoryLeavesNoFile) {
    iImageType = kPpm;
    // -2 separates a picture too large for memory from the -1 of a file that cannot be made;
    // nothing is created on disk.
    EXPECT_EQ(openQuiet((dir.path() / "huge").string(), INT_MAX, INT_MAX), -2);
    EXPECT_EQ(closeImage(), -1);
    EXPECT_TRUE(directoryEntries(dir.path()).empty());
}

TEST_F(ImageTest, PreviousPictureStaysUntilTheNewOneIsComplete) {
    for (int type : {kTga, kBmp, kPpm, kPng}) {
        SCOPED_TRACE(typeName(type));
        TempDir local;
        fs::path full = local.path() / (std::string("scene.") + typeName(type));
        writeText(full, "previous picture");
        Bytes expected = render(type, "expected", 5, 3, rowsInOrder(3));

        iImageType = type;
        ASSERT_EQ(openQuiet((local.path() / "scene").string(), 5, 3), 0);
        storeRows(5, rowsInOrder(3));
        // Until closeImage, the old file is untouched and the rows go to a second, temporary entry
        // in the same folder.
        EXPECT_EQ(readText(full), "previous picture");
        EXPECT_EQ(directoryEntries(local.path()).size(), 2u) << "a temporary file beside it";
        ASSERT_EQ(closeImage(), 0);
        EXPECT_EQ(readBytes(full), expected);
        EXPECT_EQ(directoryEntries(local.path()),
                  std::vector<std::string>{full.filename().string()});
    }
}

// A run cut short removes its temporary file on the way out and keeps what was there.
TEST_F(ImageTest, DiscardKeepsPreviousPictureAndLeavesNothingBehind) {
    fs::path previous = dir.path() / "kept.bmp";
    writeText(previous, "previous picture");
    std::string kept = (dir.path() / "kept").string();
    std::string fresh = (dir.path() / "fresh").string();
    for (const std::string& name : {kept, fresh}) {
        SCOPED_TRACE(name);
        // Runs in a child process; std::_Exit skips destructors and exit handlers, so only
        // discardImage can remove the temporary file. Exit code 2 marks a failed open.
        EXPECT_EXIT(
            {
                iImageType = kBmp;
                if (openQuiet(name, 4, 4) != 0) {
                    std::_Exit(2);
                }
                storeRows(4, {0, 1, 2});
                discardImage();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
    EXPECT_EQ(readText(previous), "previous picture");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"kept.bmp"});
}

TEST_F(ImageTest, FailedWriteReportsAndKeepsPreviousPicture) {
    fs::path previous = dir.path() / "scene.ppm";
    writeText(previous, "previous picture");
    std::string base = (dir.path() / "scene").string();
    // The file size limit stands in for a full disk.
    auto closeOnFullDisk = [&base] {
        // Ignoring SIGXFSZ makes writes past the size limit fail instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        iImageType = kPpm;
        if (openQuiet(base, 640, 480) != 0) {
            std::_Exit(2);
        }
        // The limit is set after openImage, so opening works, but 1000 bytes cannot hold 640 × 480
        // × 3 bytes of pixels. The child exits 0 only if closeImage returns -1.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(closeImage() == -1 ? 0 : 3);
    };
    EXPECT_EXIT(closeOnFullDisk(), testing::ExitedWithCode(0),
                "Output file: " + base + ".ppm could not be written");
    EXPECT_EQ(readText(previous), "previous picture");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"scene.ppm"});
}

TEST_F(ImageTest, FailedReplaceReportsAndRemovesTemporaryFile) {
    iImageType = kTga;
    std::string base = (dir.path() / "scene").string();
    ASSERT_EQ(openQuiet(base, 2, 2), 0);
    // Something else takes the name while rendering.
    fs::create_directory(base + ".tga");
    fs::create_directory(base + ".tga/inside");
    testing::internal::CaptureStderr();
    EXPECT_EQ(closeImage(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\n Output file: " + base + ".tga could not be written"), std::string::npos)
        << err;
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"scene.tga"});
}

TEST_F(ImageTest, PermissionsAreThoseOfANewFileOrOfTheReplacedOne) {
    struct UmaskGuard {
        // A fixed umask of 022 makes the expected mode of a new file 0644; the guard restores the
        // previous umask when the test ends.
        mode_t saved = umask(022);
        ~UmaskGuard() { umask(saved); }
    } guard;
    iImageType = kPpm;
    std::string base = (dir.path() / "new").string();
    ASSERT_EQ(openQuiet(base, 1, 1), 0);
    ASSERT_EQ(closeImage(), 0);
    struct stat info;
    ASSERT_EQ(stat((base + ".ppm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    std::string old = (dir.path() / "old").string();
    writeText(old + ".ppm", "previous picture");
    // A replaced file keeps its own mode of 0640 rather than getting the new-file mode.
    ASSERT_EQ(chmod((old + ".ppm").c_str(), 0640), 0);
    ASSERT_EQ(openQuiet(old, 1, 1), 0);
    ASSERT_EQ(closeImage(), 0);
    ASSERT_EQ(stat((old + ".ppm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(ImageTest, SymlinkedOutputReplacesItsTarget) {
    fs::create_directory(dir.path() / "store");
    fs::path target = dir.path() / "store" / "real.ppm";
    writeText(target, "previous picture");
    fs::create_symlink(target, dir.path() / "link.ppm");
    Bytes expected = render(kPpm, "expected", 2, 2, {0, 1});
    // Writing through the link replaces the contents of its target; the link stays a link, and the
    // target's folder keeps only the target.
    render(kPpm, "link", 2, 2, {0, 1});
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ppm"));
    EXPECT_EQ(readBytes(target), expected);
    EXPECT_EQ(directoryEntries(dir.path() / "store"), std::vector<std::string>{"real.ppm"});
}

// An independent decoder reads an odd-sized picture of each format back to the same pixels.
TEST_F(ImageTest, IndependentDecoderReadsOddSizedPicture) {
    struct Case {
        int type;
        const char* decoder;
    };
    const Case cases[] = {{kTga, "tgatoppm"}, {kBmp, "bmptopnm"}, {kPpm, "pamtopnm"}};
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    Bytes expected;
    for (int y = 0; y < kHeight; ++y) {
        Bytes row = patternRow(kWidth, y);
        expected.insert(expected.end(), row.begin(), row.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.type));
        // The netpbm tools convert each format to PPM on stdout, which decodePpm then parses.
        // GTEST_SKIP here ends the whole test, including any formats not yet checked.
        std::string decoder = findOnPath(c.decoder);
        if (decoder.empty()) {
            GTEST_SKIP() << c.decoder << " not found (install netpbm): decoder check skipped";
        }
        // Rows are stored out of order, and 5 × 3 bytes gives BMP rows that need padding, so the
        // decoder sees every layout rule at once.
        render(c.type, "odd", kWidth, kHeight, {1, 2, 0});
        RunResult run =
            runProgram(decoder, {(dir.path() / (std::string("odd.") + typeName(c.type))).string()},
                       dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        int width = 0;
        int height = 0;
        std::string decoded;
        ASSERT_TRUE(decodePpm(run.out, width, height, decoded)) << run.out.substr(0, 20);
        const Bytes pixels(decoded.begin(), decoded.end());
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        EXPECT_EQ(pixels, expected);
    }
}

} // namespace
