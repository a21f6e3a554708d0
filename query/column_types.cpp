// The table of column types and the table of store letters; see column_types.h.
#include "query/column_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <limits>

#include "common/dblib.h"
#include "vodfield.h"

namespace vodrix {

namespace {

namespace type = dblib::type;
namespace type_class = dblib::type_class;
using C = Conversion;
using M = Measure;

constexpr std::int32_t kAnyLength = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLongestText = 253;  // the widest "C" store field

constexpr Width Fixed(std::uint16_t value) {
    return {M::kFixed, value};
}
constexpr Width By(Measure measure) {
    return {measure, 0};
}

// Numbers of kind 6, in hundredths: "F" fields of 20 characters with 5
// decimals. (Integers of kinds 0, 2 and 4 are "N" fields of the same size.)
constexpr ColumnTypeRow Number(int code, std::int32_t upTo, const char* name, Conversion how,
                               std::uint8_t dataLength) {
    return {code, upTo, name, kFieldDouble, Fixed(8), Fixed(8), 'F', Fixed(20), 5, how, dataLength};
}
// Dates and times are text fields.
constexpr ColumnTypeRow DateText(int code, std::int32_t upTo, const char* name, Conversion how,
                                 std::uint16_t storeWidth, std::uint16_t fieldWidth,
                                 std::uint8_t dataLength) {
    return {code,
            upTo,
            name,
            kFieldText,
            Fixed(static_cast<std::uint16_t>(storeWidth + 1)),
            Fixed(storeWidth),
            'C',
            Fixed(fieldWidth),
            0,
            how,
            dataLength};
}
constexpr ColumnTypeRow TextMemo(int code, std::int32_t upTo, const char* name) {
    return {code, upTo, name, kFieldMemo, Fixed(10), Fixed(10), 'M', Fixed(10), 0, C::kMemo, 0};
}

// One row per type code, and per length range where the length decides; a
// code's rows stand together, shortest range first. Types a server of the
// older protocols downgrades (bigint to decimal, the later date types to
// nvarchar, the max types to text, ntext and image) need no row of their own
// there: the rows of what arrives serve them.
constexpr ColumnTypeRow kColumnTypes[] = {
    {type::kInt1, kAnyLength, "tinyint", kFieldByte, Fixed(1), Fixed(1), 'N', Fixed(20), 5,
     C::kByte, 1},
    {type::kBit, kAnyLength, "bit", kFieldBit, Fixed(1), Fixed(1), 'L', Fixed(1), 0, C::kBit, 1},
    {type::kBitN, kAnyLength, "bit", kFieldBit, Fixed(1), Fixed(1), 'L', Fixed(1), 0, C::kBit, 1},
    {type::kInt2, kAnyLength, "smallint", kFieldShort, Fixed(2), By(M::kLength), 'N', Fixed(20), 5,
     C::kShort, 2},
    {type::kInt4, kAnyLength, "int", kFieldLong, Fixed(4), By(M::kLength), 'N', Fixed(20), 5,
     C::kLong, 4},
    Number(type::kIntN, kAnyLength, "int", C::kIntegerN, 0),
    Number(type::kInt8, kAnyLength, "bigint", C::kBigInt, 8),
    Number(type::kFloat4, kAnyLength, "real", C::kFloat4, 4),
    Number(type::kFloat8, kAnyLength, "float", C::kFloat8, 8),
    Number(type::kFloatN, kAnyLength, "float", C::kFloatN, 0),
    Number(type::kMoney, kAnyLength, "money", C::kExactNumber, 8),
    Number(type::kMoney4, kAnyLength, "smallmoney", C::kExactNumber, 4),
    Number(type::kMoneyN, kAnyLength, "money", C::kExactNumber, 0),
    Number(type::kDecimal, kAnyLength, "decimal", C::kExactNumber, 0),
    Number(type::kNumeric, kAnyLength, "numeric", C::kExactNumber, 0),
    Number(type::kDecimalLegacy, kAnyLength, "decimal", C::kExactNumber, 0),
    Number(type::kNumericLegacy, kAnyLength, "numeric", C::kExactNumber, 0),
    {type::kChar, kAnyLength, "char", kFieldText, By(M::kLengthPlusOne), By(M::kLength), 'C',
     By(M::kText), 0, C::kCharacters, 0},
    {type::kVarChar, kLongestText, "varchar", kFieldText, By(M::kLengthPlusOne), By(M::kLength),
     'C', By(M::kText), 0, C::kCharacters, 0},
    TextMemo(type::kVarChar, kAnyLength, "varchar"),
    {type::kNationalChar, kAnyLength, "nvarchar", kFieldText, Fixed(255), Fixed(254), 'C',
     Fixed(kLongestText), 0, C::kCharacters, 0},
    {type::kBinary, kAnyLength, "binary", kFieldText, By(M::kHexTextPlusOne), By(M::kHexLength),
     'C', By(M::kHexText), 0, C::kHexadecimal, 0},
    {type::kUniqueIdentifier, kAnyLength, "uniqueidentifier", kFieldText, Fixed(37), Fixed(36), 'C',
     Fixed(36), 0, C::kGuid, 16},
    DateText(type::kDateTime4, kAnyLength, "smalldatetime", C::kDateTime, 22, 23, 4),
    DateText(type::kDateTime, kAnyLength, "datetime", C::kDateTime, 22, 22, 8),
    DateText(type::kDateTimeN, 4, "smalldatetime", C::kDateTime, 22, 23, 0),
    DateText(type::kDateTimeN, kAnyLength, "datetime", C::kDateTime, 22, 22, 0),
    DateText(type::kDate, kAnyLength, "date", C::kLaterDateTime, 22, 22, 0),
    DateText(type::kDateTime2, kAnyLength, "datetime2", C::kLaterDateTime, 22, 22, 0),
    DateText(type::kDateTimeOffset, kAnyLength, "datetimeoffset", C::kLaterDateTime, 22, 22, 0),
    DateText(type::kTime, kAnyLength, "time", C::kTimeOfDay, 8, 8, 0),
    {type::kText, kAnyLength, "text", kFieldMemo, Fixed(8), Fixed(8), 'M', Fixed(10), 0, C::kMemo,
     0},
    {type::kNationalText, kAnyLength, "ntext", kFieldMemo, Fixed(8), Fixed(8), 'M', Fixed(10), 0,
     C::kMemo, 0},
    TextMemo(type::kXml, kAnyLength, "xml"),
    {type::kVarBinary, kAnyLength, "varbinary", kFieldMemo, Fixed(8), Fixed(8), 'M', Fixed(10), 0,
     C::kMemo, 0},
    {type::kImage, kAnyLength, "image", kFieldPicture, Fixed(10), Fixed(1), 'B', Fixed(10), 0,
     C::kPicture, 0},
    {type::kVariant, kAnyLength, "sql_variant", kFieldText, Fixed(255), Fixed(254), 'C',
     Fixed(kLongestText), 0, C::kConvertedText, 0},
};

// Any other code: its text through dbconvert, in a field as wide as
// national text. sql_variant is read so too, but FreeTDS hands over only
// its value's bytes, which dbconvert cannot convert: an error names it.
constexpr ColumnTypeRow kUnknownType = {0,          kAnyLength,        "",  kFieldText,
                                        Fixed(255), Fixed(254),        'C', Fixed(kLongestText),
                                        0,          C::kConvertedText, 0};

constexpr StoreLetterRow kStoreLetters[] = {
    {'C', kFieldText, true, type_class::kChar},
    {'L', kFieldByte, true, type_class::kTinyInt},
    {'D', kFieldDate, false, type_class::kDate},
    {'T', kFieldTime, false, type_class::kTime},
    {'M', kFieldMemo, false, type_class::kLongText},
    {'B', kFieldPicture, false, type_class::kLongText},
    {'N', kFieldLong, false, type_class::kInteger},
    {'F', kFieldDouble, false, type_class::kDouble},
};

// Where each type code's rows begin, -1 for a code without rows: every field
// of every row transferred looks its type up.
constexpr int kTypeCodes = 256;
constexpr auto kFirstRowOf = [] {
    std::array<std::int16_t, kTypeCodes> first{};
    first.fill(-1);
    for (std::size_t i = std::size(kColumnTypes); i-- > 0;)
        first[static_cast<std::size_t>(kColumnTypes[i].typeCode)] = static_cast<std::int16_t>(i);
    return first;
}();

// A value is read by its code's first row, the one ColumnTypeOf finds for a
// MaxLength of 0.
static_assert([] {
    for (const ColumnTypeRow& row : kColumnTypes)
        if (row.upToLength < 0) return false;
    return true;
}());

// The lookup reads a code's rows from its first on: they must stand together.
static_assert([] {
    for (std::size_t i = 1; i < std::size(kColumnTypes); ++i) {
        const int code = kColumnTypes[i].typeCode;
        if (code != kColumnTypes[i - 1].typeCode &&
            kFirstRowOf[static_cast<std::size_t>(code)] != static_cast<std::int16_t>(i))
            return false;
    }
    return true;
}());

}  // namespace

const ColumnTypeRow& ColumnTypeOf(int typeCode, std::int32_t maxLength) {
    if (typeCode < 0 || typeCode >= kTypeCodes) return kUnknownType;
    const int first = kFirstRowOf[static_cast<std::size_t>(typeCode)];
    if (first < 0) return kUnknownType;
    for (std::size_t i = static_cast<std::size_t>(first);
         i < std::size(kColumnTypes) && kColumnTypes[i].typeCode == typeCode; ++i) {
        if (maxLength <= kColumnTypes[i].upToLength) return kColumnTypes[i];
    }
    return kUnknownType;
}

const ColumnTypeRow& ReadingTypeOf(int typeCode) {
    if (typeCode < 0 || typeCode >= kTypeCodes) return kUnknownType;
    const int first = kFirstRowOf[static_cast<std::size_t>(typeCode)];
    return first < 0 ? kUnknownType : kColumnTypes[static_cast<std::size_t>(first)];
}

std::int64_t Resolve(Width width, std::int32_t maxLength) {
    const std::int64_t length = maxLength;
    switch (width.measure) {
        case M::kFixed:
            return width.value;
        case M::kLength:
            return length;
        case M::kLengthPlusOne:
            return length + 1;
        case M::kHexLength:
            return 2 * length;
        case M::kHexTextPlusOne:
            return std::min<std::int64_t>(2 * length, 255) + 1;
        case M::kText:
            return std::clamp<std::int64_t>(length, 1, kLongestText);
        case M::kHexText:
            return std::clamp<std::int64_t>(2 * length, 1, kLongestText);
    }
    return width.value;
}

const StoreLetterRow& StoreLetterOf(int letter) {
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    for (const StoreLetterRow& row : kStoreLetters) {
        if (row.letter == upper) return row;
    }
    return kStoreLetters[0];
}

}  // namespace vodrix
