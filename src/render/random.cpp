#include "render/random.h"

#include <cstdlib>

#include "render/philox.h"

namespace {

// rand()'s maximum; every draw is divided by it, so the values span [0, 1].
constexpr double kRandomMax = 2147483647.0;

// Set before the render threads start, read-only while they run.
bool seeded = false;
PhiloxKey seedKey = {0, 0};

// Centre of the three uniform draws of a jittered direction.
constexpr double kJitterCentre = 0.5;

// Key layout of a draw, one Philox block per four draws of a sample:
//   key     = (seed bits 0-31, seed bits 32-63)
//   counter = (column mod 2^32, row mod 2^32, block bits 0-31,
//              grid in bits 30-31 | block bits 32-61)
// where block = draw index / 4 and the draw takes word (draw index mod 4) of the block.
// Columns and rows are distinct modulo 2^32 on every grid of a picture narrower than 2^30
// pixels.
struct SampleStream {
    PhiloxCounter counter = {0, 0, 0, 0};
    PhiloxCounter block = {0, 0, 0, 0};
    std::uint64_t draw = 0;
};
// Trivially destructible, so no thread pays for a guard or an exit handler.
thread_local SampleStream stream;

double counterDraw() {
    const std::uint64_t index = stream.draw++;
    const unsigned word = static_cast<unsigned>(index % 4);
    if (word == 0) {
        const std::uint64_t blockIndex = index / 4;
        PhiloxCounter counter = stream.counter;
        counter[2] = static_cast<std::uint32_t>(blockIndex);
        counter[3] |= static_cast<std::uint32_t>(blockIndex >> 32) & 0x3FFFFFFFu;
        stream.block = philox4x32(counter, seedKey);
    }
    // 31 bits, 0 to 2147483647: the range rand() delivers.
    return static_cast<double>(stream.block[word] >> 1) / kRandomMax;
}

} // namespace

double randomUnit() {
    if (seeded) {
        return counterDraw();
    }
    return static_cast<double>(std::rand()) / kRandomMax;
}

Vector jitteredDirection(const Vector& direction, double spread) {
    // One statement per draw: the order of the draws is part of every picture.
    const double u1 = randomUnit();
    const double u2 = randomUnit();
    const double u3 = randomUnit();
    const Vector J = unit({kJitterCentre - u1, kJitterCentre - u2, kJitterCentre - u3});
    return unit(direction + spread * J);
}

void useSeededRandom(std::uint64_t seed) {
    seedKey = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    seeded = true;
    stream = {};
}

void useProcessRandom() {
    seeded = false;
    stream = {};
}

void beginSample(SampleGrid grid, std::int64_t column, std::int64_t row) {
    stream.counter = {static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), 0,
                      static_cast<std::uint32_t>(grid) << 30};
    stream.draw = 0;
}
