// Numbers as the table stores them: right-aligned decimal text in N and F
// fields, and the 12-byte BCD form of numeric index keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace vodstor {

constexpr std::size_t kBcdKeyLength = 12;

// Ten to the powers 0 to 15, all exact, as doubles and as integers.
inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr auto kWholePowersOfTen = [] {
    std::array<std::uint64_t, std::size(kPowersOfTen)> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// Writes `value` with exactly `decimals` decimals, right-aligned in `width`
// bytes, or where fixed notation does not fit in exponent form with up to 15
// significant digits, as many as fit and at least 12; false when it is not
// finite or does not fit either way.
bool FormatNumber(double value, int width, int decimals, char* out);

// The same for a number given as decimal text ("1.5", "-2.5E+310"), which
// may lie beyond a double's range; false for other text.
bool FormatNumberText(std::string_view text, int width, int decimals, char* out);

// The value of a numeric field's text; blanks and unreadable text give 0,
// text beyond a double's range infinity.
double ParseNumber(std::string_view text);

// The value of plain decimal text truncated toward zero, computed in integers
// and equal to std::trunc(ParseNumber(text)); false when it cannot say so.
bool ParseTruncated(std::string_view text, std::int64_t& value);

// The BCD key of a numeric field's text.
void EncodeBcdKey(std::string_view text, std::uint8_t* key);

// The key EncodeBcdKey makes of the text of `digits` (at most 15) with the
// point `decimals` places before their end, and its value as DecodeBcdKey gives it.
void EncodeDigitsKey(std::uint64_t digits, int decimals, bool negative, std::uint8_t* key,
                     double& value);

// The BCD key of the text of a field with `decimals` decimals and the value
// DecodeBcdKey gives for it; text in the form the table writes is read
// without parsing it twice.
void EncodeFieldKey(std::string_view text, int decimals, std::uint8_t* key, double& value);

// The value of a BCD key; false when the key is not well formed.
bool DecodeBcdKey(const std::uint8_t* key, double& value);

}  // namespace vodstor
