#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/scene_state.h"

// Rendering the picture in parts (one run per part, joined afterwards by quellix-join)
// and the seed of the counter-based random source. Both only ever come from the command
// line.

// Part `index` of `count` of the picture's rows; count 0 means the whole picture.
struct PicturePart {
    int index;
    int count;
};
extern PicturePart myPart;
// The seed given with --seed, if any.
extern std::optional<std::uint64_t> iSeed;

// "K/N" with 0 <= K < N, both plain decimal numbers. False, with a one-line reason, when
// the text is not one.
bool parsePart(const char* text, PicturePart& part, std::string& reason);
// A non-negative decimal number below 2^64. False, with a one-line reason, otherwise.
bool parseSeed(const char* text, std::uint64_t& seed, std::string& reason);

// Rows (K*H)/N to ((K+1)*H)/N of the picture's H = myDisplay.height, the split the thread
// bands use; (0, H) without a part.
RowBand partRows();
// "<name>.part-K-of-N" with K padded with zeros to the digits of N; `name` without a part.
std::string partName(const std::string& name);

// quellix-mt always, and quellix with a seed or a part, draw from the counter-based source
// (seed 0 unless given); quellix alone keeps rand(). Called before rendering starts.
void chooseRandomSource(bool threaded);
