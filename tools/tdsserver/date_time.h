// Date and time texts: the forms clients write (ISO, "Jan 31, 1999", US
// numeric), the one canonical text the server stores and compares
// ("YYYY-MM-DD HH:MM:SS.fff"), and the wire encodings of datetime and
// smalldatetime (days since 1900-01-01 plus 1/300 seconds or minutes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

struct DateTimeValue {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Accepts ISO ("1999-01-31", "1999-01-31 13:45:00.123", 'T' separator), the
// month-name form ("Jan 31, 1999 1:45PM") and "01/31/1999"; rejects the rest.
std::optional<DateTimeValue> ParseDateTime(std::string_view text);
std::string CanonicalText(const DateTimeValue& v);

std::int64_t DaysSince1900(const DateTimeValue& v);
// Wire datetime: days (signed 32) and 1/300 second ticks since midnight.
void ToDateTimeWire(const DateTimeValue& v, std::int32_t& days, std::uint32_t& ticks);
// Wire smalldatetime: days (unsigned 16) and minutes; false when out of range.
bool ToSmallDateTimeWire(const DateTimeValue& v, std::uint16_t& days, std::uint16_t& minutes);

}  // namespace tds
