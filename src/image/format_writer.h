#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// The scheme every picture format follows: the file is created through a safe replacement
// (safe_file.h) and gets its header at open, the whole picture is kept in memory while
// rows arrive in any order (from several threads, one row each), and the rows go into the
// file in the format's order: at close, or earlier, as far as the stored ones reach without
// a gap, when the caller has a thread to spare for it (writeStoredRows); after which the
// file is moved into place.
//
// A format is one file defining its ImageFormat (header, row reordering, row writing) and
// one row of the table in image_store.cpp.

struct FormatWriter;

enum class RowOrder { TopDown, BottomUp };

struct ImageFormat {
    const char* extension; // with its dot: ".ppm"
    // False when the format's header cannot describe a picture of this size; nullptr: any
    // size fits.
    bool (*fits)(int width, int height);
    // Writes the header at open; write errors are left on the stream.
    void (*writeHeader)(std::FILE* file, int width, int height);
    // Reorders the pixels of the caller's row in place before it is stored (the row as
    // given: red, green, blue); nullptr: stored as given.
    void (*reorderRow)(unsigned char* row, int width);
    // The order of the rows in the file.
    RowOrder order;
    // Writes the next row of the file (rowBytes(width) bytes as stored); e.g. writeRowAsIs.
    // False when the format's own encoder failed (after failReplacement); a write error is
    // left on the stream.
    bool (*writeRow)(FormatWriter& writer, const unsigned char* row);
    // After the last row; nullptr: nothing to finish. Fails as writeRow.
    bool (*endRows)(FormatWriter& writer);
};

inline std::size_t rowBytes(int width) {
    return static_cast<std::size_t>(width) * 3;
}

struct PictureFree {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Picture = std::unique_ptr<unsigned char[], PictureFree>;

// The whole-picture buffer of width x height x 3 bytes, zeroed so rows that no scan stores
// come out black. Empty when the buffer, with the row buffers every render thread keeps,
// would exceed 4 GiB or the machine's memory, or when it cannot be allocated.
Picture allocatePicture(int width, int height);

// Writing helpers for ImageFormat::writeRow and reorderRow.
// The row as it is.
bool writeRowAsIs(FormatWriter& writer, const unsigned char* row);
// The row, then `padding` zero bytes (at most 3).
bool writePaddedRow(FormatWriter& writer, const unsigned char* row, std::size_t padding);
// Red, green, blue becomes blue, green, red for each of the `width` pixels of `row`.
void swapRedBlue(unsigned char* row, int width);

// One open picture of one format, from its open to its close.
struct FormatWriter {
    const ImageFormat* format = nullptr;
    std::FILE* fp = nullptr;
    Picture image;
    int width = 0;
    int height = 0;
    // One bit per row of the picture, set once the row is stored.
    std::unique_ptr<std::atomic<std::uint64_t>[]> stored;
    int rowsWritten = 0;  // rows in the file so far, in the format's order
    bool stopped = false; // a row could not be written: the rest are not tried
    int writeError = 0;   // errno of the failed write, for the message at close
    // writeStoredRows starts the file's writeback once this many rows are written.
    int rowsToWriteback = 0;
    // The format's own state while its rows are written (PNG's compressor); the format
    // makes it at its first row.
    std::shared_ptr<void> encoder;
};

// Creates the file (through createReplacement), writes the format's header to it and
// allocates the picture. 0; -1 when the picture does not fit the format or the file cannot
// be created; -2 when the picture cannot be allocated (the file is then abandoned).
int openWriter(FormatWriter& writer, const ImageFormat& format, const char* fileName, int width,
               int height);

// Reorders the caller's row as the format wants and copies it into the picture. -1 when
// nothing is open or the row lies outside the picture. Safe from several threads at once
// for different rows, and while one thread runs writeStoredRows.
int storeRow(FormatWriter& writer, unsigned char* rowPixels, int row);

// Writes the rows that come next in the file as far as they are stored; the rest wait for
// a later call or the close. Every 1 MiB or so of rows it asks the system to start writing
// the file out, which it would otherwise begin only when the file is moved into place,
// after the render. One thread at a time.
void writeStoredRows(FormatWriter& writer);

// Writes the rows not written yet (a row never stored is black), releases the picture and
// moves the file into place (commitReplacement). 0; -1 when nothing is open or the file
// could not be written (after a message).
int closeWriter(FormatWriter& writer);

// The formats, each defined in its own file (tga.cpp, bmp.cpp, ppm.cpp, png.cpp).
extern const ImageFormat kTgaFormat;
extern const ImageFormat kBmpFormat;
extern const ImageFormat kPpmFormat;
extern const ImageFormat kPngFormat;

// The writer of one format behind operations of its own (openPPM, writePPMLine, closePPM and
// the others of image.h), each format with a picture of its own.
template <const ImageFormat& format> inline FormatWriter writerOf;

template <const ImageFormat& format> int openFormat(const char* name, int width, int height) {
    return openWriter(writerOf<format>, format, name, width, height);
}

template <const ImageFormat& format> int writeFormatLine(unsigned char* rowPixels, int row) {
    return storeRow(writerOf<format>, rowPixels, row);
}

template <const ImageFormat& format> int closeFormat() {
    return closeWriter(writerOf<format>);
}
