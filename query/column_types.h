// Every column type code DB-Library reports, in one table: the field that
// holds a result column of the type in a record image, the store field it is
// saved in, and how its value is read. The field kinds a store letter reads
// back as are in a second, smaller table, one row per letter.
#pragma once

#include <cstdint>

namespace vodrix {

// How a column's value is read from the current row.
enum class Conversion : std::uint8_t {
    kByte,           // one unsigned byte
    kBit,            // one byte, 0 or 1
    kShort,          // a signed 16-bit integer
    kLong,           // a signed 32-bit integer
    kIntegerN,       // an integer of 1, 2, 4 or 8 bytes by its length, in hundredths
    kBigInt,         // a signed 64-bit integer, in hundredths
    kFloat4,         // a 4-byte float, in hundredths
    kFloat8,         // an 8-byte double, in hundredths
    kFloatN,         // a float of 4 or 8 bytes by its length, in hundredths
    kExactNumber,    // money and decimal as dbconvert gives them, in hundredths
    kDateTime,       // datetime and smalldatetime cracked, as "YYYY/MM/DD hh:mm:ss"
    kLaterDateTime,  // date, datetime2 and datetimeoffset cracked, the same text
    kTimeOfDay,      // time cracked, as "hh:mm:ss"
    kCharacters,     // the bytes as characters, up to a zero byte
    kHexadecimal,    // every byte as two upper-case hexadecimal digits
    kGuid,           // 16 bytes as the 36-character text of a uniqueidentifier
    kConvertedText,  // the text dbconvert gives; a column it cannot convert is an error
    kMemo,           // the bytes whole, as a text memo
    kPicture,        // the bytes whole, as a binary memo
};

// How a width follows from a column's MaxLength.
enum class Measure : std::uint8_t {
    kFixed,           // the given value
    kLength,          // MaxLength
    kLengthPlusOne,   // MaxLength + 1: text and its terminator
    kHexLength,       // 2 * MaxLength: two hexadecimal digits a byte
    kHexTextPlusOne,  // the hexadecimal text, at most 255 characters, and its terminator
    kText,            // MaxLength, cut to 1 to 253: a "C" field
    kHexText,         // 2 * MaxLength, cut to 1 to 253
};

struct Width {
    Measure measure;
    std::uint16_t value;  // for kFixed
};

struct ColumnTypeRow {
    int typeCode;
    // The row serves columns whose MaxLength is at most this; the next row
    // of the same code serves longer ones.
    std::int32_t upToLength;
    const char* name;  // the server type, for messages
    std::uint16_t kind;
    Width width;       // bytes in a record image
    Width storeWidth;  // the FieldDescription's store width
    char letter;       // the store field's type letter
    Width fieldWidth;  // the store field's width
    std::int32_t decimals;
    Conversion conversion;
    std::uint8_t dataLength;  // bytes every value has; 0 when it varies
};

// The row of a column of `typeCode` and `maxLength`; for a code the table
// does not list, the row of unknown codes (text through dbconvert).
const ColumnTypeRow& ColumnTypeOf(int typeCode, std::int32_t maxLength);

// The row a value of `typeCode` is read by, whatever the column's MaxLength:
// ColumnTypeOf(typeCode, 0) in one step, for every field of every row.
const ColumnTypeRow& ReadingTypeOf(int typeCode);

// A width for a column's MaxLength; widths beyond 16 bits are kept, for the
// record check to refuse.
std::int64_t Resolve(Width width, std::int32_t maxLength);

// How a field of a store type letter reads back.
struct StoreLetterRow {
    char letter;
    std::uint16_t kind;
    bool terminated;  // the image holds the text and its terminator: width + 1
    int typeClass;    // the TypeCode of the FieldDescription
};

// The row of `letter`, either case; letters the table does not know read
// back as "C".
const StoreLetterRow& StoreLetterOf(int letter);

}  // namespace vodrix
