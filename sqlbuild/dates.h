// The statement forms of date and date-time condition values: a date text
// read at fixed positions and written as a double-quoted month-day-year
// text, a date-time text inside a timestamp escape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sqlbuild {

struct DateParts {
    int year = 1900;
    int month = 1;
    int day = 1;
};

// Year (positions 6 to 9), month (12, 13) and day (16, 17) of a date value
// text; 1900-01-01 for a null text. None when the text is shorter than these
// positions or the month or day is out of range.
std::optional<DateParts> ParseDateValue(const char* text);

// A double quote, the month's abbreviation and a blank, the day, ", ", the
// year, a double quote. The month is 1 to 12.
std::string FormatDateText(int year, int month, int day);

// The statement form of a date (ValueType 9) or date-time (10) value. A date
// text that ParseDateValue cannot read becomes a quoted text literal, so that
// the server judges it.
std::string DateLiteral(const char* text, std::uint16_t valueType);

}  // namespace sqlbuild
