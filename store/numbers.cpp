// Numeric field text and BCD index keys. A BCD key is byte 0 = 0x34 plus the
// decimal exponent, byte 1 = sign (0x80), digit count << 2 and the low bit
// set, then up to 20 digits packed two to a byte, most significant first.
#include "store/numbers.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "store/bytes.h"
#include "store/field_digits.h"
#include "store/short_number.h"

namespace vodstor {
namespace {

constexpr int kExponentBias = 0x34;
constexpr std::size_t kBcdDigits = 20;
// The significant digits of a number in exponent form: those of a double,
// and the fewest that still keep a value whole enough to be worth saving.
constexpr int kExponentDigits = 15;
constexpr int kFewestExponentDigits = 12;

std::string_view Trim(std::string_view text) {
    // Numbers stand right-aligned in their fields: leading blanks are counted a word at a time.
    while (text.size() >= 8) {
        std::size_t blanks = LeadingBlanks(text.data());
        text.remove_prefix(blanks);
        if (blanks < 8) break;
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

// Half to even, as std::nearbyint rounds in the default mode, for
// 0 <= x < 2^52: adding 2^52 leaves no bits below the units. Where doubles
// are computed in wider registers the sum would keep them: nearbyint there.
double RoundToWhole(double x) {
#if FLT_EVAL_METHOD == 0
    return (x + 0x1p52) - 0x1p52;
#else
    return std::nearbyint(x);
#endif
}

constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Writes the last `count` decimal digits of `whole` backwards, ending
// before `at`, two at a time; takes them off `whole` and answers where they start.
char* LastDigits(std::uint64_t& whole, int count, char* at) {
    for (; count >= 2; count -= 2) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * (whole % 100), 2);
        whole /= 100;
    }
    if (count == 1) {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    return at;
}

// Writes every decimal digit of `whole` backwards, ending before `at`, two at
// a time; answers where they start.
char* AllDigits(std::uint64_t whole, char* at) {
    for (; whole >= 100; whole /= 100) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * (whole % 100), 2);
    }
    if (whole >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * whole, 2);
    } else {
        *--at = static_cast<char>('0' + whole);
    }
    return at;
}

// Text built backwards from the end of a buffer that is blank before it, so
// that a field takes it right-aligned in one copy.
struct BuiltNumber {
    static constexpr int kRoom = 48;  // at most 16 digits, the point and a sign: with blanks
    char bytes[kRoom];
    int length = 0;

    BuiltNumber() { std::memset(bytes, ' ', sizeof bytes); }
    const char* Text() const { return bytes + kRoom - length; }
};

// The text std::to_chars(fixed, decimals) gives, for values whose scaled
// product is far enough from a half that its rounding cannot differ from
// that of the exact product; false when it cannot tell.
// The product has one rounding error of at most half its unit in the last
// place, which |scaled| * 2^-52 bounds from above.
bool FormatExactly(double value, int decimals, BuiltNumber& built) {
    if (decimals >= static_cast<int>(std::size(kPowersOfTen))) return false;
    const double magnitude = std::fabs(value);
    double scaled = magnitude * kPowersOfTen[decimals];
    if (!(scaled < 0x1p52)) return false;
    double rounded = RoundToWhole(scaled);
    if (std::fabs(scaled - rounded) >= 0.5 - scaled * 0x1p-52 - 0x1p-20) return false;
    char* end = built.bytes + BuiltNumber::kRoom;
    char* at = end;
    std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
        // A whole number, as counts and keys mostly are: its decimals are zeros.
        at -= decimals;
        std::memset(at, '0', static_cast<std::size_t>(decimals));
    } else {
        whole = static_cast<std::uint64_t>(rounded);
        at = LastDigits(whole, decimals, end);
    }
    if (decimals > 0) *--at = '.';
    at = AllDigits(whole, at);
    if (std::signbit(value)) *--at = '-';
    built.length = static_cast<int>(end - at);
    return true;
}

