/*
 * Checks the random source that rendering draws from. In process mode `randomUnit` returns
 * `rand()` divided by 2147483647, and `beginSample` does not disturb it. In seeded mode
 * (`useSeededRandom`), each `beginSample` call selects a Philox4x32-10 stream keyed by the seed,
 * the grid and the sample's column and row. Draws within that stream are indexed from 0, so
 * results depend on nothing else: not call order, other samples or the thread. The later tests
 * check bit-exact layout, repeatability, per-thread equality, uniformity and lack of correlation,
 * and finally the switch back to process mode.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "render/philox.h"
#include "render_fixture.h"

namespace {

using RandomTest = RenderTest;

// Takes `count` values in order from whichever source is active, advancing it by `count` draws.
std::vector<double> draw(int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(randomUnit());
    }
    return values;
}

// Starting the sample first means a seeded stream restarts at draw 0 on every call, so equal
// arguments give equal vectors.
std::vector<double> sampleDraws(SampleGrid grid, std::int64_t column, std::int64_t row, int count) {
    beginSample(grid, column, row);
    return draw(count);
}

TEST_F(RandomTest, ProcessSourceIsRandDividedByItsMaximum) {
    // Reseeding with the same value replays `rand()`, so the recorded raw values are exactly what
    // `randomUnit` must divide.
    std::srand(12345);
    std::vector<int> raw;
    for (int i = 0; i < 8; ++i) {
        raw.push_back(std::rand());
    }
    std::srand(12345);
    for (int value : raw) {
        EXPECT_EQ(randomUnit(), value / 2147483647.0);
    }
    // Marking samples does not touch rand()'s sequence.
    std::srand(12345);
    beginSample(SampleGrid::Corner, 3, 4);
    EXPECT_EQ(randomUnit(), raw[0] / 2147483647.0);
}

// The published known answers of Philox4x32-10 (Random123's test vectors).
TEST(PhiloxTest, KnownAnswers) {
    struct Case {
        PhiloxCounter counter;
        PhiloxKey key;
        PhiloxCounter expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(philox4x32(c.counter, c.key), c.expected);
    }
    // Only compiles if `philox4x32` can run in a constant expression.
    static_assert(philox4x32({0, 0, 0, 0}, {0, 0})[0] == 0x6627e8d5);
}

// Draw k of a sample is word k mod 4 of the Philox block k / 4 of its key, halved to the
// 31 bits rand() gives.
TEST_F(RandomTest, SeededDrawFollowsTheKeyLayout) {
    const std::uint64_t seed = 0x123456789ull;
    useSeededRandom(seed);
    const std::vector<double> drawn = sampleDraws(SampleGrid::Adaptive, 41, -1, 9);
    for (int k = 0; k < 9; ++k) {
        // Words are column, row, block index and grid. Row -1 wraps to 0xffffffff as a 32-bit
        // value, and Adaptive puts 2u << 30 in word 3. For example, draw k = 5 reads word 1 of
        // block 1.
        const PhiloxCounter counter = {41, 0xffffffffu, static_cast<std::uint32_t>(k / 4),
                                       2u << 30};
        const PhiloxCounter block = philox4x32(counter, {0x23456789u, 0x1u});
        EXPECT_EQ(drawn[k], (block[k % 4] >> 1) / 2147483647.0) << "draw " << k;
    }
}

TEST_F(RandomTest, SeededDrawsDependOnSeedSampleAndIndexOnly) {
    useSeededRandom(7);
    const std::vector<double> first = sampleDraws(SampleGrid::Centre, 5, 9, 12);
    // Other samples in between, in any order, change nothing.
    sampleDraws(SampleGrid::Centre, 6, 9, 30);
    sampleDraws(SampleGrid::Centre, 5, 8, 3);
    // Replaying the first sample after the others must give the identical 12 values, bit for bit.
    EXPECT_EQ(sampleDraws(SampleGrid::Centre, 5, 9, 12), first);
    // A longer run of the same sample starts with the same draws.
    const std::vector<double> longer = sampleDraws(SampleGrid::Centre, 5, 9, 40);
    EXPECT_EQ(std::vector<double>(longer.begin(), longer.begin() + 12), first);

    // Every neighbour, another grid and another seed give other numbers.
    const struct {
        const char* what;
        std::uint64_t seed;
        SampleGrid grid;
        int column;
        int row;
    } others[] = {{"column + 1", 7, SampleGrid::Centre, 6, 9},
                  {"row + 1", 7, SampleGrid::Centre, 5, 10},
                  {"column and row swapped", 7, SampleGrid::Centre, 9, 5},
                  {"corner grid", 7, SampleGrid::Corner, 5, 9},
                  {"adaptive grid", 7, SampleGrid::Adaptive, 5, 9},
                  {"seed 8", 8, SampleGrid::Centre, 5, 9},
                  {"seed 7 + 2^32", 7 + (1ull << 32), SampleGrid::Centre, 5, 9}};
    // The cases include a swap of column and row, which fails if the two are combined
    // symmetrically. They also include seed 7 + 2^32, which differs from seed 7 only in key word
    // 1.
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        useSeededRandom(other.seed);
        const std::vector<double> seen = sampleDraws(other.grid, other.column, other.row, 12);
        for (int k = 0; k < 12; ++k) {
            // Each draw is compared on its own, so one coincident value at any index fails the
            // case, not just a whole-vector match.
            EXPECT_NE(seen[k], first[k]) << "draw " << k;
        }
    }
}

TEST_F(RandomTest, SeededDrawsAreTheSameOnEveryThread) {
    useSeededRandom(3);
    const std::vector<double> expected = sampleDraws(SampleGrid::Corner, 2, -1, 500);
    std::vector<double> seen[3];
    std::vector<std::thread> threads;
    for (auto& values : seen) {
        threads.emplace_back([&values] {
            // Running an unrelated sample first means `beginSample` must fully reset the position
            // left by earlier draws on this thread.
            sampleDraws(SampleGrid::Corner, 100, 100, 77); // another sample first
            values = sampleDraws(SampleGrid::Corner, 2, -1, 500);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& values : seen) {
        EXPECT_EQ(values, expected);
    }
}

// Uniform in [0, 1] like rand() / 2147483647: mean 1/2, variance 1/12, and no correlation
// between draws of neighbouring samples or successive draws of one sample.
TEST_F(RandomTest, SeededDrawsAreUniformAndUncorrelated) {
    for (const std::uint64_t seed : {0ull, 1ull, 987654321ull}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        useSeededRandom(seed);
        constexpr int kColumns = 200;
        constexpr int kRows = 100;
        constexpr int kDraws = 6;
        std::vector<double> values; // [row][column][draw]
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const std::vector<double> drawn =
                    sampleDraws(SampleGrid::Adaptive, column, row, kDraws);
                values.insert(values.end(), drawn.begin(), drawn.end());
            }
        }
        const auto at = [&](int row, int column, int k) {
            // Row-major with draws innermost: row 1, column 2, draw 3 is (1 * 200 + 2) * 6 + 3 =
            // 1215.
            return values[(static_cast<std::size_t>(row) * kColumns + column) * kDraws + k];
        };
        double sum = 0;
        double squares = 0;
        int bins[10] = {};
        for (double v : values) {
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 1.0);
            sum += v;
            squares += v * v;
            // A value of exactly 1.0 gives index 10, so the min puts it in the last bin.
            ++bins[std::min(9, static_cast<int>(v * 10))];
        }
        const double n = static_cast<double>(values.size());
        const double mean = sum / n;
        // Population variance as E[v^2] - mean^2; for uniform [0, 1] that is 1/3 - 1/4 = 1/12.
        const double variance = squares / n - mean * mean;
        // 120000 draws: the standard error of the mean is 0.0008, of the variance 0.0002.
        EXPECT_NEAR(mean, 0.5, 0.005);
        EXPECT_NEAR(variance, 1.0 / 12, 0.0015);
        for (int bin : bins) {
            // Each of the ten bins must hold n / 10 = 12000 values, give or take 600.
            EXPECT_NEAR(bin, n / 10, n / 10 * 0.05);
        }

        // Pearson correlation of pairs of draws (standard error about 0.003 here).
        const auto correlation = [&](auto first, auto second, int rows, int columns) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    // Stopping at k + 1 < kDraws keeps `nextDraw` inside the sample. All three
                    // pairings use this loop, so each one takes 5 of the 6 draws per sample.
                    for (int k = 0; k + 1 < kDraws; ++k) {
                        const double a = first(row, column, k);
                        const double b = second(row, column, k);
                        sa += a;
                        sb += b;
                        saa += a * a;
                        sbb += b * b;
                        sab += a * b;
                        ++count;
                    }
                }
            }
            const double cov = sab / count - (sa / count) * (sb / count);
            const double va = saa / count - (sa / count) * (sa / count);
            const double vb = sbb / count - (sb / count) * (sb / count);
            return cov / std::sqrt(va * vb);
        };
        const auto same = [&](int r, int c, int k) { return at(r, c, k); };
        const auto right = [&](int r, int c, int k) { return at(r, c + 1, k); };
        const auto below = [&](int r, int c, int k) { return at(r + 1, c, k); };
        const auto nextDraw = [&](int r, int c, int k) { return at(r, c, k + 1); };
        // The column range stops one short so `right` never reads past the last column; `below`
        // does the same with rows.
        EXPECT_NEAR(correlation(same, right, kRows, kColumns - 1), 0, 0.015) << "left-right";
        EXPECT_NEAR(correlation(same, below, kRows - 1, kColumns), 0, 0.015) << "up-down";
        EXPECT_NEAR(correlation(same, nextDraw, kRows, kColumns), 0, 0.015) << "successive";
    }
}

TEST_F(RandomTest, BackToProcessSource) {
    useSeededRandom(2);
    // Draws made in seeded mode must leave no trace once the process source is back.
    draw(3);
    useProcessRandom();
    std::srand(99);
    const int expected = std::rand();
    std::srand(99);
    // The first `randomUnit` after `srand(99)` must equal that seed's first `rand()` over
    // 2147483647.
    EXPECT_EQ(randomUnit(), expected / 2147483647.0);
}

} // namespace
