// The column-data operations: each reads one column of the current row of a
// statement in one form, from the bytes dbdata gives (through dbconvert and
// dbanydatecrack where they are not decoded here), and answers whether a
// value, a NULL or nothing could be read.
#pragma once

#include <cstdint>

#include "common/dblib.h"
#include "query/statement.h"

namespace vodrix {

enum ColumnAnswer : std::uint16_t {
    kColumnUnreadable = 0,
    kColumnValue = 1,
    kColumnNull = 2,            // the output holds 0, an empty text or a null pointer
    kColumnInvalid = 3,         // the value contradicts its type: a wrong length, no such date
    kColumnNotConvertible = 4,  // a type whose values have no text form here
};

// Room of ColumnText's buffer: 255 characters and the terminator.
inline constexpr int kColumnTextRoom = 256;

ColumnAnswer ColumnByte(const SqlStatement& statement, int column, std::uint8_t* value);
ColumnAnswer ColumnShort(const SqlStatement& statement, int column, std::int16_t* value);
ColumnAnswer ColumnLong(const SqlStatement& statement, int column, std::int32_t* value);
// The column's number in its own units (money and decimal as dbconvert gives
// them). A value of another length than its type's is invalid.
ColumnAnswer ColumnUnits(const SqlStatement& statement, int column, int typeCode, double* value);
// The text form: dates as "yyyy/mm/dd hh:mm:ss" (fractions and offsets
// dropped), times as "hh:mm:ss", binary as upper-case hex, uniqueidentifiers
// as the server prints them, character types as their bytes up to a zero
// byte, any other type as DB-Library converts it; at most 255 characters.
ColumnAnswer ColumnText(const SqlStatement& statement, char* text, int column, int typeCode);
// A character column's bytes, at most 255 of them: its text, which ends at a
// zero byte before that, as ColumnText gives it, but in place.
ColumnAnswer ColumnCharacters(const SqlStatement& statement, int column, const char** text,
                              std::uint32_t* length);
// The column's bytes and their whole length.
ColumnAnswer ColumnData(const SqlStatement& statement, int column, const void** data,
                        std::uint32_t* length);
// The parts of a datetime value, its days from 1900-01-01 and its
// three-hundredths of a second from midnight, as dbdatecrack gives them.
dblib::DateParts DateTimeParts(std::int32_t days, std::uint32_t ticks);
// The column's date split into parts; a NULL leaves `date` untouched. A day
// or time outside the calendar is invalid.
ColumnAnswer ColumnDate(const SqlStatement& statement, int column, int typeCode,
                        dblib::DateParts* date);

}  // namespace vodrix
