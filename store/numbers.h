// Numbers as the table stores them: right-aligned decimal text in N and F
// fields, and the 12-byte BCD form of numeric index keys.
#ifndef VODSTOR_NUMBERS_H
#define VODSTOR_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vodstor {

constexpr size_t kBcdKeyLength = 12;

// Writes `value` with exactly `decimals` decimals, right-aligned in `width`
// bytes; false when it is not finite or does not fit.
bool FormatNumber(double value, int width, int decimals, char* out);

// The value of a numeric field's text; blanks and unreadable text give 0.
double ParseNumber(std::string_view text);

// The value of plain decimal text truncated toward zero, computed in integers
// and equal to std::trunc(ParseNumber(text)); false when it cannot say so.
bool ParseTruncated(std::string_view text, int64_t& value);

// The BCD key of a numeric field's text.
void EncodeBcdKey(std::string_view text, uint8_t* key);

// The value of a BCD key; false when the key is not well formed.
bool DecodeBcdKey(const uint8_t* key, double& value);

}  // namespace vodstor

#endif
