/*
 * Wraps libpng's row-at-a-time encoder and decoder behind calls that return true or false. Each
 * public function arms the stream's own jump buffer with setjmp before it calls libpng. The error
 * callback writes a message into the same PngFailure and longjmps back, and that landing branch
 * releases the libpng structures and returns false. Calls must go in order: a begin, one call per
 * row, then an end. A begin builds the structures through create, while an end or any failure
 * frees them, and releasePng may be called again afterwards.
 */
#include "image/png_rows.h"

#include <cstdio>

namespace {

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "libpng: %s", message);
    std::longjmp(failure->jump, 1);
}

// Warnings concern optional chunks we neither write nor accept; none is worth a line.
void onPngWarning(png_structp, png_const_charp) {}

// Structures for `writing` or reading `file`, reporting to the stream's failure record.
// Called under the caller's jump, which it takes when libpng has no memory for them.
void create(PngStream& stream, std::FILE* file, bool writing) {
    // Remembered so that releasePng picks the matching write or read destroy call.
    stream.writing = writing;
    stream.png = writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream.failure,
                                                   onPngError, onPngWarning)
                         : png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream.failure,
                                                  onPngError, onPngWarning);
    // Skipped when the main struct could not be made, so the single null check below covers both
    // allocations.
    stream.info = stream.png != nullptr ? png_create_info_struct(stream.png) : nullptr;
    if (stream.info == nullptr) {
        std::snprintf(stream.failure.message, sizeof stream.failure.message,
                      "libpng: out of memory");
        std::longjmp(stream.failure.jump, 1);
    }
    // libpng reads or writes the stdio stream directly; the caller keeps ownership of file and
    // closes it.
    png_init_io(stream.png, file);
    // Any size a picture here can have (both sides below 2^31), not only libpng's default
    // of a million pixels a side.
    png_set_user_limits(stream.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
}

} // namespace

bool beginPngWrite(PngStream& stream, std::FILE* file, int width, int height) {
    // The jump is armed again in every function because a jmp_buf saved in a frame that has since
    // returned cannot be jumped to.
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    create(stream, file, true);
    // These are zlib's level 6, default strategy, 15-bit (32 KiB) window and memory level 8, all
    // set explicitly.
    png_set_compression_level(stream.png, 6);
    png_set_compression_strategy(stream.png, 0);
    png_set_compression_window_bits(stream.png, 15);
    png_set_compression_mem_level(stream.png, 8);
    // libpng may choose among all five filter types separately for each row.
    png_set_filter(stream.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    // A depth of 8 bits per channel with RGB makes each row exactly width x 3 bytes.
    png_set_IHDR(stream.png, stream.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The signature and IHDR go out now, so the file holds its header before the first row.
    png_write_info(stream.png, stream.info);
    return true;
}

bool writePngRow(PngStream& stream, const unsigned char* row) {
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    png_write_row(stream.png, row);
    return true;
}

bool endPngWrite(PngStream& stream) {
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    png_write_end(stream.png, stream.info);
    releasePng(stream);
    return true;
}

bool beginPngRead(PngStream& stream, std::FILE* file, int& width, int& height) {
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    create(stream, file, false);
    png_read_info(stream.png, stream.info);
    png_uint_32 fileWidth = 0;
    png_uint_32 fileHeight = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    png_get_IHDR(stream.png, stream.info, &fileWidth, &fileHeight, &depth, &colour, &interlace,
                 &compression, &filter);
    // Checked against exactly what beginPngWrite sets. A palette, grey, alpha or 16-bit file fails
    // here without any longjmp, so the stream is released by hand below.
    if (depth != 8 || colour != PNG_COLOR_TYPE_RGB || interlace != PNG_INTERLACE_NONE ||
        compression != PNG_COMPRESSION_TYPE_BASE || filter != PNG_FILTER_TYPE_BASE) {
        std::snprintf(stream.failure.message, sizeof stream.failure.message,
                      "not 8-bit RGB without interlacing");
        releasePng(stream);
        return false;
    }
    // libpng refuses sides of 2^31 or more.
    width = static_cast<int>(fileWidth);
    height = static_cast<int>(fileHeight);
    return true;
}

bool readPngRow(PngStream& stream, unsigned char* row) {
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    // The second row pointer (the display row) is null. Since interlacing is refused, each call
    // yields one finished row.
    png_read_row(stream.png, row, nullptr);
    return true;
}

bool endPngRead(PngStream& stream) {
    if (setjmp(stream.failure.jump) != 0) {
        releasePng(stream);
        return false;
    }
    // With a null info, trailing chunks are read through to the end chunk but not kept.
    png_read_end(stream.png, nullptr);
    releasePng(stream);
    return true;
}

void releasePng(PngStream& stream) {
    if (stream.png == nullptr) {
        return;
    }
    // Read and write structs have separate destroy calls. A null info pointer covers the case
    // where create failed between the two allocations.
    if (stream.writing) {
        png_destroy_write_struct(&stream.png, stream.info != nullptr ? &stream.info : nullptr);
    } else {
        png_destroy_read_struct(&stream.png, stream.info != nullptr ? &stream.info : nullptr,
                                nullptr);
    }
    // Cleared here so that a later call, such as the writer's deleter running after endPngWrite,
    // returns at once.
    stream.png = nullptr;
    stream.info = nullptr;
}