// Right-aligns `length` bytes of text in `width` bytes behind blanks.
bool PutAligned(const char* text, int length, int width, char* out) {
    if (length > width) return false;
    std::memset(out, ' ', static_cast<std::size_t>(width - length));
    std::memcpy(out + (width - length), text, static_cast<std::size_t>(length));
    return true;
}

// The exponent form of mantissa * 10^shift, for a number too large or too
// long for fixed notation: "1.23456789012345E+18", at most 15 significant
// digits and as many as the width holds, trailing zeros dropped; false when
// fewer than 12 of its digits would fit.
bool FormatExponent(double mantissa, int shift, int width, char* out) {
    for (int digits = kExponentDigits; digits >= kFewestExponentDigits; --digits) {
        // to_chars, unlike printf, knows no locale: the point is always '.'.
        char text[48];
        auto written = std::to_chars(text, text + sizeof text, mantissa,
                                     std::chars_format::scientific, digits - 1);
        if (written.ec != std::errc()) return false;
        char* exponent = std::find(text, written.ptr, 'e');
        if (exponent == written.ptr) return false;
        int power = 0;
        const char* powerText = exponent + 1;
        if (powerText < written.ptr && *powerText == '+') ++powerText;
        if (std::from_chars(powerText, written.ptr, power).ec != std::errc()) return false;
        power += shift;
        char* end = exponent;
        while (end > text && end[-1] == '0') --end;
        if (end > text && end[-1] == '.') --end;
        int length = static_cast<int>(end - text);
        length += std::snprintf(end, sizeof text - static_cast<std::size_t>(length), "E%c%02d",
                                power < 0 ? '-' : '+', power < 0 ? -power : power);
        if (PutAligned(text, length, width, out)) return true;
    }
    return false;
}

}  // namespace

bool FormatNumber(double value, int width, int decimals, char* out) {
    if (!std::isfinite(value) || width < 1 || decimals < 0) return false;
    if (value == 0) value = 0;  // no "-0"
    if (std::fabs(value) >= 1e21) return FormatExponent(value, 0, width, out);
    BuiltNumber built;
    if (FormatExactly(value, decimals, built)) {
        // The blanks before the text come with it where the buffer holds the width.
        if (built.length <= width && width <= BuiltNumber::kRoom) {
            CopyShort(out, built.bytes + BuiltNumber::kRoom - width,
                      static_cast<std::size_t>(width));
            return true;
        }
        return PutAligned(built.Text(), built.length, width, out) ||
               FormatExponent(value, 0, width, out);
    }
    char text[64];
    auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) return false;
    int length = static_cast<int>(written.ptr - text);
    return PutAligned(text, length, width, out) || FormatExponent(value, 0, width, out);
}

bool FormatNumberText(std::string_view text, int width, int decimals, char* out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    double value = 0;
    auto read = std::from_chars(begin, end, value);
    if (read.ptr != end) return false;
    if (read.ec == std::errc()) return FormatNumber(value, width, decimals, out);
    if (read.ec != std::errc::result_out_of_range) return false;
    // Beyond a double's range: the mantissa and the power of ten apart.
    const char* exponent = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    if (exponent == end) return false;
    double mantissa = 0;
    int shift = 0;
    const char* shiftText = exponent + 1;
    if (shiftText < end && *shiftText == '+') ++shiftText;
    if (std::from_chars(begin, exponent, mantissa).ptr != exponent ||
        std::from_chars(shiftText, end, shift).ptr != end || !std::isfinite(mantissa))
        return false;
    // Too small for a double: nothing a field's decimals show.
    if (shift < 0) return FormatNumber(0, width, decimals, out);
    return FormatExponent(mantissa, shift, width, out);
}

