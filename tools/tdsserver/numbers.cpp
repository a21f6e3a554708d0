// Scaled-integer conversions and exact decimal arithmetic; see numbers.h.
#include "tools/tdsserver/numbers.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tds {
namespace {

// Converts SQLite values into decimals held as a sign, an unsigned 128-bit magnitude and a count
// of decimals, and calculates with them. ScaledOf is the central step: it multiplies integers up,
// scales doubles directly or through their printed text, and hands text to ParseScaled. IntegerOf
// and ExactOf build on it. Addition and multiplication bring their operands or result to a fitting
// scale with Rescale, while division works out its own shift. Intermediate values may use all 128
// bits, but a finished Exact must stay below 10^38. After a failure the output arguments may be
// partly changed and must not be used.
constexpr Magnitude kMagnitudeMax = ~Magnitude(0);

// The table ends at 10^38 because 128 bits hold about 3.4 * 10^38; one more power would wrap.
constexpr std::array<Magnitude, kMaxPrecision + 1> PowersOfTen() {
    std::array<Magnitude, kMaxPrecision + 1> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<Magnitude, kMaxPrecision + 1> kMagnitudeTens = PowersOfTen();

// A double holds each of these powers exactly, so scaling by one rounds only once, in the product.
constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits after the decimal point of a number's text, exponent included.
int DecimalsOf(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    const std::size_t point = s.find('.');
    const std::size_t e = s.find_first_of("eE");
    int decimals = 0;
    if (point != std::string_view::npos)
        decimals = static_cast<int>((e == std::string_view::npos ? s.size() : e) - point - 1);
    // A negative exponent adds decimals: "1.25e-3" has 2 + 3 = 5. "1.5e3" comes to -2, which is
    // returned as 0.
    if (e != std::string_view::npos) decimals -= std::atoi(std::string(s.substr(e + 1)).c_str());
    return decimals < 0 ? 0 : decimals > kMaxPrecision ? kMaxPrecision : decimals;
}

// Tests before each step, since unsigned overflow wraps silently. On false, m may already have
// been multiplied several times.
bool TimesTen(Magnitude& m, int times) {
    for (int k = 0; k < times; ++k) {
        if (m > kMagnitudeMax / 10) return false;
        m *= 10;
    }
    return true;
}

bool WithinPrecision(const Exact& e) {
    return e.magnitude < kMagnitudeTens[kMaxPrecision];
}

}  // namespace

Magnitude PowerOfTen(int n) {
    return kMagnitudeTens[static_cast<std::size_t>(n)];
}

// A first pass finds the sign, digits, point and exponent; a second builds the value. Spaces
// around the number are accepted, but other leftover text makes it fail. out is written only on
// success, negative even on failure.
bool ParseScaled(std::string_view s, int scale, bool& negative, Magnitude& out) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // The digits are s[first, end) less the point at pointPos, if any.
    const std::size_t first = i;
    // Without a point this stays npos, so digit() has nothing to skip.
    std::size_t pointPos = std::string_view::npos;
    int digitCount = 0;
    int pointAt = -1;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            ++digitCount;
        } else if (s[i] == '.' && pointAt < 0) {
            pointAt = digitCount;
            pointPos = i;
        } else {
            break;
        }
    }
    if (digitCount == 0) return false;
    if (pointAt < 0) pointAt = digitCount;
    int exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNeg = s[i++] == '-';
        // Reading stops once e reaches 1000, so it cannot overflow. Digits left over fail the end
        // check, which rejects "1e12345".
        int e = 0;
        while (i < s.size() && IsDigit(s[i]) && e < 1000) e = e * 10 + (s[i++] - '0');
        exponent = expNeg ? -e : e;
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i != s.size()) return false;
    // Finds the k-th digit, stepping over the point: in "12.5", k = 2 lands on the point and moves
    // on to the 5.
    auto digit = [&](int k) {
        std::size_t at = first + static_cast<std::size_t>(k);
        if (at >= pointPos) ++at;
        return static_cast<unsigned>(s[at] - '0');
    };
    // Digits before the point after shifting by exponent and scale.
    int integerDigits = pointAt + exponent + scale;
    Magnitude value = 0;
    bool roundUp = false;
    for (int k = 0; k < digitCount || k < integerDigits; ++k) {
        unsigned d = k < digitCount ? digit(k) : 0;
        if (k < integerDigits) {
            // Below this bound, neither value * 10 + d nor the later rounding step can wrap, and
            // numbers of 38 digits still pass.
            if (value > kMagnitudeMax / 20) return false;
            value = value * 10 + d;
        } else {
            roundUp = d >= 5;
            break;
        }
    }
    if (roundUp) ++value;
    out = value;
    return true;
}

