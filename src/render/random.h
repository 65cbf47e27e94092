#pragma once

#include <cstdint>

#include "geometry/vector.h"

// The one source of random numbers of the renderer: a value in [0, 1], like
// rand() / 2147483647.
//
// By default it is rand() / 2147483647, never seeded, so a single-threaded render is the
// same on every run. With a seed it is a counter-based source instead: each draw is a fixed
// function of the seed, the sample it belongs to (its place on the picture's sample grid)
// and how many draws that sample has made before. No sequence is shared between samples
// or threads, so a picture does not depend on how its rows are split into bands or parts.
double randomUnit();

// Which sample grid a sample lies on; the three scans keep different grids.
enum class SampleGrid : std::uint32_t {
    Centre = 0,   // one sample per pixel, (column, row) of the pixel
    Corner = 1,   // one sample per pixel corner; row -1 primes the first row
    Adaptive = 2, // quarter-pixel lattice: (4 * column + gx, 4 * row + gy)
};

// The unit vector along `direction` moved by `spread` times a random unit vector: the
// rays of a smooth shadow and of a fuzzy reflection. Draws three values (x, y, z).
Vector jitteredDirection(const Vector& direction, double spread);

// Every thread draws from the counter-based source keyed by `seed` from now on. Called
// before any render thread starts.
void useSeededRandom(std::uint64_t seed);
// Back to rand() / 2147483647 (the default).
void useProcessRandom();

// The calling thread's next draws belong to the sample at (column, row) of `grid`, starting
// with draw 0. Without a seed this only records the position.
void beginSample(SampleGrid grid, std::int64_t column, std::int64_t row);
