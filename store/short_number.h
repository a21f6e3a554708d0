// The common case of a number put into a field, written straight into the
// record: fixed notation, up to 16 digits and 7 decimals, fields up to 32
// bytes wide. Its text is FormatNumber's; where it cannot show that, it
// writes nothing and FormatNumber writes the field.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "store/bytes.h"
#include "store/numbers.h"

namespace vodstor {
namespace short_number {

constexpr std::uint64_t kZeroDigits = 0x3030303030303030u;

// The eight decimal digits of `x` < 10^8, zeros in front, as the bytes of a
// little-endian word: the first digit in the lowest byte. Halves, then
// pairs, then digits are split off in the word's lanes by multiplying with
// reciprocals, exact for values below 10^4 and 10^2.
inline std::uint64_t EightDigits(std::uint32_t x) {
    std::uint64_t fours = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    const std::uint64_t highPairs = ((fours * 10486) >> 20) & 0x0000007F0000007Fu;
    const std::uint64_t pairs = highPairs | ((fours - highPairs * 100) << 16);
    const std::uint64_t highDigits = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    return (highDigits | ((pairs - highDigits * 10) << 8)) | kZeroDigits;
}

// For the last word of a number with 1 to 7 decimals: the bytes the digits
// before the point move into, the point's byte, and the decimals' bytes.
struct PointMasks {
    std::uint64_t moved = 0;
    std::uint64_t point = 0;
    std::uint64_t decimals = 0;
};
inline constexpr auto kPointMasks = [] {
    std::array<PointMasks, 8> masks{};
    for (std::size_t decimals = 1; decimals < masks.size(); ++decimals) {
        const std::size_t at = 7 - decimals;  // the point's byte
        masks[decimals].moved = (std::uint64_t{1} << (8 * at)) - 1;
        masks[decimals].point = std::uint64_t{'.'} << (8 * at);
        masks[decimals].decimals = ~std::uint64_t{0} << (8 * (at + 1));
    }
    return masks;
}();

// The 16 decimal digits of `n` < 10^16, zeros in front, as two such words:
// the first eight in `high`. With vectors both halves at once, the same
// splits in 32- and 16-bit lanes.
inline void SixteenDigits(std::uint64_t n, std::uint64_t& high, std::uint64_t& low) {
    const auto first = static_cast<std::uint32_t>(n / 100000000);
    const auto second = static_cast<std::uint32_t>(n % 100000000);
#if defined(__SSE2__)
    const __m128i halves = _mm_set_epi32(0, static_cast<int>(second), 0, static_cast<int>(first));
    // x / 10^4 for x < 10^8 as (x * 0xD1B71759) >> 45.
    const __m128i highFours =
        _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
    const __m128i lowFours = _mm_sub_epi32(halves, _mm_mul_epu32(highFours, _mm_set1_epi32(10000)));
    const __m128i fours = _mm_or_si128(highFours, _mm_slli_epi64(lowFours, 32));
    // x / 100 for x < 10^4 as (x * 0x147B) >> 19; x / 10 for x < 100 as (x * 0x199A) >> 16.
    const __m128i highPairs = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi32(0x147B)), 3);
    const __m128i lowPairs = _mm_sub_epi16(fours, _mm_mullo_epi16(highPairs, _mm_set1_epi32(100)));
    const __m128i pairs = _mm_or_si128(highPairs, _mm_slli_epi32(lowPairs, 16));
    const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(0x199A));
    const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    const __m128i text =
        _mm_or_si128(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
    char bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), text);
    std::memcpy(&high, bytes, 8);
    std::memcpy(&low, bytes + 8, 8);
#else
    high = EightDigits(first);
    low = EightDigits(second);
#endif
}

}  // namespace short_number

// FormatShortNumber writes `value` into the `width` bytes at `out` as
// FormatNumber would, and its digits with the decimals, as one integer, into
// `digits`; false, with nothing written, where the number is not of the
// common case. The rounding and its proof are FormatNumber's own.
// FormatShortNumberOfShape does the same for a field whose shape
// ShortNumberShape takes: a caller that knows it need not ask per number.
inline bool ShortNumberShape(int width, int decimals) {
    // Where doubles are computed in wider registers the rounding differs.
    return FLT_EVAL_METHOD == 0 && width >= 1 && width <= 32 && decimals >= 0 && decimals <= 7;
}

[[gnu::always_inline]] inline bool FormatShortNumberOfShape(double value, int width, int decimals,
                                                            char* out, std::uint64_t& digits) {
    using short_number::kZeroDigits;
    if constexpr (FLT_EVAL_METHOD != 0) return false;
    const double scaled = std::fabs(value) * kPowersOfTen[decimals];
    if (!(scaled < 0x1p52)) return false;
    const double rounded = (scaled + 0x1p52) - 0x1p52;
    if (std::fabs(scaled - rounded) >= 0.5 - scaled * 0x1p-52 - 0x1p-20) return false;
    // Below 2^52: the signed conversion, one instruction, is exact.
    digits = static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    short_number::SixteenDigits(digits, high, low);
    const int leadingZeros = high != kZeroDigits  ? std::countr_zero(high ^ kZeroDigits) / 8
                             : low != kZeroDigits ? 8 + std::countr_zero(low ^ kZeroDigits) / 8
                                                  : 16;
    const int wholeDigits = std::max(1, 16 - leadingZeros - decimals);
    const bool negative = value < 0;  // never for -0
    const int length = (negative ? 1 : 0) + wholeDigits + (decimals > 0 ? decimals + 1 : 0);
    if (length > width) return false;
    // The text is made right-aligned before `end`: blanks, all 16 digits
    // with the point among them, then blanks again over the leading zeros.
    char text[48];
    char* const end = text + sizeof text;
    std::memset(end - 32, ' ', 16);
    if (decimals == 0) {
        std::memcpy(end - 16, &high, 8);
        std::memcpy(end - 8, &low, 8);
    } else {
        // The last word: the low digits but the last `decimals` moved down a
        // byte, and the point between.
        const short_number::PointMasks& masks =
            short_number::kPointMasks[static_cast<std::size_t>(decimals)];
        const std::uint64_t last =
            ((low >> 8) & masks.moved) | masks.point | (low & masks.decimals);
        std::memcpy(end - 17, &high, 8);
        end[-9] = static_cast<char>(low & 0xFF);
        std::memcpy(end - 8, &last, 8);
    }
    std::memset(end - length - 16, ' ', 16);
    if (negative) end[-length] = '-';
    CopyShort(out, end - width, static_cast<std::size_t>(width));
    return true;
}

[[gnu::always_inline]] inline bool FormatShortNumber(double value, int width, int decimals,
                                                     char* out, std::uint64_t& digits) {
    return ShortNumberShape(width, decimals) &&
           FormatShortNumberOfShape(value, width, decimals, out, digits);
}

// Whether EncodeDigitsKey of the digits FormatShortNumber answered is the
// key EncodeFieldKey makes of the text it wrote: the field readers take such
// text whole below 10^15, with at least eight places before the point.
inline bool DigitsGiveFieldKey(std::uint64_t digits, int width, int decimals) {
    return digits < kWholePowersOfTen[15] && width >= decimals + (decimals > 0 ? 9 : 8);
}

}  // namespace vodstor
