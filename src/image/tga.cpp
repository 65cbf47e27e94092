#include <array>
#include <cstdio>

#include "image/format_writer.h"

namespace {

// The header's width and height fields are 16 bits wide.
constexpr int kMaxSide = 65535;

bool fitsTGA(int width, int height) {
    return width <= kMaxSide && height <= kMaxSide;
}

void writeTGAHeader(std::FILE* file, int width, int height) {
    std::array<unsigned char, 18> header{};
    header[2] = 2; // uncompressed true-colour
    header[12] = static_cast<unsigned char>(width & 0xFF);
    header[13] = static_cast<unsigned char>((width >> 8) & 0xFF);
    header[14] = static_cast<unsigned char>(height & 0xFF);
    header[15] = static_cast<unsigned char>((height >> 8) & 0xFF);
    header[16] = 24;
    header[17] = 0x20; // origin top-left: rows go into the file top row first
    std::fwrite(header.data(), 1, header.size(), file);
}

} // namespace

// Uncompressed 24-bit TGA: the rows top first, blue, green, red, no padding.
const ImageFormat kTgaFormat = {
    ".tga", fitsTGA, writeTGAHeader, swapRedBlue, RowOrder::TopDown, writeRowAsIs, nullptr};
