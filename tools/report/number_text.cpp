// Three ways to the same text, cheapest first: a short decimal found by
// scaling, the shortest round-trip text when %g would write it in full, and
// the general form of to_chars with 15 digits for the rest.
#include "number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace report {
namespace {

// The powers of ten that doubles hold exactly, up to the places a decimal of
// 15 digits from 1e-4 may have.
constexpr std::array<double, 19> kPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                 1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                 1e14, 1e15, 1e16, 1e17, 1e18};

constexpr std::uint64_t kFifteenDigits = 1000000000000000;

// A value that is the double nearest to a decimal of at most 15 significant
// digits is written by %.15g as that decimal, in fixed notation when it lies
// from 1e-4 to below 1e15 (a 15-digit rounding cannot move a value that is
// within half a unit of the last place of a double). The decimal is found
// as a whole number of units of 10^-places whose quotient, correctly rounded,
// is the value again.
bool AppendShortDecimal(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) return false;
    for (std::size_t places = 0; places < kPowersOfTen.size(); ++places) {
        const double scaled = magnitude * kPowersOfTen[places];
        if (scaled >= 1e15) return false;
        // Rounded to a whole number of units; a wrong guess fails the check below.
        const auto units = static_cast<std::uint64_t>(scaled + 0.5);
        if (units >= kFifteenDigits) return false;
        if (static_cast<double>(units) / kPowersOfTen[places] != magnitude) continue;
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, units).ptr;
        const std::size_t count = static_cast<std::size_t>(end - digits);
        if (value < 0) out += '-';
        if (count > places) {
            out.append(digits, count - places);
        } else {
            out += '0';
        }
        // The fraction without its trailing zeros, led by the zeros it needs.
        const char* fraction = count > places ? end - places : digits;
        while (end > fraction && end[-1] == '0') --end;
        if (end == fraction) return true;
        out += '.';
        if (count < places) out.append(places - count, '0');
        out.append(fraction, end);
        return true;
    }
    return false;
}

// Whether the shortest fixed text of a number is what "%.15g" writes: at most
// 15 significant digits, and a decimal exponent from -4 to 14, where %g
// writes fixed notation. The exact value then rounds to those digits.
bool ShortestIsGeneral(const char* text, const char* end) {
    if (*text == '-') ++text;
    const char* point = std::find(text, end, '.');
    int digits = 0;
    int exponent = static_cast<int>(point - text) - 1;
    if (point - text == 1 && *text == '0') {
        const char* first = point + 1;
        while (first < end && *first == '0') ++first;
        exponent = -static_cast<int>(first - point);
        digits = static_cast<int>(end - first);
    } else {
        digits = static_cast<int>(point - text) + static_cast<int>(end - std::min(end, point + 1));
    }
    return digits <= 15 && exponent >= -4 && exponent < 15;
}

}  // namespace

void AppendNumberText(std::string& out, double value) {
    if (AppendShortDecimal(out, value)) return;
    char text[400];
    if (std::isfinite(value) && value != 0) {
        const auto shortest =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        if (shortest.ec == std::errc() && ShortestIsGeneral(text, shortest.ptr)) {
            out.append(text, shortest.ptr);
            return;
        }
    }
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    out.append(text, written.ptr);
}

}  // namespace report
