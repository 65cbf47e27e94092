#pragma once

#include <array>
#include <cstdint>

// Philox4x32-10 (Salmon, Moraes, Dror and Shaw, "Parallel random numbers: as easy as 1, 2,
// 3", SC 2011): a counter-based generator. Each (counter, key) pair maps to four
// independent 32-bit words, with no state carried from one call to the next, so any draw
// can be computed by whoever needs it, in any order.

using PhiloxCounter = std::array<std::uint32_t, 4>;
using PhiloxKey = std::array<std::uint32_t, 2>;

constexpr PhiloxCounter philox4x32(PhiloxCounter counter, PhiloxKey key) {
    constexpr std::uint32_t kMultiplier0 = 0xD2511F53u;
    constexpr std::uint32_t kMultiplier1 = 0xCD9E8D57u;
    // Weyl increments of the key between rounds: the golden ratio and sqrt(3) - 1.
    constexpr std::uint32_t kBump0 = 0x9E3779B9u;
    constexpr std::uint32_t kBump1 = 0xBB67AE85u;
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t product0 = static_cast<std::uint64_t>(kMultiplier0) * counter[0];
        const std::uint64_t product1 = static_cast<std::uint64_t>(kMultiplier1) * counter[2];
        const auto high0 = static_cast<std::uint32_t>(product0 >> 32);
        const auto low0 = static_cast<std::uint32_t>(product0);
        const auto high1 = static_cast<std::uint32_t>(product1 >> 32);
        const auto low1 = static_cast<std::uint32_t>(product1);
        counter = {high1 ^ counter[1] ^ key[0], low1, high0 ^ counter[3] ^ key[1], low0};
        key = {key[0] + kBump0, key[1] + kBump1};
    }
    return counter;
}