namespace {

// Reads the digits from `at` up to `end` into `whole`; answers where they
// end. Past 19 digits `whole` wraps: callers count them.
const char* ReadDigits(const char* at, const char* end, std::uint64_t& whole) {
    std::uint64_t read = whole;
    for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) {
        read = read * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    whole = read;
    return at;
}

// Plain decimal text ("-123.45") as its digits read as one integer, the
// count of those after the point and the sign.
struct PlainDecimal {
    std::uint64_t whole = 0;
    std::size_t decimals = 0;
    bool negative = false;
};

// Reads plain decimal text of at most 19 digits; false for any other text.
bool ReadPlainDecimal(std::string_view text, PlainDecimal& number) {
    const char* at = text.data();
    const char* end = at + text.size();
    if (at < end && (*at == '-' || *at == '+')) number.negative = *at++ == '-';
    const char* first = at;
    at = ReadDigits(at, end, number.whole);
    auto digits = static_cast<std::size_t>(at - first);
    if (at < end && *at == '.') {
        const char* fraction = ++at;
        at = ReadDigits(at, end, number.whole);
        number.decimals = static_cast<std::size_t>(at - fraction);
        digits += number.decimals;
    }
    return at == end && digits > 0 && digits <= 19;
}

// Plain decimal text whose digits make an integer below 2^53 is an exact
// integer divided by an exact power of ten: one correctly rounded division,
// the value from_chars gives. Answers false for any other text.
bool ParseExactly(std::string_view text, double& value) {
    // Where doubles are computed in wider registers the division rounds twice.
    if (FLT_EVAL_METHOD != 0) return false;
    PlainDecimal number;
    if (!ReadPlainDecimal(text, number) || number.whole > (std::uint64_t{1} << 53) ||
        number.decimals >= std::size(kPowersOfTen)) {
        return false;
    }
    value = static_cast<double>(number.whole) / kPowersOfTen[number.decimals];
    if (number.negative) value = -value;
    return true;
}

// A number whose text lies beyond a double's range: infinite when its
// exponent is positive, 0 when it is too small.
double OutOfRange(std::string_view text) {
    std::size_t mark = text.find_first_of("eE");
    bool large = mark != std::string_view::npos && mark + 1 < text.size() && text[mark + 1] != '-';
    if (!large) return 0;
    return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
}

}  // namespace

