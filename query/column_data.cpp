// The column-data operations of a statement's current row.
#include "query/column_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "query/column_types.h"

namespace vodrix {

namespace {

// The common first step: the column's length, its bytes, or NULL.
struct ColumnBytes {
    ColumnAnswer answer = kColumnUnreadable;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

ColumnBytes ReadColumn(const SqlStatement& statement, int column) {
    ColumnBytes read;
    std::int32_t length = dblib::DataLength(statement.Connection(), column);
    if (length < 0) return read;
    if (length == 0) {
        read.answer = kColumnNull;
        return read;
    }
    read.bytes = dblib::Data(statement.Connection(), column);
    if (!read.bytes) return read;
    read.answer = kColumnValue;
    read.length = static_cast<std::uint32_t>(length);
    return read;
}

// Copies a column of exactly the value's size into the value; a value of
// another length contradicts its type.
template <typename Value>
ColumnAnswer ReadFixed(const SqlStatement& statement, int column, Value* value) {
    *value = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    if (read.length != sizeof(Value)) return kColumnInvalid;
    std::memcpy(value, read.bytes, sizeof(Value));
    return kColumnValue;
}

// A value from a column's bytes, which DB-Library gives in the machine's order.
template <typename Value>
Value Load(const std::uint8_t* bytes) {
    Value value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

Conversion ConversionOf(int typeCode) {
    return ReadingTypeOf(typeCode).conversion;
}

// Writes a value of 0 to 99 as two digits.
void PutPair(char* at, std::int32_t value) {
    const auto digits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<char>('0' + digits / 10);
    at[1] = static_cast<char>('0' + digits % 10);
}

// "hh:mm:ss" of a time the calendar holds, written at `at`.
void PutTime(const dblib::DateParts& time, char* at) {
    PutPair(at, time.Hour);
    at[2] = ':';
    PutPair(at + 3, time.Minute);
    at[5] = ':';
    PutPair(at + 6, time.Second);
}

// "YYYY/MM/DD hh:mm:ss" of a day and time the calendar holds (InCalendar).
void DateText(const dblib::DateParts& date, char* text) {
    PutPair(text, date.Year / 100);
    PutPair(text + 2, date.Year % 100);
    text[4] = '/';
    PutPair(text + 5, date.Month);
    text[7] = '/';
    PutPair(text + 8, date.Day);
    text[10] = ' ';
    PutTime(date, text + 11);
    text[19] = '\0';
}

// "hh:mm:ss" of a time the calendar holds.
void TimeText(const dblib::DateParts& time, char* text) {
    PutTime(time, text);
    text[8] = '\0';
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A day and time of the calendar the server's types hold: years 1 to 9999.
bool InCalendar(const dblib::DateParts& date) {
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.Year < 1 || date.Year > 9999 || date.Month < 1 || date.Month > 12) return false;
    int days = kDaysInMonth[date.Month - 1] + (date.Month == 2 && IsLeapYear(date.Year) ? 1 : 0);
    return date.Day >= 1 && date.Day <= days && date.Hour >= 0 && date.Hour < 24 &&
           date.Minute >= 0 && date.Minute < 60 && date.Second >= 0 && date.Second < 60 &&
           date.Millisecond >= 0 && date.Millisecond < 1000;
}

constexpr std::uint32_t kDateTimeBytes = 8;
constexpr std::uint32_t kSmallDateTimeBytes = 4;
constexpr std::uint32_t kSmallMoneyBytes = 4;
constexpr std::uint32_t kMoneyBytes = 8;
constexpr std::uint32_t kGuidBytes = 16;
// datetime counts days from 1900-01-01 (1753-01-01 to 9999-12-31) and
// three-hundredths of a second within the day; smalldatetime minutes.
constexpr std::int32_t kFirstDateTimeDay = -53690;
constexpr std::int32_t kLastDateTimeDay = 2958463;
constexpr std::uint32_t kDateTimeTicksPerDay = 300u * 86400u;
constexpr std::uint16_t kMinutesPerDay = 1440;
constexpr std::uint32_t kDateTimeTicksPerMinute = 300u * 60u;

// A datetime value the calendar holds.
bool DateTimeInRange(const std::uint8_t* bytes) {
    std::int32_t days = Load<std::int32_t>(bytes);
    std::uint32_t ticks = Load<std::uint32_t>(bytes + 4);
    return days >= kFirstDateTimeDay && days <= kLastDateTimeDay && ticks < kDateTimeTicksPerDay;
}

// The text of a 16-byte uniqueidentifier as the server prints it: the first
// three groups are little-endian numbers, the last two the bytes in order.
void GuidText(const std::uint8_t* bytes, char* text) {
    static constexpr int kOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7,  6,
                                     -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789ABCDEF";
    char* at = text;
    for (int index : kOrder) {
        if (index < 0) {
            *at++ = '-';
            continue;
        }
        *at++ = kHex[bytes[index] >> 4];
        *at++ = kHex[bytes[index] & 0x0F];
    }
    *at = '\0';
}

// Money and decimal values decoded from their bytes, where dividing two
// doubles that hold their integers exactly gives what dbconvert gives: the
// division rounds the exact quotient once, as reading the value's whole
// decimal text does. Where doubles are computed in wider registers that
// rounding is done twice, so there, as for magnitudes from 2^53 and scales
// past 22, false leaves the value to dbconvert.
constexpr std::uint64_t kExactWholes = std::uint64_t{1} << 53;
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMoneyScale = 4;

// A decimal as DB-Library holds it: precision, scale, a sign byte (1 for
// negative), then the magnitude's bytes, most significant first, as many as
// the largest magnitude of the precision needs.
constexpr std::uint32_t kDecimalHead = 3;
constexpr int kMaxPrecision = 38;
constexpr std::uint8_t kMagnitudeBytes[kMaxPrecision + 1] = {
    0, 1, 1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  5,  6,  6,  7,  7,  8,  8, 8,
    9, 9, 10, 10, 10, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16};

bool Quotient(std::uint64_t magnitude, bool negative, int scale, double& number) {
#if FLT_EVAL_METHOD == 0
    if (magnitude >= kExactWholes || scale < 0 ||
        scale >= static_cast<int>(std::size(kExactPowersOfTen)))
        return false;
    double quotient = static_cast<double>(magnitude) / kExactPowersOfTen[scale];
    number = negative ? -quotient : quotient;
    return true;
#else
    (void)magnitude, (void)negative, (void)scale, (void)number;
    return false;
#endif
}

bool DecodedExactly(int sourceType, const ColumnBytes& read, double& number) {
    const std::uint8_t* bytes = read.bytes;
    if (sourceType == dblib::type::kMoney4 && read.length == kSmallMoneyBytes) {
        std::int32_t units = Load<std::int32_t>(bytes);
        return Quotient(
            units < 0 ? 0u - static_cast<std::uint32_t>(units) : static_cast<std::uint32_t>(units),
            units < 0, kMoneyScale, number);
    }
    if (sourceType == dblib::type::kMoney && read.length == kMoneyBytes) {
        // The high half first, each in the machine's order.
        std::uint64_t bits = static_cast<std::uint64_t>(Load<std::uint32_t>(bytes)) << 32 |
                             Load<std::uint32_t>(bytes + 4);
        const bool negative = (bits >> 63) != 0;
        return Quotient(negative ? 0 - bits : bits, negative, kMoneyScale, number);
    }
    if (read.length < kDecimalHead || bytes[0] > kMaxPrecision) return false;
    const std::uint32_t count = kMagnitudeBytes[bytes[0]];
    if (read.length < kDecimalHead + count || bytes[2] > 1) return false;
    std::uint64_t magnitude = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (magnitude >= kExactWholes) return false;
        magnitude = magnitude << 8 | bytes[kDecimalHead + i];
    }
    return Quotient(magnitude, bytes[2] == 1, bytes[1], number);
}

// The column's value in DB-Library's own text form, at most 255 characters;
// false when it has none.
bool ConvertedText(const SqlStatement& statement, int typeCode, const ColumnBytes& read,
                   char* text) {
    // Every value's text fits twice its bytes and a number's or a date's digits.
    std::vector<char> converted(2 * static_cast<std::size_t>(read.length) + 64);
    std::int32_t length = dblib::Convert(
        statement.Connection(), typeCode, read.bytes, static_cast<std::int32_t>(read.length),
        dblib::type::kChar, converted.data(), static_cast<std::int32_t>(converted.size()));
    if (length < 0) return false;
    std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(length), kColumnTextRoom - 1);
    kept = std::min(kept, converted.size());
    std::size_t written = 0;
    while (written < kept && converted[written] != '\0') {
        text[written] = converted[written];
        ++written;
    }
    text[written] = '\0';
    return true;
}

}  // namespace

ColumnAnswer ColumnByte(const SqlStatement& statement, int column, std::uint8_t* value) {
    return ReadFixed(statement, column, value);
}

ColumnAnswer ColumnShort(const SqlStatement& statement, int column, std::int16_t* value) {
    return ReadFixed(statement, column, value);
}

ColumnAnswer ColumnLong(const SqlStatement& statement, int column, std::int32_t* value) {
    return ReadFixed(statement, column, value);
}

ColumnAnswer ColumnUnits(const SqlStatement& statement, int column, int typeCode, double* value) {
    *value = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    double number = 0;
    const ColumnTypeRow& type = ReadingTypeOf(typeCode);
    switch (type.conversion) {
        case Conversion::kFloat8:
            if (read.length != sizeof(double)) return kColumnInvalid;
            number = Load<double>(read.bytes);
            break;
        case Conversion::kFloat4:
            if (read.length != sizeof(float)) return kColumnInvalid;
            number = static_cast<double>(Load<float>(read.bytes));
            break;
        case Conversion::kFloatN:
            if (read.length == sizeof(double))
                number = Load<double>(read.bytes);
            else if (read.length == sizeof(float))
                number = static_cast<double>(Load<float>(read.bytes));
            else
                return kColumnInvalid;
            break;
        case Conversion::kBigInt:
            if (read.length != sizeof(std::int64_t)) return kColumnInvalid;
            number = static_cast<double>(Load<std::int64_t>(read.bytes));
            break;
        case Conversion::kIntegerN:
            switch (read.length) {
                case 1:
                    number = read.bytes[0];
                    break;
                case 2:
                    number = Load<std::int16_t>(read.bytes);
                    break;
                case 4:
                    number = Load<std::int32_t>(read.bytes);
                    break;
                case 8:
                    number = static_cast<double>(Load<std::int64_t>(read.bytes));
                    break;
                default:
                    return kColumnInvalid;
            }
            break;
        case Conversion::kExactNumber: {
            // A nullable money column converts by its length, as money does.
            int sourceType = typeCode;
            if (typeCode == dblib::type::kMoneyN) {
                if (read.length != kSmallMoneyBytes && read.length != kMoneyBytes)
                    return kColumnInvalid;
                sourceType =
                    read.length == kSmallMoneyBytes ? dblib::type::kMoney4 : dblib::type::kMoney;
            } else if (std::uint8_t fixed = type.dataLength; fixed != 0 && read.length != fixed) {
                return kColumnInvalid;
            }
            // A value DB-Library cannot convert is put as 0.
            if (!DecodedExactly(sourceType, read, number) &&
                dblib::Convert(statement.Connection(), sourceType, read.bytes,
                               static_cast<std::int32_t>(read.length), dblib::type::kFloat8,
                               &number, 0) == -1)
                number = 0;
            break;
        }
        default:
            return kColumnUnreadable;
    }
    // The server's numbers are finite: infinity or NaN contradicts the type.
    if (!std::isfinite(number)) return kColumnInvalid;
    *value = number;
    return kColumnValue;
}

dblib::DateParts DateTimeParts(std::int32_t days, std::uint32_t ticks) {
    // Days counted from 0000-03-01, so that a year's leap day is its last:
    // then eras of 400 years, years of the era, and months of 153 days in five.
    constexpr std::int64_t kDaysFromMarchZeroTo1900 = 693901;
    constexpr std::int64_t kDaysPerEra = 146097;
    const std::int64_t fromMarch = days + kDaysFromMarchZeroTo1900;
    const std::int64_t era =
        (fromMarch >= 0 ? fromMarch : fromMarch - (kDaysPerEra - 1)) / kDaysPerEra;
    const std::int64_t dayOfEra = fromMarch - era * kDaysPerEra;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / (kDaysPerEra - 1)) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    dblib::DateParts parts;
    parts.Day = static_cast<std::int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    parts.Month =
        static_cast<std::int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    parts.Year = static_cast<std::int32_t>(yearOfEra + era * 400 + (parts.Month <= 2 ? 1 : 0));
    const std::uint32_t seconds = ticks / 300;
    parts.Hour = static_cast<std::int32_t>(seconds / 3600);
    parts.Minute = static_cast<std::int32_t>(seconds / 60 % 60);
    parts.Second = static_cast<std::int32_t>(seconds % 60);
    parts.Millisecond = static_cast<std::int32_t>((ticks % 300 * 1000 + 150) / 300);
    return parts;
}

