#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pieces of a picture rendered in parts (quellix --part K/N) and their joining into the
// picture one run would have written.

// One piece file: what its name and its header say.
struct Piece {
    std::string path;
    std::string stem;      // the path without ".part-K-of-N.<ext>"
    std::string extension; // ".ppm", ".tga", ".bmp" or ".png"
    int index;             // K
    int count;             // N
    int width;
    int height;
    std::uint64_t headerBytes; // where the pixel rows start (0 for PNG: compressed rows)
    std::uint64_t rowBytes;    // one row in the file, padding included; PNG: one decoded row
};

// Reads the name and header of `path` and checks that the file holds exactly the rows its
// header announces. False, with a one-line reason naming the file, when it is not a whole
// piece of ours.
bool readPiece(const std::string& path, Piece& piece, std::string& reason);

// Checks that `pieces` form one split: the same stem, format, width and N, every K from 0
// to N - 1 exactly once, each piece's height its share of H = the sum of the heights.
// Sorts them by K. False, with a one-line reason, otherwise.
bool checkSplit(std::vector<Piece>& pieces, std::string& reason);

// Writes the whole picture of the checked `pieces` to `outputName` + their extension,
// safely (a temporary file renamed into place), reading a few rows at a time. False, with
// a reason, when a piece cannot be read or the picture cannot be written; nothing is left
// behind then.
bool joinPieces(const std::vector<Piece>& pieces, const std::string& outputName,
                std::string& reason);
