#pragma once

#include <cstddef>

#include "image/format_writer.h"

// The image store: collects rows (in any order, from several threads) and writes the
// picture when closed, or while rendering when a thread is free for it. The picture goes to a
// temporary file beside the output name and is renamed over it at close, so the output name holds
// either the complete new picture or whatever it held before.

// Appends the extension of iImageType, creates the temporary file, writes the header and
// allocates the picture buffer; prints " Rendering to: %s\n" and " Resolution:   %d x %d\n".
// Returns 0, or -1 when the file cannot be created (or the picture is too large for the
// format's header: a TGA side above 65535, a BMP file above 4 GiB), or -2 when the picture
// buffer cannot be allocated (or would exceed, with the scans' row buffers, 4 GiB or the
// machine's memory). Both messages are printed whatever the result.
int openImage(const char* name, int width, int height);
// `rowPixels`: width pixels of red, green, blue. May be reordered in place. Safe to call
// from several threads at once for different rows. 0, or -1 when no image is open or `row`
// lies outside it.
int writeImageLine(unsigned char* rowPixels, int row);
// For a thread of its own while render threads store rows: writes the stored rows into
// the file as they arrive, so that little is left for closeImage, and returns once
// stopImageWriter has been called and what was stored by then is written.
void writeImageWhileRendering();
// Ends writeImageWhileRendering; called when the last row has been stored. An image opened
// afterwards starts anew.
void stopImageWriter();
// Writes every row not written yet, closes the file and moves it to its name. 0 on success; -1 on
// failure, after a message on standard error, with the temporary file removed.
int closeImage();
// The full output file name of the last openImage.
const char* imageFileName();
// Removes the temporary file of an open image (async-signal-safe); used when a run is cut
// short.
void discardImage();
// Closes an open picture without writing it: its temporary file is removed and the output
// name left as it was. Nothing is open afterwards, as at program start.
void abandonImage();

// The writers of the formats (format_writer.h), each with a picture of its own and the same
// results as the store's operations; the store itself goes through the format table.
inline constexpr auto& openPPM = openFormat<kPpmFormat>;
inline constexpr auto& writePPMLine = writeFormatLine<kPpmFormat>;
inline constexpr auto& closePPM = closeFormat<kPpmFormat>;
inline constexpr auto& openTGA = openFormat<kTgaFormat>;
inline constexpr auto& writeTGALine = writeFormatLine<kTgaFormat>;
inline constexpr auto& closeTGA = closeFormat<kTgaFormat>;
inline constexpr auto& openBMP = openFormat<kBmpFormat>;
inline constexpr auto& writeBMPLine = writeFormatLine<kBmpFormat>;
inline constexpr auto& closeBMP = closeFormat<kBmpFormat>;
inline constexpr auto& openPNG = openFormat<kPngFormat>;
inline constexpr auto& writePNGLine = writeFormatLine<kPngFormat>;
inline constexpr auto& closePNG = closeFormat<kPngFormat>;
