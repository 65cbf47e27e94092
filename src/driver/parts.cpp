/*
 * Turns the --part and --seed words into myPart and iSeed, then derives from myPart the rows this
 * run renders and the suffix its picture's name gets, and from both the random source. parsePart
 * and parseSeed share readNumber, which stops at the first non-digit, so each caller checks what
 * follows: a '/' after K, and the end of the text after N or the seed.
 */
#include "driver/parts.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "render/random.h"

PicturePart myPart = {0, 0};
std::optional<std::uint64_t> iSeed;

namespace {

// Leading digits of `text` as a number up to `limit`; `text` is left after them. False when
// there is no digit or the number exceeds the limit.
bool readNumber(const char*& text, std::uint64_t limit, std::uint64_t& value) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const auto digit = static_cast<std::uint64_t>(*text - '0');
        // Refuses before value * 10 + digit can pass the limit: with limit 2147483647 and value
        // 214748364, digit 7 gives 2147483647 and is accepted, while digit 8 fails.
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

bool parsePart(const char* text, PicturePart& part, std::string& reason) {
    const char* cursor = text;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    // The largest int, so both casts to int below keep their values.
    constexpr std::uint64_t kLimit = 2147483647;
    if (!readNumber(cursor, kLimit, index) || *cursor != '/') {
        reason = "--part takes K/N, two whole numbers with 0 <= K < N, not \"" + std::string(text) +
                 "\"";
        return false;
    }
    ++cursor;
    if (!readNumber(cursor, kLimit, count) || *cursor != '\0') {
        reason = "--part takes K/N, two whole numbers with 0 <= K < N, not \"" + std::string(text) +
                 "\"";
        return false;
    }
    if (count == 0) {
        reason = "--part " + std::string(text) + ": the picture cannot be split into 0 parts";
        return false;
    }
    if (index >= count) {
        reason = "--part " + std::string(text) + ": parts are numbered 0 to " +
                 std::to_string(count - 1);
        return false;
    }
    part = {static_cast<int>(index), static_cast<int>(count)};
    return true;
}

bool parseSeed(const char* text, std::uint64_t& seed, std::string& reason) {
    const char* cursor = text;
    if (!readNumber(cursor, UINT64_MAX, seed) || *cursor != '\0') {
        reason = "--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                 std::string(text) + "\"";
        return false;
    }
    return true;
}

RowBand partRows() {
    const int height = myDisplay.height;
    if (myPart.count <= 0) {
        return {0, height};
    }
    const long long k = myPart.index;
    const long long n = myPart.count;
    // Computed in long long so that K * H cannot overflow int. Part K ends where part K+1 starts,
    // so the parts cover every row exactly once: with H 100 and N 3, the rows are 0-33, 33-66 and
    // 66-100.
    return {static_cast<int>(k * height / n), static_cast<int>((k + 1) * height / n)};
}

std::string partName(const std::string& name) {
    if (myPart.count <= 0) {
        return name;
    }
    // With count 12 and index 3, this gives ".part-03-of-12".
    const int digits = static_cast<int>(std::to_string(myPart.count).size());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".part-%0*d-of-%d", digits, myPart.index, myPart.count);
    return name + suffix;
}

void chooseRandomSource(bool threaded) {
    // Without --seed, the seeded source starts from 0.
    if (threaded || iSeed || myPart.count > 0) {
        useSeededRandom(iSeed.value_or(0));
    } else {
        useProcessRandom();
    }
}
