// Quote doubling and the numeric literal test.
#include "sqlbuild/literals.h"

namespace sqlbuild {

namespace {

// Doubles single quotes and recognizes numbers by moving one position from left to right over
// sign, digits, point and exponent, each step advancing it only past what it accepts.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips the digits at `at`; answers how many there were.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - start;
}

}  // namespace

std::string DoubleQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'') out += c;
    }
    return out;
}

bool IsNumericLiteral(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = SkipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += SkipDigits(text, at);
    }
    // Digits on either side of the point count together, so "5." and ".5" pass while "." and "-"
    // stop here.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (SkipDigits(text, at) == 0) return false;
    }
    // Leftover text, such as a trailing blank or the second point of "1.2.3", makes the value not
    // numeric.
    return at == text.size();
}

}  // namespace sqlbuild
