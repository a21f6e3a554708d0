// Numeric field text in the form the table writes it, read a word at a
// time: blanks, an optional '-', the digits of the whole part and, where the
// field has decimals, a point and exactly that many digits. The readers give
// what ParseNumber and ParseTruncated give, which read any other text.
#ifndef VODSTOR_FIELD_DIGITS_H
#define VODSTOR_FIELD_DIGITS_H

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/bytes.h"
#include "store/numbers.h"

namespace vodstor {
namespace field_digits {

constexpr uint64_t kZeros = 0x3030303030303030u;

// How many of the last bytes of `word` are digits.
inline size_t LastDigits(uint64_t word) {
    uint64_t values = word ^ kZeros;  // digits become 0 to 9
    uint64_t others =
        (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
    return others == 0 ? 8 : static_cast<size_t>(std::countl_zero(others) / 8);
}

// The value of the last `count` (1 to 8) bytes of `word`, all digits.
inline uint64_t ValueOfLast(uint64_t word, size_t count) {
    uint64_t values = (word ^ kZeros) & (~uint64_t{0} << (64 - 8 * count));
    values = values * 10 + (values >> 8);
    return (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
}

struct Number {
    uint64_t whole = 0;  // the integer part
    uint64_t all = 0;    // every digit, the decimals included, when asked for
    bool negative = false;
};

// Reads fields of at least eight bytes before the point, up to eight
// decimals and 15 digits in all; false for any other text.
template <bool kAll>
inline bool Read(std::string_view text, int decimals, Number& number) {
    const char* p = text.data();
    size_t width = text.size();
    auto fraction = static_cast<size_t>(decimals);
    if (decimals < 0 || fraction > 8 || width < fraction + (fraction > 0 ? 9 : 8)) return false;
    size_t point = fraction > 0 ? width - fraction - 1 : width;
    uint64_t low = LoadWord(p + point - 8);
    size_t digits = LastDigits(low);
    if (digits == 0) return false;
    number.whole = ValueOfLast(low, digits);
    if (digits == 8 && point > 8) {
        // The bytes before those eight, ending a word: the eight before them,
        // or all there are, moved up behind zero bytes.
        uint64_t high = point >= 16 ? LoadWord(p + point - 16) : LoadWord(p) << (8 * (16 - point));
        size_t more = LastDigits(high);
        if (more == 8) return false;
        if (more > 0) number.whole += ValueOfLast(high, more) * kWholePowersOfTen[8];
        digits += more;
    }
    if (digits + fraction > 15) return false;
    size_t start = point - digits;
    if (start > 0 && p[start - 1] == '-') {
        number.negative = true;
        --start;
    }
    // Nothing but blanks before: whole words, then the last one overlapping.
    if (start < 8) {
        if (start > 0 && (WordWithoutBlanks(p) << (64 - 8 * start)) != 0) return false;
    } else {
        for (size_t at = 0; at + 8 < start; at += 8) {
            if (WordWithoutBlanks(p + at) != 0) return false;
        }
        if (WordWithoutBlanks(p + start - 8) != 0) return false;
    }
    if (fraction > 0) {
        uint64_t last = LoadWord(p + width - 8);
        if (p[point] != '.' || LastDigits(last) < fraction) return false;
        if (kAll)
            number.all = number.whole * kWholePowersOfTen[fraction] + ValueOfLast(last, fraction);
    } else if (kAll) {
        number.all = number.whole;
    }
    return true;
}

}  // namespace field_digits

// ParseNumber of the text of a field with `decimals` decimals.
inline double ParseFieldNumber(std::string_view text, int decimals) {
    field_digits::Number number;
    if (FLT_EVAL_METHOD == 0 && field_digits::Read<true>(text, decimals, number)) {
        // Below 2^53 over an exact power of ten: one correctly rounded division.
        double value = static_cast<double>(number.all) / kPowersOfTen[decimals];
        return number.negative ? -value : value;
    }
    return ParseNumber(text);
}

// ParseTruncated of the text of a field with `decimals` decimals.
inline bool ParseFieldTruncated(std::string_view text, int decimals, int64_t& value) {
    field_digits::Number number;
    // Below 10^15 < 2^50 in all, the whole part is the truncated value.
    if (field_digits::Read<false>(text, decimals, number)) {
        auto whole = static_cast<int64_t>(number.whole);
        value = number.negative ? -whole : whole;
        return true;
    }
    return ParseTruncated(text, value);
}

}  // namespace vodstor

#endif
