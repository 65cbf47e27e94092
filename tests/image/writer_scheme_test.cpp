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

bool writePaddedByOne(FormatWriter& writer, const unsigned char* row) {
    return writePaddedRow(writer, row, 1);
}

bool fitsTwoRows(int, int height) {
    return height <= 2;
}

const ImageFormat kTestFormat = {
    ".t", fitsTwoRows, writeTestHeader, reverseRow, RowOrder::BottomUp, writePaddedByOne, nullptr};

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

// The file as written so far: the temporary file beside the target.
std::string pendingText(const fs::path& dir, const std::string& target) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != target) {
            return readText(entry.path());
        }
    }
    return "(no temporary file)";
}

// Rows go into the file while others are still to come, but only in the file's order: a
// stored row waits for the rows before it, and the close writes what never came (black).
TEST(FormatWriterTest, StoredRowsAreWrittenAsFarAsTheyReach) {
    const ImageFormat topDown = {".t",         nullptr, writeTestHeader, nullptr, RowOrder::TopDown,
                                 writeRowAsIs, nullptr};
    struct Case {
        const ImageFormat* format;
        std::vector<int> stored;       // rows stored, in this order, each then written
        std::vector<std::string> seen; // the file after each
        std::string closed;
    };
    const std::string header = "T 1 3\n";
    const std::string black(3, '\0');
    const std::vector<Case> cases = {
        {&topDown, {1, 0}, {header, header + "000111"}, header + "000111" + black},
        {&topDown, {0, 2}, {header + "000", header + "000"}, header + "000" + black + "222"},
        {&kTestFormat,
         {0, 2, 1},
         {header, header + "222" + '\0', header + "222" + '\0' + "111" + '\0' + "000" + '\0'},
         header + "222" + '\0' + "111" + '\0' + "000" + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format->order == RowOrder::TopDown ? "top down" : "bottom up");
        TempDir dir;
        const fs::path target = dir.path() / "picture.t";
        FormatWriter writer;
        // kTestFormat takes two rows at most; this one has three.
        const ImageFormat format = {c.format->extension,
                                    nullptr,
                                    c.format->writeHeader,
                                    c.format->reorderRow,
                                    c.format->order,
                                    c.format->writeRow,
                                    nullptr};
        ASSERT_EQ(openWriter(writer, format, target.c_str(), 1, 3), 0);
        for (std::size_t k = 0; k < c.stored.size(); ++k) {
            const int row = c.stored[k];
            std::string pixels(3, static_cast<char>('0' + row));
            ASSERT_EQ(storeRow(writer, reinterpret_cast<unsigned char*>(pixels.data()), row), 0);
            writeStoredRows(writer);
            std::fflush(writer.fp);
            EXPECT_EQ(pendingText(dir.path(), "picture.t"), c.seen[k]) << "after row " << row;
        }
        ASSERT_EQ(closeWriter(writer), 0);
        EXPECT_EQ(readText(target), c.closed);
    }
}

} // namespace
