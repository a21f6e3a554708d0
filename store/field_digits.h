// Numeric field text in the form the table writes it: blanks, an optional
// '-', the digits of the whole part and, where the field has decimals, a
// point and exactly that many digits, read sixteen bytes at once where the
// machine has vectors and a word at a time otherwise. The readers give what
// ParseNumber and ParseTruncated give, which read any other text. They are
// inlined into the record loop, where a call would cost as much as the reading.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/bytes.h"
#include "store/numbers.h"

namespace vodstor {
namespace field_digits {

constexpr std::uint64_t kZeros = 0x3030303030303030u;

// How many of the last bytes of `word` are digits.
inline std::size_t LastDigits(std::uint64_t word) {
    std::uint64_t values = word ^ kZeros;  // digits become 0 to 9
    std::uint64_t others =
        (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
    return others == 0 ? 8 : static_cast<std::size_t>(std::countl_zero(others) / 8);
}

// The value of the last `count` (1 to 8) bytes of `word`, all digits.
inline std::uint64_t ValueOfLast(std::uint64_t word, std::size_t count) {
    std::uint64_t values = (word ^ kZeros) & (~std::uint64_t{0} << (64 - 8 * count));
    values = values * 10 + (values >> 8);
    return (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
}

struct Number {
    std::uint64_t whole = 0;  // the integer part
    std::uint64_t all = 0;    // every digit, the decimals included, when asked for
    bool negative = false;
};

// Reads fields of at least eight bytes before the point, up to eight
// decimals and 15 digits in all; false for any other text.
template <bool KAll>
inline bool Read(std::string_view text, int decimals, Number& number) {
    const char* p = text.data();
    std::size_t width = text.size();
    auto fraction = static_cast<std::size_t>(decimals);
    if (decimals < 0 || fraction > 8 || width < fraction + (fraction > 0 ? 9 : 8)) return false;
    std::size_t point = fraction > 0 ? width - fraction - 1 : width;
    std::uint64_t low = LoadWord(p + point - 8);
    std::size_t digits = LastDigits(low);
    if (digits == 0) return false;
    number.whole = ValueOfLast(low, digits);
    if (digits == 8 && point > 8) {
        // The bytes before those eight, ending a word: the eight before them,
        // or all there are, moved up behind zero bytes.
        std::uint64_t high =
            point >= 16 ? LoadWord(p + point - 16) : LoadWord(p) << (8 * (16 - point));
        std::size_t more = LastDigits(high);
        if (more == 8) return false;
        if (more > 0) number.whole += ValueOfLast(high, more) * kWholePowersOfTen[8];
        digits += more;
    }
    if (digits + fraction > 15) return false;
    std::size_t start = point - digits;
    if (start > 0 && p[start - 1] == '-') {
        number.negative = true;
        --start;
    }
    // Nothing but blanks before: whole words, then the last one overlapping.
    if (start < 8) {
        if (start > 0 && (WordWithoutBlanks(p) << (64 - 8 * start)) != 0) return false;
    } else {
        for (std::size_t at = 0; at + 8 < start; at += 8) {
            if (WordWithoutBlanks(p + at) != 0) return false;
        }
        if (WordWithoutBlanks(p + start - 8) != 0) return false;
    }
    if (fraction > 0) {
        std::uint64_t last = LoadWord(p + width - 8);
        if (p[point] != '.' || LastDigits(last) < fraction) return false;
        if (KAll)
            number.all = number.whole * kWholePowersOfTen[fraction] + ValueOfLast(last, fraction);
    } else if (KAll) {
        number.all = number.whole;
    }
    return true;
}

#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
// The lanes that stay when the lanes before the point move up over it: the
// decimals, or every lane of a field without them.
inline constexpr auto kStayingLanes = [] {
    std::array<std::array<std::uint8_t, 16>, 15> lanes{};
    lanes[0].fill(0xFF);
    for (std::size_t decimals = 1; decimals < lanes.size(); ++decimals) {
        for (std::size_t lane = 16 - decimals; lane < 16; ++lane) lanes[decimals][lane] = 0xFF;
    }
    return lanes;
}();

// Reads fields of 16 to 32 bytes whose text after blanks fits in the last
// sixteen: the sign, the digits, the point and the decimals, 15 digits at
// most, in one vector; false for any other text.
[[gnu::always_inline]] inline bool ReadLastSixteen(std::string_view text, int decimals,
                                                   Number& number) {
    const char* p = text.data();
    const std::size_t width = text.size();
    if (width < 16 || width > 32 || decimals < 0 || decimals > 14) return false;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + width - 16));
    const std::uint32_t head = (1u << (width - 16)) - 1;  // the bytes before those, all blanks
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digitLanes = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digitLanes));
    const std::uint32_t blanks = LanesOf(bytes, ' ');
    const std::uint32_t minus = LanesOf(bytes, '-');
    // Lanes from the point on: the point, then the decimals; before it, the
    // others: blanks, perhaps '-', and then at least one digit.
    const auto fraction = static_cast<std::uint32_t>(decimals);
    const std::uint32_t point = decimals > 0 ? 1u << (15 - fraction) : 1u << 16;
    const std::uint32_t decimalLanes = 0xFFFFu & ~((point << 1) - 1);
    const std::uint32_t before = point - 1;
    const std::uint32_t others = before & ~digits;
    const bool formed = (LanesOf(first, ' ') & head) == head &&
                        ((digits & decimalLanes) | (LanesOf(bytes, '.') & point)) ==
                            (decimalLanes | (point & 0xFFFFu)) &&
                        (others & (others + 1)) == 0 && others != before &&
                        ((blanks | minus) & others) == others &&
                        (minus & others & (others >> 1)) == 0 && (others != 0 || decimals > 0);
    if (!formed) return false;
    number.negative = (minus & others) != 0;
    // The digits' values with every other lane zero, the lanes before the
    // point moved up over it.
    __m128i lanes = _mm_and_si128(values, digitLanes);
    const __m128i staying =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kStayingLanes[fraction].data()));
    lanes = _mm_or_si128(_mm_and_si128(staying, lanes),
                         _mm_andnot_si128(staying, _mm_slli_si128(lanes, 1)));
    // Pairs, fours and eights of digits, the earlier lane the higher place.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lanes, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(lanes, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                          _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    number.all = std::uint64_t{high} * 100000000u + low;
    return true;
}
#else
// Without vectors, or without doubles computed as doubles, the word reader
// reads every field.
inline bool ReadLastSixteen(std::string_view, int, Number&) {
    return false;
}
#endif

}  // namespace field_digits

