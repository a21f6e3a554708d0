// Numeric field text and BCD index keys. A BCD key is byte 0 = 0x34 plus the
// decimal exponent, byte 1 = sign (0x80), digit count << 2 and the low bit
// set, then up to 20 digits packed two to a byte, most significant first.
#include "store/numbers.h"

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
    // Numbers stand right-aligned in their fields: leading blanks are counted a word at a time.
    while (text.size() >= 8) {
        size_t blanks = LeadingBlanks(text.data());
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
char* LastDigits(uint64_t& whole, int count, char* at) {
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

int DigitCount(uint64_t whole) {
    int count = 1;
    for (; whole >= 10; whole /= 10) ++count;
    return count;
}

// The text std::to_chars(fixed, decimals) gives, for values whose scaled
// product is far enough from a half that its rounding cannot differ from
// that of the exact product; answers the length or 0 when it cannot tell.
// The product has one rounding error of at most half its unit in the last
// place, which |scaled| * 2^-52 bounds from above.
int FormatExactly(double value, int decimals, char* text) {
    if (decimals >= static_cast<int>(std::size(kPowersOfTen))) return 0;
    double scaled = std::fabs(value) * kPowersOfTen[decimals];
    if (!(scaled < 0x1p52)) return 0;
    double rounded = RoundToWhole(scaled);
    if (std::fabs(scaled - rounded) >= 0.5 - scaled * 0x1p-52 - 0x1p-20) return 0;
    auto whole = static_cast<uint64_t>(rounded);
    // Built backwards from the last decimal: at most 16 digits, the point and a sign.
    char built[48];
    char* end = built + sizeof built;
    char* at = LastDigits(whole, decimals, end);
    if (decimals > 0) *--at = '.';
    at = LastDigits(whole, DigitCount(whole), at);
    if (std::signbit(value)) *--at = '-';
    auto length = static_cast<int>(end - at);
    std::memcpy(text, at, static_cast<size_t>(length));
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

// Reads the digits from `at` up to `end` into `whole`; answers where they
// end. Past 19 digits `whole` wraps: callers count them.
const char* ReadDigits(const char* at, const char* end, uint64_t& whole) {
    uint64_t read = whole;
    for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) {
        read = read * 10 + static_cast<uint64_t>(*at - '0');
    }
    whole = read;
    return at;
}

// Plain decimal text ("-123.45") as its digits read as one integer, the
// count of those after the point and the sign.
struct PlainDecimal {
    uint64_t whole = 0;
    size_t decimals = 0;
    bool negative = false;
};

// Reads plain decimal text of at most 19 digits; false for any other text.
bool ReadPlainDecimal(std::string_view text, PlainDecimal& number) {
    const char* at = text.data();
    const char* end = at + text.size();
    if (at < end && (*at == '-' || *at == '+')) number.negative = *at++ == '-';
    const char* first = at;
    at = ReadDigits(at, end, number.whole);
    auto digits = static_cast<size_t>(at - first);
    if (at < end && *at == '.') {
        const char* fraction = ++at;
        at = ReadDigits(at, end, number.whole);
        number.decimals = static_cast<size_t>(at - fraction);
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
    if (!ReadPlainDecimal(text, number) || number.whole > (uint64_t{1} << 53) ||
        number.decimals >= std::size(kPowersOfTen)) {
        return false;
    }
    value = static_cast<double>(number.whole) / kPowersOfTen[number.decimals];
    if (number.negative) value = -value;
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

bool ParseTruncated(std::string_view text, int64_t& value) {
    // Below 2^50 and with at most 15 decimals, a quotient that is not whole
    // lies farther from the next whole number than half a unit in its last
    // place: rounding it to a double never reaches a whole number, so the
    // truncated double is the truncated exact quotient.
    PlainDecimal number;
    if (!ReadPlainDecimal(Trim(text), number) || number.whole >= (uint64_t{1} << 50) ||
        number.decimals > 15) {
        return false;
    }
    auto magnitude = static_cast<int64_t>(number.whole / kWholePowersOfTen[number.decimals]);
    value = number.negative ? -magnitude : magnitude;
    return true;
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
