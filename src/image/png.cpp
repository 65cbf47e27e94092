#include <cstdio>
#include <memory>

#include "image/format_writer.h"
#include "image/png_rows.h"
#include "image/safe_file.h"

namespace {

// The compressed stream starts with the first row, so nothing is written at open: the
// temporary file stays empty until then.
void writeNoHeader(std::FILE*, int, int) {}

// A failed write is on the stream already; anything else libpng refused is not.
bool failed(FormatWriter& writer, const PngStream& stream) {
    if (std::ferror(writer.fp) == 0) {
        failReplacement(stream.failure.message);
    }
    return false;
}

bool writePNGRow(FormatWriter& writer, const unsigned char* row) {
    if (writer.rowsWritten == 0) {
        // Released with the writer, also when the picture is abandoned half written.
        std::shared_ptr<PngStream> stream(new PngStream, [](PngStream* finished) {
            releasePng(*finished);
            delete finished;
        });
        if (!beginPngWrite(*stream, writer.fp, writer.width, writer.height)) {
            return failed(writer, *stream);
        }
        writer.encoder = stream;
    }
    auto& stream = *static_cast<PngStream*>(writer.encoder.get());
    return writePngRow(stream, row) || failed(writer, stream);
}

bool endPNGRows(FormatWriter& writer) {
    auto& stream = *static_cast<PngStream*>(writer.encoder.get());
    return endPngWrite(stream) || failed(writer, stream);
}

} // namespace

// PNG, 8-bit RGB, compressed without loss: the same pixels as the PPM of the same picture.
const ImageFormat kPngFormat = {".png",      nullptr,   writeNoHeader, nullptr, RowOrder::TopDown,
                                writePNGRow, endPNGRows};