// ParseNumber of the text of a field with `decimals` decimals.
[[gnu::always_inline]] inline double ParseFieldNumber(std::string_view text, int decimals) {
    field_digits::Number number;
    if (FLT_EVAL_METHOD == 0 && (field_digits::ReadLastSixteen(text, decimals, number) ||
                                 field_digits::Read<true>(text, decimals, number))) {
        // Below 2^53 over an exact power of ten: one correctly rounded division.
        double value = static_cast<double>(number.all) / kPowersOfTen[decimals];
        return number.negative ? -value : value;
    }
    return ParseNumber(text);
}

// ParseTruncated of the text of a field with `decimals` decimals.
[[gnu::always_inline]] inline bool ParseFieldTruncated(std::string_view text, int decimals,
                                                       std::int64_t& value) {
    field_digits::Number number;
    if (field_digits::ReadLastSixteen(text, decimals, number)) {
        // With 15 digits at most, a quotient that is not whole lies at least a
        // unit of its last decimal below the next integer, and rounding moves
        // it by less than a tenth of that: it truncates to the whole part.
        number.whole =
            static_cast<std::uint64_t>(static_cast<double>(number.all) / kPowersOfTen[decimals]);
    } else if (!field_digits::Read<false>(text, decimals, number)) {
        return ParseTruncated(text, value);
    }
    // Below 10^15 < 2^50 in all, the whole part is the truncated value.
    auto whole = static_cast<std::int64_t>(number.whole);
    value = number.negative ? -whole : whole;
    return true;
}

}  // namespace vodstor
