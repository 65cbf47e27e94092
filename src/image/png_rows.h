#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>

// PNG files row by row through libpng: the PNG writer and quellix-join both encode here, with
// the one set of settings, so a picture joined from PNG pieces has the bytes one run writes.
// Every function returns false on failure, with the reason in `failure.message`; the stream
// is released then. libpng leaves a failing call by longjmp, which lands in the function of
// this file that made the call, so callers need no care of their own.

// libpng jumps here on failure; each function below sets the jump before calling libpng.
struct PngFailure {
    std::jmp_buf jump;
    char message[128];
};

// One encoder or decoder, from its begin to its end.
struct PngStream {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool writing = false;
    PngFailure failure = {};
};

// Writes the signature and header of a width x height picture: 8-bit RGB, not interlaced,
// fixed compression settings, no time chunk, so the same rows always give the same bytes.
bool beginPngWrite(PngStream& stream, std::FILE* file, int width, int height);
// One row of width x 3 bytes (red, green, blue), the top row first.
bool writePngRow(PngStream& stream, const unsigned char* row);
// Compresses what is left and writes the end chunk.
bool endPngWrite(PngStream& stream);

// Reads the signature and header; false unless they describe what beginPngWrite writes
// (whatever the size): 8-bit RGB, not interlaced, the standard compression and filters.
bool beginPngRead(PngStream& stream, std::FILE* file, int& width, int& height);
// The next row, width x 3 bytes.
bool readPngRow(PngStream& stream, unsigned char* row);
// Reads up to and including the end chunk; every chunk's CRC is checked on the way.
bool endPngRead(PngStream& stream);

// Releases a stream without finishing it; nothing to do when it is released already.
void releasePng(PngStream& stream);
