#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/format_writer.h"
#include "image/safe_file.h"
#include "run_program.h"

// The parts of the image output other programs and new formats build on: the safe
// replacement of a file on its own, and a format that is nothing but its ImageFormat.
// The store's behaviour through them is tested in image_test.cpp.

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::string> directoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeFileTest, CommitReplacesTheNameOnlyAtTheEnd) {
    TempDir dir;
    const fs::path target = dir.write("whole.txt", "previous");
    std::FILE* file = createReplacement(target.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("new content", file);
    std::fflush(file);
    EXPECT_EQ(readText(target), "previous");
    EXPECT_EQ(directoryEntries(dir.path()).size(), 2u) << "the temporary file beside it";
    ASSERT_EQ(commitReplacement(file), 0);
    EXPECT_EQ(readText(target), "new content");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"whole.txt"});
}

TEST(SafeFileTest, AbandonAndPendingRemovalLeaveThePreviousContent) {
    TempDir dir;
    const fs::path target = dir.write("kept.txt", "previous");
    for (bool abandon : {true, false}) {
        SCOPED_TRACE(abandon ? "abandoned" : "removed as by a signal");
        std::FILE* file = createReplacement(target.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs("half", file);
        if (abandon) {
            abandonReplacement(file);
        } else {
            removePendingReplacement();
            std::fclose(file);
        }
        EXPECT_EQ(readText(target), "previous");
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"kept.txt"});
    }
}

// A writer that knows its content is incomplete although every write went through (a
// library that ran out of memory) stops the commit; the next file starts clean.
TEST(SafeFileTest, FailureTheStreamDoesNotShowStopsTheCommit) {
    TempDir dir;
    const fs::path target = dir.write("kept.txt", "previous");
    std::FILE* file = createReplacement(target.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("half", file);
    failReplacement("libpng: out of memory");
    testing::internal::CaptureStderr();
    EXPECT_EQ(commitReplacement(file), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n Output file: " + target.string() +
                  " could not be written (libpng: out of memory)\n");
    EXPECT_EQ(readText(target), "previous");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"kept.txt"});

    file = createReplacement(target.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("whole", file);
    ASSERT_EQ(commitReplacement(file), 0);
    EXPECT_EQ(readText(target), "whole");
}

TEST(SafeFileTest, NameInAMissingFolderIsRefused) {
    TempDir dir;
    EXPECT_EQ(createReplacement((dir.path() / "missing" / "out.txt").c_str()), nullptr);
    removePendingReplacement(); // nothing pending: nothing happens
    EXPECT_TRUE(directoryEntries(dir.path()).empty());
}

// A format of a test's own: a text header, every row reordered as it arrives and written
// bottom first. Nothing else is needed to write it through the scheme.
void writeTestHeader(std::FILE* file, int width, int height) {
    std::fprintf(file, "T %d %d\n", width, height);
}

void reverseRow(unsigned char* row, int width) {
    std::reverse(row, row + rowBytes(width));
}

void writeBottomUp(std::FILE* file, const unsigned char* picture, int width, int height) {
    writeRows(file, picture, width, height, RowOrder::BottomUp, 1);
}

bool fitsTwoRows(int, int height) {
    return height <= 2;
}

const ImageFormat kTestFormat = {".t", fitsTwoRows, writeTestHeader, reverseRow, writeBottomUp};

TEST(FormatWriterTest, AFormatIsItsDescription) {
    TempDir dir;
    const fs::path target = dir.path() / "picture.t";
    FormatWriter writer;
    EXPECT_EQ(openWriter(writer, kTestFormat, target.c_str(), 1, 3), -1) << "does not fit";
    ASSERT_EQ(openWriter(writer, kTestFormat, target.c_str(), 1, 2), 0);
    unsigned char top[3] = {'a', 'b', 'c'};
    unsigned char bottom[3] = {'d', 'e', 'f'};
    EXPECT_EQ(storeRow(writer, bottom, 1), 0);
    EXPECT_EQ(storeRow(writer, top, 0), 0);
    EXPECT_EQ(storeRow(writer, top, 2), -1) << "outside the picture";
    EXPECT_EQ(std::string(top, top + 3), "cba") << "reordered in place";
    ASSERT_EQ(closeWriter(writer), 0);
    EXPECT_EQ(closeWriter(writer), -1) << "nothing open";
    EXPECT_EQ(readText(target), std::string("T 1 2\nfed") + '\0' + "cba" + '\0');
}

} // namespace