ColumnAnswer ColumnDate(const SqlStatement& statement, int column, int typeCode,
                        dblib::DateParts* date) {
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    dblib::DateParts parts;
    const Conversion conversion = ConversionOf(typeCode);
    if (conversion == Conversion::kLaterDateTime || conversion == Conversion::kTimeOfDay) {
        if (!dblib::CrackLaterDate(statement.Connection(), typeCode, read.bytes, read.length,
                                   parts))
            return kColumnInvalid;
        // A time of day has no date of its own.
        if (typeCode == dblib::type::kTime) parts.Year = 1, parts.Month = 1, parts.Day = 1;
        if (!InCalendar(parts)) return kColumnInvalid;
        *date = parts;
        return kColumnValue;
    }
    if (conversion != Conversion::kDateTime) return kColumnUnreadable;
    // A nullable date column is a datetime or a smalldatetime by its length.
    if (typeCode == dblib::type::kDateTimeN)
        typeCode =
            read.length == kSmallDateTimeBytes ? dblib::type::kDateTime4 : dblib::type::kDateTime;
    if (typeCode == dblib::type::kDateTime) {
        if (read.length != kDateTimeBytes || !DateTimeInRange(read.bytes)) return kColumnInvalid;
        parts = DateTimeParts(Load<std::int32_t>(read.bytes), Load<std::uint32_t>(read.bytes + 4));
    } else {
        const std::uint16_t minutes = Load<std::uint16_t>(read.bytes + 2);
        if (read.length != kSmallDateTimeBytes || minutes >= kMinutesPerDay) return kColumnInvalid;
        parts = DateTimeParts(Load<std::uint16_t>(read.bytes), minutes * kDateTimeTicksPerMinute);
    }
    if (!InCalendar(parts)) return kColumnInvalid;
    *date = parts;
    return kColumnValue;
}

