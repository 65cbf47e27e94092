/*
 * Checks and joins the pieces of a picture rendered in horizontal bands. readPiece reads a piece's
 * name and finds its format by extension. For PPM, TGA and BMP it reads the size from the header,
 * rebuilds the header the renderers' writer gives that size and requires a byte-for-byte match and
 * an exact file size. For PNG it checks the chunk layout and decodes every row with libpng.
 * checkSplit checks that the pieces agree and sorts them by index. joinPieces expects both checks
 * to have passed: raw rows are copied after a new header, while PNG rows are decoded and
 * re-encoded.
 */
#include "join/pieces.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "image/format_writer.h"
#include "image/png_rows.h"
#include "image/safe_file.h"

namespace {

// One row of kFormats, linking a renderer format to how a piece of it is sized and laid out.
struct Format {
    const ImageFormat* image; // the renderers' format: extension, header, size limits
    // Width and height as the header says, before the header is checked byte for byte;
    // nullptr for PNG, whose rows are compressed and go through libpng instead.
    bool (*readSize)(const unsigned char* header, std::size_t length, int& width, int& height);
    // True when the file stores its bottom row first; copyRows then writes the pieces last first.
    bool bottomUp;
    int rowAlignment; // file rows are padded to a multiple of this
};

bool readPPMSize(const unsigned char* header, std::size_t length, int& width, int& height) {
    // Copied into a string so sscanf gets a terminating NUL, which the fread buffer lacks. The
    // trailing %c must be the newline after 255. Any looser spacing that sscanf lets through is
    // caught later by the header comparison.
    const std::string text(reinterpret_cast<const char*>(header), length);
    char check = 0;
    return std::sscanf(text.c_str(), "P6\n%d %d\n255%c", &width, &height, &check) == 3 &&
           check == '\n';
}

bool readTGASize(const unsigned char* header, std::size_t length, int& width, int& height) {
    if (length < 18) {
        return false;
    }
    // Width and height are little-endian 16-bit values at offsets 12 and 14; e.g. bytes 0x80 0x02
    // give 640. Every other field is left to the header comparison.
    width = header[12] | header[13] << 8;
    height = header[14] | header[15] << 8;
    return true;
}

bool readBMPSize(const unsigned char* header, std::size_t length, int& width, int& height) {
    if (length < 54) {
        return false;
    }
    const auto le32 = [header](int at) {
        return static_cast<std::uint32_t>(header[at]) | header[at + 1] << 8 | header[at + 2] << 16 |
               static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    // Width and height are 32-bit little-endian at offsets 18 and 22. Values above 0x7FFFFFFF
    // would turn negative as int, so they are refused; readPiece also rejects zero.
    if (le32(18) > 0x7FFFFFFF || le32(22) > 0x7FFFFFFF) {
        return false;
    }
    width = static_cast<int>(le32(18));
    height = static_cast<int>(le32(22));
    return true;
}

// A null readSize marks PNG; readPiece and joinPieces use it to choose the libpng path. Only BMP
// is bottom-up with rows padded to 4 bytes.
const Format kFormats[] = {
    {&kPpmFormat, readPPMSize, false, 1},
    {&kTgaFormat, readTGASize, false, 1},
    {&kBmpFormat, readBMPSize, true, 4},
    {&kPngFormat, nullptr, false, 1},
};

const Format* formatOf(const std::string& extension) {
    for (const Format& format : kFormats) {
        // Extensions include their dot, e.g. ".bmp", and must match exactly; an unknown one gives
        // nullptr.
        if (extension == format.image->extension) {
            return &format;
        }
    }
    return nullptr;
}

// The header our writers give a picture of width x height.
std::string headerFor(const Format& format, int width, int height) {
    char* bytes = nullptr;
    std::size_t length = 0;
    // The format's own writeHeader runs into a memory stream, so readPiece compares against
    // exactly what the writer would emit. The buffer and length are valid only after fclose. If
    // the stream cannot be opened, an empty string results, which readPiece treats as a mismatch.
    std::FILE* memory = open_memstream(&bytes, &length);
    if (memory == nullptr) {
        return {};
    }
    format.image->writeHeader(memory, width, height);
    std::fclose(memory);
    std::string header(bytes, length);
    std::free(bytes);
    return header;
}

std::uint64_t fileRowBytes(const Format& format, int width) {
    // Three bytes per pixel, rounded up to the alignment: width 5 gives 15 bytes in PPM and 16 in
    // BMP. 64-bit arithmetic keeps width × 3 from overflowing.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * 3;
    const auto align = static_cast<std::uint64_t>(format.rowAlignment);
    return (bytes + align - 1) / align * align;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stem>.part-K-of-N.<ext>" with K padded to the digits of N, as the renderers name parts.
bool readName(const std::string& path, Piece& piece) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // The last dot must come after the last slash, so a dotted folder name is never taken for the
    // extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    piece.extension = path.substr(dot);
    const std::string rest = path.substr(0, dot);
    const std::size_t part = rest.rfind(".part-");
    if (part == std::string::npos || (slash != std::string::npos && part < slash)) {
        return false;
    }
    // For "out/pic.part-03-of-12.bmp": the extension is ".bmp", the stem "out/pic", K "03" and N
    // "12", giving index 3 and count 12.
    const std::string numbers = rest.substr(part + 6);
    const std::size_t of = numbers.find("-of-");
    if (of == std::string::npos) {
        return false;
    }
    const std::string k = numbers.substr(0, of);
    const std::string n = numbers.substr(of + 4);
    // K must be padded to N's width, so "part-3-of-12" fails. N may have at most 9 digits so atoi
    // fits an int, and no leading zero, so N = 0 and "part-00-of-05" fail.
    if (!allDigits(k) || !allDigits(n) || k.size() != n.size() || n.size() > 9 || n[0] == '0') {
        return false;
    }
    piece.stem = rest.substr(0, part);
    piece.index = std::atoi(k.c_str());
    piece.count = std::atoi(n.c_str());
    // Rejects an index outside the split, e.g. part-5-of-5.
    return piece.index < piece.count;
}

struct FileClose {
    // unique_ptr calls the deleter only for a non-null pointer, so a failed fopen leaves nothing
    // to close.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

std::string partNumbers(const std::vector<int>& numbers) {
    std::string text;
    for (int number : numbers) {
        // E.g. {1, 3, 4} gives "1, 3, 4".
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    }
    return text;
}

std::uint32_t big32(const unsigned char* bytes) {
    // PNG chunk lengths are stored big-endian.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The chunks our PNG writer gives a picture, and nothing else: the signature, a header,
// one or more data chunks, the end chunk, then the end of the file. Only the layout: libpng
// checks the CRCs and the data when the rows are read.
bool checkPngLayout(std::FILE* file, std::uint64_t size, const std::string& path,
                    std::string& reason) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char bytes[8];
    if (std::fread(bytes, 1, 8, file) != 8 || std::memcmp(bytes, kSignature, 8) != 0) {
        reason = path + ": not a png picture of quellix (header)";
        return false;
    }
    std::uint64_t at = 8;
    enum { Header, FirstData, Data, End } expected = Header;
    // The expected state allows IHDR of length 13 first, then one or more IDAT, then IEND of
    // length 0, and only after an IDAT. Any other chunk type fails.
    while (expected != End) {
        if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 ||
            std::fread(bytes, 1, 8, file) != 8) {
            reason = path + ": cut short (" + std::to_string(size) + " bytes, no end chunk)";
            return false;
        }
        const std::uint32_t length = big32(bytes);
        const std::string type(reinterpret_cast<const char*>(bytes + 4), 4);
        const bool fits = (expected == Header && type == "IHDR" && length == 13) ||
                          ((expected == FirstData || expected == Data) && type == "IDAT") ||
                          (expected == Data && type == "IEND" && length == 0);
        if (!fits) {
            reason = path + ": not a png picture of quellix (" +
                     (expected == Header ? std::string("header")
                                         : "chunk at byte " + std::to_string(at)) +
                     ")";
            return false;
        }
        // A chunk takes 12 bytes besides its data (length, type, CRC), so an IHDR at byte 8 ends
        // at 8 + 12 + 13 = 33. A 32-bit length added to a 64-bit offset cannot overflow.
        at += 12 + static_cast<std::uint64_t>(length);
        if (at > size) {
            reason = path + ": cut short (" + std::to_string(size) + " bytes, a chunk ends at " +
                     std::to_string(at) + ")";
            return false;
        }
        expected = type == "IHDR" ? FirstData : type == "IDAT" ? Data : End;
    }
    // Bytes after the end chunk are refused too, so the file matches its layout exactly.
    if (at != size) {
        reason = path + ": longer than its end chunk (" + std::to_string(size) + " bytes, " +
                 std::to_string(at) + " expected)";
        return false;
    }
    // libpng must start at the signature again.
    std::rewind(file);
    return true;
}

// Decodes a whole PNG piece: its layout, header, CRCs and every row.
bool readPngPiece(std::FILE* file, std::uint64_t size, Piece& piece, std::string& reason) {
    if (!checkPngLayout(file, size, piece.path, reason)) {
        return false;
    }
    PngStream stream;
    int width = 0;
    int height = 0;
    if (!beginPngRead(stream, file, width, height)) {
        reason = piece.path + ": not a png picture of quellix (" + stream.failure.message + ")";
        return false;
    }
    // Rows are decoded into one reused buffer and discarded. Decoding here only proves the whole
    // piece sound before anything is written; joinPngRows decodes it again.
    std::vector<unsigned char> row(rowBytes(width));
    for (int k = 0; k < height; ++k) {
        if (!readPngRow(stream, row.data())) {
            reason = piece.path + ": damaged (" + stream.failure.message + ")";
            return false;
        }
    }
    if (!endPngRead(stream)) {
        reason = piece.path + ": damaged (" + stream.failure.message + ")";
        return false;
    }
    piece.width = width;
    piece.height = height;
    piece.headerBytes = 0;
    piece.rowBytes = rowBytes(width);
    return true;
}

// Decodes the pieces' rows, top first, into one PNG encoder writing to `output`.
bool joinPngRows(const std::vector<Piece>& pieces, std::FILE* output, int width, int height,
                 const std::string& fileName, std::string& reason) {
    PngStream encoder;
    // One encoder is used for the whole output, and rows pass through a single row buffer, so
    // memory stays at one row however large the picture is.
    if (!beginPngWrite(encoder, output, width, height)) {
        reason = fileName + ": cannot be written (" + encoder.failure.message + ")";
        return false;
    }
    std::vector<unsigned char> row(rowBytes(width));
    for (const Piece& piece : pieces) {
        const File file(std::fopen(piece.path.c_str(), "rb"));
        PngStream decoder;
        int pieceWidth = 0;
        int pieceHeight = 0;
        // Each piece is reopened and its size checked again against what readPiece recorded, so a
        // file replaced or damaged since then is caught. read is false after a failed open, a size
        // mismatch or a failed row.
        bool read = file && beginPngRead(decoder, file.get(), pieceWidth, pieceHeight) &&
                    pieceWidth == width && pieceHeight == piece.height;
        for (int k = 0; read && k < piece.height; ++k) {
            read = readPngRow(decoder, row.data());
            if (read && !writePngRow(encoder, row.data())) {
                reason = fileName + ": cannot be written (" + encoder.failure.message + ")";
                releasePng(decoder);
                return false;
            }
        }
        if (!read || !endPngRead(decoder)) {
            reason = piece.path + ": changed or damaged while being read";
            releasePng(decoder);
            releasePng(encoder);
            return false;
        }
    }
    if (!endPngWrite(encoder)) {
        reason = fileName + ": cannot be written (" + encoder.failure.message + ")";
        return false;
    }
    return true;
}

// Writes the header and copies the pieces' rows as they are, a few rows at a time.
bool copyRows(const std::vector<Piece>& pieces, const Format& format, std::FILE* output, int width,
              int height, const std::string& fileName, std::string& reason) {
    // The header is written for the joined size, not copied from a piece, since each piece's
    // header gives only its own height.
    format.image->writeHeader(output, width, height);
    const std::uint64_t rowBytes = pieces.front().rowBytes;
    // As many whole rows as fit in 64 KiB, and at least one. A 640-wide BMP has 1920-byte rows, so
    // 34 rows go in a 65280-byte buffer. All pieces share rowBytes because checkSplit made their
    // widths equal.
    const std::size_t chunkRows = std::max<std::uint64_t>(1, 65536 / rowBytes);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(rowBytes * chunkRows));
    const auto copyPiece = [&](const Piece& piece) {
        const File file(std::fopen(piece.path.c_str(), "rb"));
        // Seeks past the piece's own header; only its rows are copied.
        if (!file || fseeko(file.get(), static_cast<off_t>(piece.headerBytes), SEEK_SET) != 0) {
            reason = piece.path + ": cannot be read";
            return false;
        }
        std::uint64_t left = rowBytes * static_cast<std::uint64_t>(piece.height);
        while (left > 0) {
            const auto bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, bytes, file.get()) != bytes) {
                reason = piece.path + ": cut short while being read";
                return false;
            }
            if (std::fwrite(buffer.data(), 1, bytes, output) != bytes) {
                reason = fileName + ": cannot be written";
                return false;
            }
            left -= bytes;
        }
        return true;
    };
    // Each piece's rows are in the format's order already: bottom-up pieces go last piece
    // first.
    bool copied = true;
    // In a bottom-up file, piece 0, the top band, must come last, while the rows inside each piece
    // are already in file order.
    if (format.bottomUp) {
        for (auto piece = pieces.rbegin(); copied && piece != pieces.rend(); ++piece) {
            copied = copyPiece(*piece);
        }
    } else {
        for (auto piece = pieces.begin(); copied && piece != pieces.end(); ++piece) {
            copied = copyPiece(*piece);
        }
    }
    return copied;
}

} // namespace