// Numbers are printed into buf, other kinds return a view of v's own bytes, so the result is valid
// only as long as its source.
std::string_view Printed(const ValueRef& v, char (&buf)[64]) {
    switch (v.kind) {
        case Value::Kind::Integer:
            return {buf, static_cast<std::size_t>(std::snprintf(
                             buf, sizeof buf, "%lld", static_cast<long long>(v.integer)))};
        case Value::Kind::Real:
            return {buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.15g", v.real))};
        default:
            return v.bytes;
    }
}

std::string TextOf(const ValueRef& v) {
    char buf[64];
    return std::string(Printed(v, buf));
}

bool ScaledOf(const ValueRef& v, int scale, bool& negative, Magnitude& out) {
    char buf[64];
    switch (v.kind) {
        case Value::Kind::Integer: {
            negative = v.integer < 0;
            std::uint64_t u = static_cast<std::uint64_t>(v.integer);
            // Negating in unsigned arithmetic also works for INT64_MIN, which becomes 2^63;
            // negating the signed value would overflow.
            Magnitude m = negative ? ~u + 1 : u;
            if (!TimesTen(m, scale)) return false;
            out = m;
            return true;
        }
        case Value::Kind::Real: {
            if (!std::isfinite(v.real)) return false;
            // Within 15 significant digits rounding the scaled double is exact,
            // and much cheaper than printing it.
            double scaled = std::fabs(v.real) * kPowersOfTen[scale < 16 ? scale : 15];
            // The power was capped at 10^15, so larger scales must take the text path, as must
            // products of 10^15 or more. Otherwise 12.34 at scale 2 rounds to 1234.
            if (scale < 16 && scaled < 1e15) {
                negative = v.real < 0;
                out = static_cast<Magnitude>(std::llround(scaled));
                return true;
            }
            return ParseScaled(Printed(v, buf), scale, negative, out);
        }
        case Value::Kind::Text:
            return ParseScaled(v.bytes, scale, negative, out);
        default:
            return false;
    }
}

bool IntegerOf(const ValueRef& v, std::int64_t& out) {
    if (v.kind == Value::Kind::Integer) {
        out = v.integer;
        return true;
    }
    bool negative = false;
    Magnitude m = 0;
    // Scale 0 rounds to a whole number, so 2.5 becomes 3. The bound serves both signs, so the cast
    // and the negation below cannot overflow.
    if (!ScaledOf(v, 0, negative, m) || m > static_cast<Magnitude>(INT64_MAX)) return false;
    out = negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
    return true;
}

bool RealOf(const ValueRef& v, double& out) {
    switch (v.kind) {
        case Value::Kind::Integer:
            out = static_cast<double>(v.integer);
            return true;
        case Value::Kind::Real:
            out = v.real;
            return true;
        case Value::Kind::Text: {
            const std::string text(v.bytes);  // strtod wants a terminated string
            char* end = nullptr;
            out = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "12abc" gives 12; only text
            // with no leading number fails.
            return end != text.c_str();
        }
        default:
            return false;
    }
}

std::optional<Exact> ExactOf(const ValueRef& v) {
    if (v.kind != Value::Kind::Integer && v.kind != Value::Kind::Real &&
        v.kind != Value::Kind::Text)
        return std::nullopt;
    char buf[64];
    Exact e;
    // The scale comes from the printed text, so trailing zeros count: the text "1.250" becomes
    // 1250 at scale 3.
    e.scale = v.kind == Value::Kind::Integer ? 0 : DecimalsOf(Printed(v, buf));
    if (!ScaledOf(v, e.scale, e.negative, e.magnitude) || !WithinPrecision(e)) return std::nullopt;
    return e;
}

bool Rescale(Exact& e, int scale) {
    if (scale >= e.scale) {
        if (!TimesTen(e.magnitude, scale - e.scale)) return false;
    } else {
        const Magnitude divisor = kMagnitudeTens[static_cast<std::size_t>(e.scale - scale)];
        const Magnitude rest = e.magnitude % divisor;
        e.magnitude /= divisor;
        // Going from scale 3 to 2, 12345 leaves 1234 and rest 5, which rounds up to 1235. The rest
        // is below 10^38, so doubling it fits.
        if (rest * 2 >= divisor) ++e.magnitude;
    }
    e.scale = scale;
    return WithinPrecision(e);
}

std::string ExactText(const Exact& e) {
    std::string digits;
    Magnitude m = e.magnitude;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    // Zeros are added until a digit stands before the point: magnitude 5 at scale 2 becomes "005",
    // then "0.05".
    if (digits.size() <= static_cast<std::size_t>(e.scale))
        digits.insert(0, static_cast<std::size_t>(e.scale) + 1 - digits.size(), '0');
    if (e.scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(e.scale), 1, '.');
    if (e.negative && e.magnitude != 0) digits.insert(digits.begin(), '-');
    return digits;
}

// The operands are copies because Rescale changes them. Subtracting is adding b with its sign
// flipped, so 3 - 5 takes the last branch and gives 2, negative.
bool AddExact(Exact a, Exact b, bool subtract, Exact& out) {
    const int scale = a.scale > b.scale ? a.scale : b.scale;
    if (!Rescale(a, scale) || !Rescale(b, scale)) return false;
    if (subtract) b.negative = !b.negative;
    out.scale = scale;
    if (a.negative == b.negative) {
        out.negative = a.negative;
        out.magnitude = a.magnitude + b.magnitude;
    } else if (a.magnitude >= b.magnitude) {
        out.negative = a.negative;
        out.magnitude = a.magnitude - b.magnitude;
    } else {
        out.negative = b.negative;
        out.magnitude = b.magnitude - a.magnitude;
    }
    return WithinPrecision(out);
}

bool MultiplyExact(const Exact& a, const Exact& b, Exact& out) {
    // Dividing first shows whether the product would wrap; a zero a is let through, as it cannot
    // be the divisor.
    if (a.magnitude != 0 && b.magnitude > kMagnitudeMax / a.magnitude) return false;
    out.negative = a.negative != b.negative;
    out.magnitude = a.magnitude * b.magnitude;
    out.scale = a.scale + b.scale;
    // A product that fits 128 bits is below 3.5 * 10^38, so dropping one decimal brings it under
    // 10^38. Further rounds only lower a scale above 38.
    while (out.scale > kMaxPrecision || !WithinPrecision(out)) {
        if (out.scale == 0 || !Rescale(out, out.scale - 1)) return false;
    }
    return true;
}

bool DivideExact(const Exact& a, const Exact& b, int scale, Exact& out) {
    if (b.magnitude == 0) return false;
    // a / b at scale: a * 10^(scale + b.scale - a.scale) / b, rounded.
    Magnitude dividend = a.magnitude;
    Magnitude divisor = b.magnitude;
    const int shift = scale + b.scale - a.scale;
    // A negative shift enlarges the divisor instead, so no digits of the dividend are lost before
    // the division.
    if (shift >= 0) {
        if (!TimesTen(dividend, shift)) return false;
    } else if (!TimesTen(divisor, -shift)) {
        return false;
    }
    out.negative = a.negative != b.negative;
    out.magnitude = dividend / divisor;
    const Magnitude rest = dividend % divisor;
    // Compares the rest with half the divisor without doubling it, which could wrap. 2 / 3 at
    // scale 4 gives 6666 with rest 2, and 2 >= 1 makes it 6667.
    if (rest >= divisor - rest) ++out.magnitude;
    out.scale = scale;
    return WithinPrecision(out);
}

}  // namespace tds
