#pragma once

#include <array>

// What the token reader and the patch-run reader agree on, byte for byte: the character
// classes of scene text and the value of a plain decimal.

// Character classes of the "C" locale, spelled out so that no locale can change them
// and so that bytes above 127 never reach the <cctype> functions; one table lookup each.
enum CharClass : unsigned char {
    kBlank = 1,
    kLetter = 2,
    kDigit = 4,
    kWordChar = 8,     // letters, digits and _ . \ :
    kNumberStart = 16, // digits and + - .
    kNumberChar = 32,  // number starts and e E
};

constexpr auto kClasses = [] {
    std::array<unsigned char, 256> table = {};
    for (int ch : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[ch] |= kBlank;
    }
    for (int ch = 0; ch < 256; ++ch) {
        const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        const bool digit = ch >= '0' && ch <= '9';
        if (letter) {
            table[ch] |= kLetter;
        }
        if (digit) {
            table[ch] |= kDigit;
        }
        if (letter || digit || ch == '_' || ch == '.' || ch == '\\' || ch == ':') {
            table[ch] |= kWordChar;
        }
        if (digit || ch == '+' || ch == '-' || ch == '.') {
            table[ch] |= kNumberStart | kNumberChar;
        }
        if (ch == 'e' || ch == 'E') {
            table[ch] |= kNumberChar;
        }
    }
    return table;
}();

// EOF (or any value outside a byte) is in no class.
inline bool inClass(int ch, unsigned char classes) {
    return ch >= 0 && ch < 256 && (kClasses[static_cast<unsigned>(ch)] & classes) != 0;
}

// The digits of a number token as they are read, for the value of a plain decimal: a token
// written [-]digits[.digits] with at most 15 digits in all, such as scenes mostly hold. The
// digits as an integer below 2^53 and the power of ten are both exact, so their quotient is
// the correctly rounded value, as from_chars gives it. Any other token goes to
// convertDecimal.
struct PlainDigits {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Unsigned, so that a long run of digits wraps harmlessly before it is refused.
    unsigned long long digits = 0;
    int count = 0;    // digits
    int points = 0;   // decimal points
    int fraction = 0; // digits after the first point
    bool other = false;
    bool negative = false;

    void add(int ch, bool first) {
        const unsigned digit = static_cast<unsigned>(ch - '0');
        if (digit < 10) {
            digits = digits * 10 + digit;
            ++count;
            fraction += points;
        } else if (ch == '.') {
            ++points;
        } else if (ch == '-' && first) {
            negative = true;
        } else {
            other = true;
        }
    }
    // The same for the characters from `p` on, all in view: [-]digits[.digits] taken in
    // loops of their own; returns where that stops. Another number character there (a
    // second '.' or '-', an exponent, '+') means the token is no plain decimal. The
    // characters end with a 0 (SceneSource), which stops every loop here.
    const unsigned char* scan(const unsigned char* p) {
        negative = *p == '-';
        p += negative ? 1 : 0;
        p = takeDigits(p);
        if (*p == '.') {
            ++points;
            const unsigned char* const first = ++p;
            p = takeDigits(p);
            fraction += static_cast<int>(p - first);
        }
        return p;
    }
    // The run of digits from `p` on into `digits` and `count`; returns where it stops.
    const unsigned char* takeDigits(const unsigned char* p) {
        const unsigned char* const first = p;
        unsigned digit = 0;
        while ((digit = static_cast<unsigned>(*p - '0')) < 10) {
            digits = digits * 10 + digit;
            ++p;
        }
        count += static_cast<int>(p - first);
        return p;
    }
    // False when the token is no plain decimal.
    bool value(double& result) const {
        if (other || points > 1 || count == 0 || count > 15) {
            return false;
        }
        const double magnitude = static_cast<double>(digits) / kPowersOfTen[fraction];
        result = negative ? -magnitude : magnitude;
        return true;
    }
};

// How a scan of text that ends with a 0 after its last character went.
enum class PlainScan {
    kRead,  // whole
    kCut,   // the text ended first: what follows may still make it whole
    kOther, // something else stands there: the token reads decide what
};

// The blanks from `p` on, their newlines counted in `lines`; false at the text's end (its
// 0 is no blank).
[[gnu::always_inline]] inline bool skipPlainBlanks(const unsigned char*& p,
                                                   const unsigned char* end, int& lines) {
    while (inClass(*p, kBlank)) {
        lines += *p == '\n' ? 1 : 0;
        ++p;
    }
    return p != end;
}

// A vector "<x y z>" from `p` on: blanks, '<', three plain decimals, '>', blanks between,
// as the token reads would read it. On kRead `p` is after the '>'; where each number's
// text stands is kept for the reader's chaine.
struct PlainVector {
    double value[3];
    const unsigned char* token[3];
    const unsigned char* tokenEnd[3];
};

[[gnu::always_inline]] inline PlainScan scanPlainVector(const unsigned char*& p,
                                                        const unsigned char* end, int& lines,
                                                        PlainVector& vector) {
    if (!skipPlainBlanks(p, end, lines)) {
        return PlainScan::kCut;
    }
    if (*p != '<') {
        return PlainScan::kOther;
    }
    ++p;
    for (int axis = 0; axis < 3; ++axis) {
        if (!skipPlainBlanks(p, end, lines)) {
            return PlainScan::kCut;
        }
        if (!inClass(*p, kNumberStart)) {
            return PlainScan::kOther;
        }
        vector.token[axis] = p;
        PlainDigits plain;
        p = plain.scan(p);
        // A number that reaches the end may go on after it.
        if (p == end) {
            return PlainScan::kCut;
        }
        if (inClass(*p, kNumberChar) || !plain.value(vector.value[axis])) {
            return PlainScan::kOther;
        }
        vector.tokenEnd[axis] = p;
    }
    if (!skipPlainBlanks(p, end, lines)) {
        return PlainScan::kCut;
    }
    if (*p != '>') {
        return PlainScan::kOther;
    }
    ++p;
    return PlainScan::kRead;
}