bool readPiece(const std::string& path, Piece& piece, std::string& reason) {
    // Clears every field first, so nothing from an earlier call remains after a failure.
    piece = {};
    piece.path = path;
    if (!readName(path, piece)) {
        reason = path + ": not named like a part (<name>.part-K-of-N.<ext>)";
        return false;
    }
    const Format* format = formatOf(piece.extension);
    if (format == nullptr) {
        reason = path + ": not a picture quellix writes (" + piece.extension + ")";
        return false;
    }
    const File file(std::fopen(path.c_str(), "rb"));
    struct stat info;
    // fstat on the opened descriptor, so the type and size describe the file actually being read.
    if (!file || fstat(fileno(file.get()), &info) != 0) {
        reason = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // Folders, pipes and devices are refused here, before any header is read.
    if (!S_ISREG(info.st_mode)) {
        reason = path + ": not a file";
        return false;
    }
    if (format->readSize == nullptr) {
        return readPngPiece(file.get(), static_cast<std::uint64_t>(info.st_size), piece, reason);
    }
    unsigned char header[64];
    // Reads up to 64 bytes. A shorter file gives a shorter length, which both the size readers and
    // the comparison below check.
    const std::size_t length = std::fread(header, 1, sizeof header, file.get());
    int width = 0;
    int height = 0;
    if (!format->readSize(header, length, width, height) || width <= 0 || height <= 0) {
        reason =
            path + ": not a " + (format->image->extension + 1) + " picture of quellix (header)";
        return false;
    }
    const std::string expected = headerFor(*format, width, height);
    // Comparing with the rebuilt header checks every field the size readers skip. An expected
    // header longer than what was read means the file ends inside its header.
    if (expected.empty() || expected.size() > length ||
        std::memcmp(expected.data(), header, expected.size()) != 0) {
        reason =
            path + ": not a " + (format->image->extension + 1) + " picture of quellix (header)";
        return false;
    }
    piece.width = width;
    piece.height = height;
    piece.headerBytes = expected.size();
    piece.rowBytes = fileRowBytes(*format, width);
    // For example, a 640 x 120 PPM with a 15-byte header must be 15 + 120 × 1920 = 230415 bytes
    // exactly.
    const std::uint64_t size =
        piece.headerBytes + piece.rowBytes * static_cast<std::uint64_t>(height);
    const auto actual = static_cast<std::uint64_t>(info.st_size);
    if (actual != size) {
        reason = path + ": " + (actual < size ? "cut short" : "longer than its header says") +
                 " (" + std::to_string(actual) + " bytes, " + std::to_string(size) +
                 " expected for " + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    return true;
}

bool checkSplit(std::vector<Piece>& pieces, std::string& reason) {
    if (pieces.empty()) {
        reason = "no pieces";
        return false;
    }
    const Piece& first = pieces.front();
    // Every piece is compared with the first one given, before sorting.
    for (const Piece& piece : pieces) {
        if (piece.stem != first.stem || piece.extension != first.extension) {
            reason = piece.path + ": belongs to another picture than " + first.path;
            return false;
        }
        if (piece.count != first.count) {
            reason = piece.path + ": part of a split into " + std::to_string(piece.count) + ", " +
                     first.path + " of a split into " + std::to_string(first.count);
            return false;
        }
        if (piece.width != first.width) {
            reason = piece.path + ": " + std::to_string(piece.width) + " pixels wide, " +
                     first.path + " " + std::to_string(first.width);
            return false;
        }
    }
    // A stable sort keeps duplicates in their given order, so the message names them as the user
    // listed them.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.index < b.index; });
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        if (pieces[k].index == pieces[k - 1].index) {
            reason = "part " + std::to_string(pieces[k].index) +
                     " given twice: " + pieces[k - 1].path + " and " + pieces[k].path;
            return false;
        }
    }
    const int count = first.count;
    std::vector<int> missing;
    std::size_t next = 0;
    // Walks 0 to N - 1 against the sorted indexes. With N = 4 and pieces 0 and 2, this gives
    // "parts 1, 3 of 4 missing". Indexes are unique and below N by now.
    for (int k = 0; k < count; ++k) {
        if (next < pieces.size() && pieces[next].index == k) {
            ++next;
        } else {
            missing.push_back(k);
        }
    }
    if (!missing.empty()) {
        reason = std::string(missing.size() == 1 ? "part " : "parts ") + partNumbers(missing) +
                 " of " + std::to_string(count) + " missing";
        return false;
    }
    // Summed in 64 bits, so many tall pieces cannot overflow before the limit below.
    std::int64_t height = 0;
    for (const Piece& piece : pieces) {
        height += piece.height;
    }
    for (const Piece& piece : pieces) {
        // Piece k must have floor((k+1)·H/N) − floor(k·H/N) rows. For H = 10 and N = 3 that is 3,
        // 3 and 4.
        const std::int64_t share =
            (piece.index + 1) * height / count - piece.index * height / count;
        if (piece.height != share) {
            reason = piece.path + ": " + std::to_string(piece.height) + " rows, but part " +
                     std::to_string(piece.index) + " of a " + std::to_string(height) +
                     "-row picture has " + std::to_string(share);
            return false;
        }
    }
    // Keeps the height within int, which joinPieces sums into.
    if (height > 0x7FFFFFFF) {
        reason = "the joined picture would be " + std::to_string(height) + " rows high";
        return false;
    }
    return true;
}

bool joinPieces(const std::vector<Piece>& pieces, const std::string& outputName,
                std::string& reason) {
    // Relies on checkSplit having passed: the pieces are sorted, not empty, and of a known format.
    const Format& format = *formatOf(pieces.front().extension);
    const int width = pieces.front().width;
    int height = 0;
    for (const Piece& piece : pieces) {
        height += piece.height;
    }
    const std::string fileName = outputName + format.image->extension;
    // The formats' own limits, as the renderers apply them.
    if (format.image->fits != nullptr && !format.image->fits(width, height)) {
        reason = fileName + ": a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " does not fit the format";
        return false;
    }

    // All output goes through this replacement file. On failure abandonReplacement is called; on
    // success commitReplacement, whose nonzero result is reported as a write failure.
    std::FILE* output = createReplacement(fileName.c_str());
    if (output == nullptr) {
        reason = fileName + ": cannot be created";
        return false;
    }
    const bool written = format.readSize == nullptr
                             ? joinPngRows(pieces, output, width, height, fileName, reason)
                             : copyRows(pieces, format, output, width, height, fileName, reason);
    if (!written) {
        abandonReplacement(output);
        return false;
    }
    if (commitReplacement(output) != 0) {
        reason = fileName + ": cannot be written";
        return false;
    }
    return true;
}