double ParseNumber(std::string_view text) {
    text = Trim(text);
    double exact = 0;
    if (ParseExactly(text, exact)) return exact;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec == std::errc::result_out_of_range) return OutOfRange(text);
    if (read.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

bool ParseTruncated(std::string_view text, std::int64_t& value) {
    // Below 2^50 and with at most 15 decimals, a quotient that is not whole
    // lies farther from the next whole number than half a unit in its last
    // place: rounding it to a double never reaches a whole number, so the
    // truncated double is the truncated exact quotient.
    PlainDecimal number;
    if (!ReadPlainDecimal(Trim(text), number) || number.whole >= (std::uint64_t{1} << 50) ||
        number.decimals > 15) {
        return false;
    }
    auto magnitude = static_cast<std::int64_t>(number.whole / kWholePowersOfTen[number.decimals]);
    value = number.negative ? -magnitude : magnitude;
    return true;
}

void EncodeBcdKey(std::string_view text, std::uint8_t* key) {
    std::memset(key, 0, kBcdKeyLength);
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    char digits[kBcdDigits];
    std::size_t count = 0;
    int exponent = 0;
    bool afterPoint = false;
    bool significant = false;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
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
    // A number in exponent form moves its point by the exponent.
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        int shift = 0;
        bool down = false;
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) down = text[e++] == '-';
        for (; e < text.size() && text[e] >= '0' && text[e] <= '9' && shift < 1000; ++e)
            shift = shift * 10 + (text[e] - '0');
        exponent += down ? -shift : shift;
        // The key's exponent byte holds -52 to 203.
        exponent = std::clamp(exponent, -kExponentBias, 255 - kExponentBias);
    }
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) {
        key[0] = kExponentBias;
        key[1] = 0x01;
        return;
    }
    key[0] = static_cast<std::uint8_t>(kExponentBias + exponent);
    key[1] = static_cast<std::uint8_t>((count << 2) | 0x01 | (negative ? 0x80 : 0));
    for (std::size_t i = 0; i < count; ++i) {
        auto digit = static_cast<std::uint8_t>(digits[i] - '0');
        key[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
}

namespace {

// The magnitude of a key of digits `mantissa` and a point `scale` places
// after them. Whole powers of ten up to 1e15 are exact, as std::pow gives them.
double KeyMagnitude(double mantissa, int scale) {
    double factor = scale >= 0 && scale < static_cast<int>(std::size(kPowersOfTen))
                        ? kPowersOfTen[scale]
                        : std::pow(10.0, scale);
    return mantissa * factor;
}

}  // namespace

void EncodeDigitsKey(std::uint64_t digits, int decimals, bool negative, std::uint8_t* key,
                     double& value) {
    std::memset(key, 0, kBcdKeyLength);
    value = 0;
    if (digits == 0) {
        key[0] = kExponentBias;
        key[1] = 0x01;
        return;
    }
    // The 16 digits as values in bytes, moved down over the leading zeros:
    // the significant digits from byte 0 on, zeros after them.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    short_number::SixteenDigits(digits, high, low);
    high ^= short_number::kZeroDigits;
    low ^= short_number::kZeroDigits;
    const int leading = high != 0 ? std::countr_zero(high) / 8 : 8 + std::countr_zero(low) / 8;
    const int trailing = low != 0 ? std::countl_zero(low) / 8 : 8 + std::countl_zero(high) / 8;
    if (leading >= 8) {
        high = low >> (8 * (leading - 8));
        low = 0;
    } else if (leading > 0) {
        high = (high >> (8 * leading)) | (low << (64 - 8 * leading));
        low >>= 8 * leading;
    }
    const int exponent = 16 - leading - decimals;
    const int length = 16 - leading - trailing;
    value = KeyMagnitude(
        static_cast<double>(digits / kWholePowersOfTen[static_cast<std::size_t>(trailing)]),
        exponent - length);
    if (negative) value = -value;
    key[0] = static_cast<std::uint8_t>(kExponentBias + exponent);
    key[1] = static_cast<std::uint8_t>((length << 2) | 0x01 | (negative ? 0x80 : 0));
    // Two digits to a byte, the first in the high half: in each 16-bit lane,
    // then the lanes' low bytes side by side.
    auto packed = [](std::uint64_t values) {
        std::uint64_t pairs =
            ((values & 0x000F000F000F000Fu) << 4) | ((values >> 8) & 0x000F000F000F000Fu);
        pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFu;
        return static_cast<std::uint32_t>((pairs | (pairs >> 16)) & 0xFFFFFFFFu);
    };
    const std::uint32_t first = packed(high);
    const std::uint32_t second = packed(low);
    std::memcpy(key + 2, &first, 4);
    std::memcpy(key + 6, &second, 4);
}

void EncodeFieldKey(std::string_view text, int decimals, std::uint8_t* key, double& value) {
    field_digits::Number number;
    if (field_digits::ReadLastSixteen(text, decimals, number) ||
        field_digits::Read<true>(text, decimals, number)) {
        EncodeDigitsKey(number.all, decimals, number.negative, key, value);
        return;
    }
    EncodeBcdKey(text, key);
    value = 0;
    DecodeBcdKey(key, value);
}

bool DecodeBcdKey(const std::uint8_t* key, double& value) {
    std::size_t count = (key[1] >> 2) & 0x1F;
    if (count > kBcdDigits) return false;
    int exponent = static_cast<int>(key[0]) - kExponentBias;
    double mantissa = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int digit = i % 2 == 0 ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
        if (digit > 9) return false;
        mantissa = mantissa * 10 + digit;
    }
    value = count == 0 ? 0 : KeyMagnitude(mantissa, exponent - static_cast<int>(count));
    if (key[1] & 0x80) value = -value;
    return true;
}

}  // namespace vodstor
