// The column-data operations of a statement's current row.
#include "query/column_data.h"

#include <cstdio>
#include <cstring>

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

// Copies the first `size` bytes of a column into a value of that size, when
// the column holds that many.
template <typename Value>
ColumnAnswer ReadFixed(const SqlStatement& statement, int column, Value* value) {
    *value = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    if (read.length < sizeof(Value)) return kColumnUnreadable;
    std::memcpy(value, read.bytes, sizeof(Value));
    return kColumnValue;
}

Conversion ConversionOf(int typeCode) {
    return ColumnTypeOf(typeCode, 0).conversion;
}

// Writes `value` as `digits` decimal digits when it fits them.
bool PutDigits(char*& at, int value, int digits) {
    if (value < 0) return false;
    for (int i = digits; i-- > 0;) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    at += digits;
    return value == 0;
}

// "YYYY/MM/DD hh:mm:ss", written digit by digit for the common years.
void DateText(const dblib::DateParts& date, char* text) {
    char* at = text;
    bool fits = PutDigits(at, date.Year, 4);
    *at++ = '/';
    fits = PutDigits(at, date.Month, 2) && fits;
    *at++ = '/';
    fits = PutDigits(at, date.Day, 2) && fits;
    *at++ = ' ';
    fits = PutDigits(at, date.Hour, 2) && fits;
    *at++ = ':';
    fits = PutDigits(at, date.Minute, 2) && fits;
    *at++ = ':';
    fits = PutDigits(at, date.Second, 2) && fits;
    *at = '\0';
    if (!fits)
        std::snprintf(text, kColumnTextRoom, "%04d/%02d/%02d %02d:%02d:%02d",
                      static_cast<int>(date.Year), static_cast<int>(date.Month),
                      static_cast<int>(date.Day), static_cast<int>(date.Hour),
                      static_cast<int>(date.Minute), static_cast<int>(date.Second));
}

constexpr std::uint32_t kDateTimeBytes = 8;
constexpr std::uint32_t kSmallDateTimeBytes = 4;
constexpr std::uint32_t kSmallMoneyBytes = 4;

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

ColumnAnswer ColumnNumber(const SqlStatement& statement, int column, int typeCode, double* value) {
    *value = 0;
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    switch (ConversionOf(typeCode)) {
        case Conversion::kFloat8: {
            if (read.length < sizeof(double)) return kColumnUnreadable;
            double number;
            std::memcpy(&number, read.bytes, sizeof number);
            *value = number * 100;
            return kColumnValue;
        }
        case Conversion::kFloat4: {
            if (read.length < sizeof(float)) return kColumnUnreadable;
            float number;
            std::memcpy(&number, read.bytes, sizeof number);
            *value = static_cast<double>(number) * 100;
            return kColumnValue;
        }
        case Conversion::kExactNumber: {
            // A nullable money column converts by its length, as money does.
            int sourceType = typeCode;
            if (typeCode == dblib::type::kMoneyN)
                sourceType =
                    read.length == kSmallMoneyBytes ? dblib::type::kMoney4 : dblib::type::kMoney;
            double number = 0;
            if (dblib::Convert(statement.Connection(), sourceType, read.bytes,
                               static_cast<std::int32_t>(read.length), dblib::type::kFloat8,
                               &number, 0) != -1)
                *value = number * 100;
            return kColumnValue;
        }
        default:
            return kColumnUnreadable;
    }
}

ColumnAnswer ColumnDate(const SqlStatement& statement, int column, int typeCode,
                        dblib::DateParts* date) {
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    // A nullable date column is a datetime or a smalldatetime by its length.
    if (typeCode == dblib::type::kDateTimeN)
        typeCode =
            read.length == kSmallDateTimeBytes ? dblib::type::kDateTime4 : dblib::type::kDateTime;
    std::uint8_t dateTime[kDateTimeBytes];
    if (typeCode == dblib::type::kDateTime) {
        if (read.length < kDateTimeBytes) return kColumnUnreadable;
        std::memcpy(dateTime, read.bytes, kDateTimeBytes);
    } else if (typeCode == dblib::type::kDateTime4) {
        if (read.length < kSmallDateTimeBytes) return kColumnUnreadable;
        if (dblib::Convert(statement.Connection(), dblib::type::kDateTime4, read.bytes,
                           kSmallDateTimeBytes, dblib::type::kDateTime, dateTime,
                           kDateTimeBytes) == -1)
            return kColumnUnreadable;
    } else {
        return kColumnUnreadable;
    }
    dblib::DateParts parts;
    if (!dblib::DateCrack(statement.Connection(), parts, dateTime)) return kColumnUnreadable;
    *date = parts;
    return kColumnValue;
}

ColumnAnswer ColumnText(const SqlStatement& statement, char* text, int column, int typeCode) {
    text[0] = '\0';
    const Conversion conversion = ConversionOf(typeCode);
    if (conversion == Conversion::kDateTime) {
        dblib::DateParts date;
        ColumnAnswer answer = ColumnDate(statement, column, typeCode, &date);
        if (answer == kColumnValue) DateText(date, text);
        return answer;
    }
    ColumnBytes read = ReadColumn(statement, column);
    if (read.answer != kColumnValue) return read.answer;
    constexpr std::uint32_t kMaxText = kColumnTextRoom - 1;
    std::uint32_t written = 0;
    if (conversion == Conversion::kHexadecimal) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (std::uint32_t i = 0; i < read.length && written < kMaxText; ++i) {
            text[written++] = kHex[read.bytes[i] >> 4];
            if (written < kMaxText) text[written++] = kHex[read.bytes[i] & 0x0F];
        }
    } else {
        while (written < read.length && written < kMaxText && read.bytes[written] != 0) {
            text[written] = static_cast<char>(read.bytes[written]);
            ++written;
        }
    }
    text[written] = '\0';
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
