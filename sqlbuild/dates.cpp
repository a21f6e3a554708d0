// Reading date value texts and writing date and timestamp literals.
#include "sqlbuild/dates.h"

#include "sqlbuild/literals.h"
#include "sqlbuild/records.h"
#include "vodrix.h"

namespace sqlbuild {

namespace {

constexpr std::size_t kDateTextLength = 18;

const char* const kMonths[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                 "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

// The decimal number in text[start, start + size): leading blanks skipped,
// an optional sign, then digits up to the first other character.
int ReadNumber(const char* text, std::size_t start, std::size_t size) {
    std::size_t at = start, end = start + size;
    while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < end && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int value = 0;
    for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + (text[at] - '0');
    return negative ? -value : value;
}

// `text` with its single quotes doubled, between `open` and `close`.
std::string Enclosed(std::string_view open, const char* text, std::string_view close) {
    std::string out(open);
    out += DoubleQuotes(TextOf(text));
    out += close;
    return out;
}

}  // namespace

std::optional<DateParts> ParseDateValue(const char* text) {
    if (!text) return DateParts{};
    for (std::size_t at = 0; at < kDateTextLength; ++at)
        if (!text[at]) return std::nullopt;
    DateParts parts{ReadNumber(text, 6, 4), ReadNumber(text, 12, 2), ReadNumber(text, 16, 2)};
    if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31) return std::nullopt;
    return parts;
}

std::string FormatDateText(int year, int month, int day) {
    std::string out = "\"";
    if (month >= 1 && month <= 12) out += kMonths[month - 1];
    out += std::to_string(day);
    out += ", ";
    out += std::to_string(year);
    out += '"';
    return out;
}

std::string DateLiteral(const char* text, std::uint16_t valueType) {
    if (valueType == kValueDateTime) return Enclosed("{ts '", text, "0'}");
    std::optional<DateParts> parts = ParseDateValue(text);
    if (!parts) return Enclosed("'", text, "'");
    return FormatDateText(parts->year, parts->month, parts->day);
}

}  // namespace sqlbuild