ColumnAnswer ColumnText(const SqlStatement& statement, char* text, int column, int typeCode) {
    text[0] = '\0';
    const Conversion conversion = ConversionOf(typeCode);
    if (conversion == Conversion::kDateTime || conversion == Conversion::kLaterDateTime ||
        conversion == Conversion::kTimeOfDay) {
        dblib::DateParts date;
        ColumnAnswer answer = ColumnDate(statement, column, typeCode, &date);
        if (answer != kColumnValue) return answer;
        if (conversion == Conversion::kTimeOfDay)
            TimeText(date, text);
        else
            DateText(date, text);
        return answer;
    }
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    constexpr std::uint32_t kMaxText = kColumnTextRoom - 1;
    std::uint32_t written = 0;
    switch (conversion) {
        case Conversion::kHexadecimal: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (std::uint32_t i = 0; i < read.length && written < kMaxText; ++i) {
                text[written++] = kHex[read.bytes[i] >> 4];
                if (written < kMaxText) text[written++] = kHex[read.bytes[i] & 0x0F];
            }
            break;
        }
        case Conversion::kGuid:
            if (read.length != kGuidBytes) return kColumnInvalid;
            GuidText(read.bytes, text);
            return kColumnValue;
        case Conversion::kCharacters:
            while (written < read.length && written < kMaxText && read.bytes[written] != 0) {
                text[written] = static_cast<char>(read.bytes[written]);
                ++written;
            }
            break;
        default:
            // Never the bytes as characters: DB-Library's text of the value, or an error.
            return ConvertedText(statement, typeCode, read, text) ? kColumnValue
                                                                  : kColumnNotConvertible;
    }
    text[written] = '\0';
    return kColumnValue;
}

ColumnAnswer ColumnCharacters(const SqlStatement& statement, int column, const char** text,
                              std::uint32_t* length) {
    *text = nullptr;
    *length = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    *text = reinterpret_cast<const char*>(read.bytes);
    *length = std::min<std::uint32_t>(read.length, kColumnTextRoom - 1);
    return kColumnValue;
}

ColumnAnswer ColumnData(const SqlStatement& statement, int column, const void** data,
                        std::uint32_t* length) {
    *data = nullptr;
    *length = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    *data = read.bytes;
    *length = read.length;
    return kColumnValue;
}

}  // namespace vodrix
