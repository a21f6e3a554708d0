// Numeric field text and BCD index keys. A BCD key is byte 0 = 0x34 plus the
// decimal exponent, byte 1 = sign (0x80), digit count << 2 and the low bit
// set, then up to 20 digits packed two to a byte, most significant first.
#include "store/numbers.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "store/bytes.h"

namespace vodstor {
namespace {

constexpr int kExponentBias = 0x34;
constexpr size_t kBcdDigits = 20;

std::string_view Trim(std::string_view text) {
    // Numbers stand right-aligned in their fields: leading blanks go eight at a time.
    while (text.size() >= 8) {
        size_t blanks = LeadingBlanks(text.data());
        text.remove_prefix(blanks);
        if (blanks < 8) break;
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The text std::to_chars(fixed, decimals) gives, for values whose scaled
// product is far enough from a half that its rounding cannot differ from
// that of the exact product; answers the length or 0 when it cannot tell.
// The product has one rounding error of at most half its unit in the last
// place, which |scaled| * 2^-52 bounds from above.
int FormatExactly(double value, int decimals, char* text) {
    if (decimals >= static_cast<int>(std::size(kPowersOfTen))) return 0;
    double scaled = std::fabs(value) * kPowersOfTen[decimals];
    if (!(scaled < 0x1p52)) return 0;
    double rounded = std::nearbyint(scaled);
    if (std::fabs(scaled - rounded) >= 0.5 - scaled * 0x1p-52 - 0x1p-20) return 0;
    auto whole = static_cast<uint64_t>(rounded);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count <= decimals) digits[count++] = '0';
    int length = 0;
    if (std::signbit(value)) text[length++] = '-';
    while (count > decimals) text[length++] = digits[--count];
    if (decimals > 0) text[length++] = '.';
    while (count > 0) text[length++] = digits[--count];
    return length;
}

}  // namespace

bool FormatNumber(double value, int width, int decimals, char* out) {
    if (!std::isfinite(value) || width < 1 || decimals < 0) return false;
    if (std::fabs(value) >= 1e21) return false;
    if (value == 0) value = 0;  // no "-0"
    char text[64];
    int length = FormatExactly(value, decimals, text);
    if (length == 0) {
        auto written =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        if (written.ec != std::errc()) return false;
        length = static_cast<int>(written.ptr - text);
    }
    if (length > width) return false;
    std::memset(out, ' ', static_cast<size_t>(width - length));
    std::memcpy(out + (width - length), text, static_cast<size_t>(length));
    return true;
}

namespace {

constexpr uint64_t kWholePowersOfTen[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// The eight bytes of `text` from `at` as one little-endian word, zero bytes
// in place of those past its end.
uint64_t WordAt(std::string_view text, const char* at) {
    static_assert(std::endian::native == std::endian::little);
    const char* end = text.data() + text.size();
    auto left = static_cast<size_t>(end - at);
    uint64_t word = 0;
    if (left >= 8) {
        std::memcpy(&word, at, sizeof word);
    } else if (text.size() >= 8 && left > 0) {
        std::memcpy(&word, end - 8, sizeof word);
        word >>= 8 * (8 - left);
    } else {
        std::memcpy(&word, at, left);
    }
    return word;
}

// The value of the first `count` (0 to 8) of the digit values in the bytes of
// `values`, the first in the lowest byte: the others are shifted out, and
// lanes of pairs, then of quadruples, multiply into the whole.
uint64_t LeadingDigitsValue(uint64_t values, size_t count) {
    size_t shift = 8 * (8 - count);
    values = shift == 64 ? 0 : values << shift;
    values = values * 10 + (values >> 8);
    values = (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
              (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
             32;
    return values & 0xFFFFFFFFu;
}

// Reads the digits of `text` from `at` into `whole`, up to eight at a time;
// answers where they end. Past 19 digits `whole` wraps: callers count them.
const char* ReadDigits(std::string_view text, const char* at, uint64_t& whole) {
    for (;;) {
        uint64_t word = WordAt(text, at);
        // The lowest flagged byte is the first that is not a digit: carries
        // and borrows of the lane arithmetic only reach the bytes above it.
        uint64_t others =
            ((word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & 0x8080808080808080u;
        size_t count = others == 0 ? 8 : static_cast<size_t>(std::countr_zero(others) / 8);
        whole = whole * kWholePowersOfTen[count] +
                LeadingDigitsValue(word - 0x3030303030303030u, count);
        at += count;
        if (count < 8) return at;
    }
}

// Plain decimal text ("-123.45") whose digits make an integer below 2^53 is
// an exact integer divided by an exact power of ten: one correctly rounded
// division, the value from_chars gives. Answers false for any other text.
bool ParseExactly(std::string_view text, double& value) {
    // Where doubles are computed in wider registers the division rounds twice.
    if (FLT_EVAL_METHOD != 0) return false;
    const char* at = text.data();
    const char* end = at + text.size();
    bool negative = false;
    if (at < end && (*at == '-' || *at == '+')) negative = *at++ == '-';
    uint64_t whole = 0;
    const char* first = at;
    at = ReadDigits(text, at, whole);
    auto digits = static_cast<size_t>(at - first);
    size_t decimals = 0;
    if (at < end && *at == '.') {
        const char* fraction = ++at;
        at = ReadDigits(text, at, whole);
        decimals = static_cast<size_t>(at - fraction);
        digits += decimals;
    }
    if (at != end || digits == 0 || digits > 19 || whole > (uint64_t{1} << 53) ||
        decimals >= std::size(kPowersOfTen)) {
        return false;
    }
    value = static_cast<double>(whole) / kPowersOfTen[decimals];
    if (negative) value = -value;
    return true;
}

}  // namespace

double ParseNumber(std::string_view text) {
    text = Trim(text);
    double exact = 0;
    if (ParseExactly(text, exact)) return exact;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

void EncodeBcdKey(std::string_view text, uint8_t* key) {
    std::memset(key, 0, kBcdKeyLength);
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    char digits[kBcdDigits];
    size_t count = 0;
    int exponent = 0;
    bool afterPoint = false;
    bool significant = false;
    for (char c : text) {
        if (c == '.') {
            if (afterPoint) break;
            afterPoint = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (!significant && c == '0') {
            if (afterPoint) --exponent;
            continue;
        }
        significant = true;
        if (!afterPoint) ++exponent;
        if (count < kBcdDigits) digits[count++] = c;
    }
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) {
        key[0] = kExponentBias;
        key[1] = 0x01;
        return;
    }
    key[0] = static_cast<uint8_t>(kExponentBias + exponent);
    key[1] = static_cast<uint8_t>((count << 2) | 0x01 | (negative ? 0x80 : 0));
    for (size_t i = 0; i < count; ++i) {
        auto digit = static_cast<uint8_t>(digits[i] - '0');
        key[2 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
}

bool DecodeBcdKey(const uint8_t* key, double& value) {
    size_t count = (key[1] >> 2) & 0x1F;
    if (count > kBcdDigits) return false;
    int exponent = static_cast<int>(key[0]) - kExponentBias;
    double mantissa = 0;
    for (size_t i = 0; i < count; ++i) {
        int digit = i % 2 == 0 ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
        if (digit > 9) return false;
        mantissa = mantissa * 10 + digit;
    }
    int scale = exponent - static_cast<int>(count);
    // Whole powers of ten up to 1e15 are exact, as std::pow gives them.
    double factor = scale >= 0 && scale < static_cast<int>(std::size(kPowersOfTen))
                        ? kPowersOfTen[scale]
                        : std::pow(10.0, scale);
    value = count == 0 ? 0 : mantissa * factor;
    if (key[1] & 0x80) value = -value;
    return true;
}

}  // namespace vodstor
