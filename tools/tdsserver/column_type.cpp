// The type table, column declarations, TYPE_INFO and value encodings; see
// column_type.h. Every property of a type comes from its row in kTypes.
#include "tools/tdsserver/column_type.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/tdsserver/bytes.h"
#include "tools/tdsserver/charset.h"
#include "tools/tdsserver/date_time.h"
#include "tools/tdsserver/numbers.h"

namespace tds {
namespace {

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, comparison flags, sort id 52.
constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};
// Length that marks NULL for the 16-bit-length types. A length of 0 can't serve, since it is a
// valid empty value.
constexpr std::uint16_t kNullLength16 = 0xFFFF;
constexpr std::uint32_t kVariantLength = 8016;  // sql_variant's longest value

using F = TypeFamily;

// In the order of SqlType: name, family, fixed and N wire codes, fixed width,
// length limit, precedence, catalog xtype, ODBC type, catalog precision.
constexpr TypeRow kTypes[] = {
    {SqlType::TinyInt, "tinyint", F::Integer, 0x30, 0x26, 1, 0, 11, 48, -6, 3},
    {SqlType::SmallInt, "smallint", F::Integer, 0x34, 0x26, 2, 0, 12, 52, 5, 5},
    {SqlType::Int, "int", F::Integer, 0x38, 0x26, 4, 0, 13, 56, 4, 10},
    {SqlType::BigInt, "bigint", F::Integer, 0x7F, 0x26, 8, 0, 14, 127, -5, 19},
    {SqlType::Bit, "bit", F::Integer, 0x32, 0x68, 1, 0, 10, 104, -7, 1},
    {SqlType::Real, "real", F::Float, 0x3B, 0x6D, 4, 0, 18, 59, 7, 24},
    {SqlType::Float, "float", F::Float, 0x3E, 0x6D, 8, 0, 19, 62, 6, 53},
    {SqlType::Money, "money", F::Money, 0x3C, 0x6E, 8, 0, 16, 60, 3, 19},
    {SqlType::SmallMoney, "smallmoney", F::Money, 0x7A, 0x6E, 4, 0, 15, 122, 3, 10},
    {SqlType::Decimal, "decimal", F::Decimal, 0, 0x6A, 0, 0, 17, 106, 3, 0},
    {SqlType::Numeric, "numeric", F::Decimal, 0, 0x6C, 0, 0, 17, 108, 2, 0},
    {SqlType::DateTime, "datetime", F::DateTime, 0x3D, 0x6F, 8, 0, 21, 61, 11, 23},
    {SqlType::SmallDateTime, "smalldatetime", F::DateTime, 0x3A, 0x6F, 4, 0, 20, 58, 11, 16},
    {SqlType::Char, "char", F::Char, 0, 0xAF, 0, 8000, 3, 175, 1, 0},
    {SqlType::VarChar, "varchar", F::Char, 0, 0xA7, 0, 8000, 4, 167, 12, 0},
    {SqlType::NChar, "nchar", F::NChar, 0, 0xEF, 0, 4000, 5, 239, -8, 0},
    {SqlType::NVarChar, "nvarchar", F::NChar, 0, 0xE7, 0, 4000, 6, 231, -9, 0},
    {SqlType::Binary, "binary", F::Binary, 0, 0xAD, 0, 8000, 1, 173, -2, 0},
    {SqlType::VarBinary, "varbinary", F::Binary, 0, 0xA5, 0, 8000, 2, 165, -3, 0},
    {SqlType::Text, "text", F::Large, 0, 0x23, 0, 0, 8, 35, -1, 0},
    {SqlType::NText, "ntext", F::Large, 0, 0x63, 0, 0, 9, 99, -10, 0},
    {SqlType::Image, "image", F::Large, 0, 0x22, 0, 0, 7, 34, -4, 0},
    {SqlType::UniqueIdentifier, "uniqueidentifier", F::Guid, 0, 0x24, 16, 0, 6, 36, -11, 0},
    {SqlType::Date, "date", F::LaterDate, 0, 0x28, 0, 0, 22, 40, 91, 10},
    {SqlType::Time, "time", F::LaterDate, 0, 0x29, 0, 0, 22, 41, 92, 16},
    {SqlType::DateTime2, "datetime2", F::LaterDate, 0, 0x2A, 0, 0, 23, 42, 93, 27},
    {SqlType::DateTimeOffset, "datetimeoffset", F::LaterDate, 0, 0x2B, 0, 0, 24, 43, -155, 34},
    {SqlType::Xml, "xml", F::Xml, 0, 0xF1, 0, 0, 25, 241, -152, 0},
    {SqlType::Variant, "sql_variant", F::Variant, 0, 0x62, 0, 0, 26, 98, -150, 0}};

// A second spelling of a type, resolved to the same row in kTypes, so it shares that type's codes
// and limits.
struct Alias {
    std::string_view name;
    SqlType type;
};
// TypeNamed searches these after kTypes. "sysname" needs more than its row gives: ParseDeclaration
// checks for that name to choose a default length of 128.
constexpr Alias kAliases[] = {{"integer", SqlType::Int},
                              {"double", SqlType::Float},
                              {"dec", SqlType::Decimal},
                              {"character", SqlType::Char},
                              {"sysname", SqlType::NVarChar}};

// Bytes of a decimal on the wire, one sign byte plus a magnitude of 4, 8, 12 or 16. The steps
// follow what fits: 999,999,999 (precision 9) is below 2^32, 19 digits fit in 64 bits, 28 in 96
// and 38 in 128. WriteTypeInfo declares this same number, so both must come from here.
int DecimalBytes(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// Writes a name behind its length, counted in 16-bit units and not in bytes: "id" becomes the
// count 2 and then four bytes. wideLength selects a 16-bit count; otherwise the count is one byte.
void PutUcs2Name(ByteWriter& w, std::string_view utf8, bool wideLength) {
    std::string u = Utf8ToUcs2(utf8);
    if (wideLength) {
        w.U16(static_cast<std::uint16_t>(u.size() / 2));
    } else {
        // Cut at 255 units, because a longer count would wrap in its single byte and the reader
        // would lose its place in the stream.
        if (u.size() > 255 * 2) u.resize(255 * 2);
        w.U8(static_cast<std::uint8_t>(u.size() / 2));
    }
    w.Bytes(u);
}

// Writes the low bytes of v, lowest first, and answers the position after them, so calls can be
// nested to write fields in sequence. Higher bytes are dropped, which is how a negative number
// cast to 64 bits narrows correctly: -2 in 2 bytes gives FE FF. bytes must not exceed 8, or the
// shift would reach the width of v.
char* PutLittle(char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>(v >> (8 * i));
    return p;
}

// PutLittle for decimal magnitudes, which take up to 16 bytes. It has the same order and the same
// answer, but shifts the value down as it goes.
char* PutMagnitude(char* p, Magnitude m, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *p++ = static_cast<char>(m & 0xFF);
        m >>= 8;
    }
    return p;
}

// Writes v's bytes, at most limit, in the form the column carries: CP1252
// for single-byte text, UCS-2 for national text, unchanged for binary;
// numbers as printed. Answers the bytes written.
std::size_t PutBytes(char* p, std::size_t limit, SqlType t, const ValueRef& v) {
    // Room for a printed number. It is declared beside source so that a view into it stays valid
    // until the conversion below is done.
    char buf[64];
    std::string_view source = Printed(v, buf);
    if (t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText)
        return ToUcs2(source, p, limit);
    if (t == SqlType::Char || t == SqlType::VarChar || t == SqlType::Text)
        return ToCp1252(source, p, limit);
    // Binary data beyond the limit is cut without an error. The test for n > 0 keeps memcpy from
    // being handed the null pointer an empty view may hold.
    const std::size_t n = source.size() < limit ? source.size() : limit;
    if (n > 0) std::memcpy(p, source.data(), n);
    return n;
}

// The most bytes v's text can take in the column's form before any limit.
std::size_t BytesBound(SqlType t, const ValueRef& v) {
    // Numbers count as 64, the size of the buffer PutBytes prints them into. For ntext the bound
    // doubles: a UTF-8 byte yields at most one 16-bit unit, as even a four-byte character becomes
    // just two units. CP1252 text is no longer than its UTF-8 form.
    const std::size_t printedMax =
        v.kind == Value::Kind::Integer || v.kind == Value::Kind::Real ? 64 : v.bytes.size();
    return t == SqlType::NText ? printedMax * 2 : printedMax;
}

// The message shared by the integer, money and decimal encoders, naming the type with its
// arguments, such as "decimal(5,2)".
std::string Overflow(const ColumnType& t) {
    return "Arithmetic overflow error converting expression to data type " + DeclarationText(t) +
           ".";
}

// Writes the value in the type's own width, without a length byte; EncodeValue has dealt with
// that. Like the other encoders that take error, it answers the position after the value, or
// nullptr with error set.
char* EncodeInteger(char* data, const ColumnType& t, const ValueRef& v, std::string& error) {
    std::int64_t n = 0;
    if (!IntegerOf(v, n)) {
        error = "Conversion failed when converting the value '" + TextOf(v) + "' to data type " +
                DeclarationText(t) + ".";
        return nullptr;
    }
    // A bit holds 0 or 1, so 5 becomes 1. This comes before the range test, which would otherwise
    // refuse a large nonzero number.
    if (t.type == SqlType::Bit) n = n != 0;
    const int width = TypeRowOf(t.type).width;
    // tinyint is the unsigned one, 0 to 255. The others are signed: for smallint, width 2, the
    // test is -32768 <= n < 32768. Width 8 is answered first because an std::int64_t can't exceed
    // it and 1 << 63 would overflow the bound's own calculation.
    const bool inRange = t.type == SqlType::TinyInt ? (n >= 0 && n <= 255)
                         : width == 8               ? true
                                                    : n >= -(std::int64_t(1) << (8 * width - 1)) &&
                                            n < (std::int64_t(1) << (8 * width - 1));
    if (!inRange) {
        error = Overflow(t);
        return nullptr;
    }
    return PutLittle(data, static_cast<std::uint64_t>(n), width);
}

// Writes the IEEE bits of the number, 4 bytes for real and 8 for float. The bits are copied with
// memcpy because reading a float through an integer pointer is undefined in C++.
char* EncodeFloat(char* data, const ColumnType& t, const ValueRef& v, std::string& error) {
    double d = 0;
    if (!RealOf(v, d)) {
        error = "Error converting data type to float.";
        return nullptr;
    }
    // real is narrowed first, so the value is rounded to a float's precision before its bits are
    // taken.
    if (t.type == SqlType::Real) {
        float f = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return PutLittle(data, bits, 4);
    }
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return PutLittle(data, bits, 8);
}

// Money is an integer count of ten-thousandths: 1.5 is sent as 15000. ScaledOf gives the sign and
// the magnitude apart, so the range is tested on the magnitude.
char* EncodeMoney(char* data, const ColumnType& t, const ValueRef& v, std::string& error) {
    bool negative = false;
    Magnitude m = 0;
    // The negative limit is one further out: -922,337,203,685,477.5808.
    const Magnitude limit = t.type == SqlType::Money ? Magnitude(INT64_MAX) : Magnitude(INT32_MAX);
    // A negative value may have the magnitude limit + 1, since two's complement reaches one
    // further below zero than above it.
    if (!ScaledOf(v, 4, negative, m) || m > limit + (negative ? 1 : 0)) {
        error = Overflow(t);
        return nullptr;
    }
    const auto magnitude = static_cast<std::uint64_t>(m);
    // Negated as an unsigned number, where wrapping is defined, so the lowest value works too: its
    // magnitude 2^63 has no positive std::int64_t. For -1.5 the low 32 bits become FFFFC568.
    const std::uint64_t scaled = negative ? ~magnitude + 1 : magnitude;
    if (t.type == SqlType::SmallMoney) return PutLittle(data, scaled, 4);
    // money: the high 32 bits first, each half little-endian
    return PutLittle(PutLittle(data, scaled >> 32, 4), scaled, 4);
}

// Writes a length byte, a sign byte (1 for positive, 0 for negative) and the magnitude. It starts
// at p and not after a length byte, because the length depends on the precision. 12.34 as
// decimal(5,2) is the magnitude 1234 and goes out as 05 01 D2 04 00 00. A negative value that
// scales to zero is sent as positive.
char* EncodeDecimal(char* p, const ColumnType& t, const ValueRef& v, std::string& error) {
    bool negative = false;
    Magnitude m = 0;
    // The precision counts digits on both sides of the point, so the test is on the scaled number:
    // decimal(5,2) takes magnitudes below 100000, up to 999.99.
    if (!ScaledOf(v, t.scale, negative, m) || m >= PowerOfTen(t.precision)) {
        error = Overflow(t);
        return nullptr;
    }
    const int bytes = DecimalBytes(t.precision);
    *p++ = static_cast<char>(bytes);
    *p++ = negative && m != 0 ? 0 : 1;
    // One less than the length byte says, as the sign has used one.
    return PutMagnitude(p, m, bytes - 1);
}

// Dates are accepted as text; a value of another kind leaves dt empty and gives the same error as
// text that can't be parsed. datetime takes 4 bytes of days and 4 of ticks, smalldatetime 2 of
// days and 2 of minutes.
char* EncodeDateTime(char* data, const ColumnType& t, const ValueRef& v, std::string& error) {
    auto dt = v.kind == Value::Kind::Text ? ParseDateTime(v.bytes) : std::nullopt;
    if (!dt) {
        error = "Conversion failed when converting date and/or time from character string '" +
                TextOf(v) + "'.";
        return nullptr;
    }
    if (t.type == SqlType::DateTime) {
        std::int32_t days;
        std::uint32_t ticks;
        ToDateTimeWire(*dt, days, ticks);
        return PutLittle(PutLittle(data, static_cast<std::uint32_t>(days), 4), ticks, 4);
    }
    std::uint16_t days, minutes;
    // The 16-bit fields hold a much narrower range than datetime, so this conversion can fail on a
    // date that was parsed correctly.
    if (!ToSmallDateTimeWire(*dt, days, minutes)) {
        error =
            "The conversion of a varchar data type to a smalldatetime data type "
            "resulted in an out-of-range value.";
        return nullptr;
    }
    return PutLittle(PutLittle(data, days, 2), minutes, 2);
}

// Character and binary values: a 16-bit length, then the bytes; the fixed
// types padded to their length.
// A later date value: the day as days since 0001-01-01, the time in units
// of 10^-7 seconds and the offset in minutes.
struct LaterDateParts {
    // ticks needs 64 bits: a full day is 864,000,000,000 of them.
    std::int64_t days = 0, ticks = 0;
    int offset = 0;
};

// Reads exactly the given number of digits and moves at past them. It tests at against the end
// itself, so a caller may start it at the end of the text. On failure at stays on the character
// that didn't fit and value holds a partial number.
bool ReadNumber(std::string_view text, std::size_t& at, int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// Reads "[YYYY-MM-DD][ hh:mm[:ss[.fffffff]]][ +hh:mm]": a missing day is
// 1900-01-01, a missing time midnight, as SQL Server converts texts.
bool ParseLaterDate(std::string_view text, LaterDateParts& parts) {
    std::size_t at = 0;
    int y = 1900, m = 1, d = 1;
    // A text counts as having a day when it is long enough for one and has '-' at index 4.
    // Otherwise it is read from the start as a time or an offset, with the default day. An empty
    // text passes through as midnight on 1900-01-01.
    if (text.size() >= 10 && text[4] == '-') {
        if (!ReadNumber(text, at, 4, y) || text[at++] != '-' || !ReadNumber(text, at, 2, m) ||
            at >= text.size() || text[at++] != '-' || !ReadNumber(text, at, 2, d))
            return false;
        if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return false;
        if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) ++at;
    }
    DateTimeValue day{y, m, d, 0, 0, 0, 0};
    DateTimeValue first{1, 1, 1, 0, 0, 0, 0};
    // DaysSince1900 counts from another origin, so the same count for 0001-01-01 is subtracted.
    // 1900-01-01 itself comes to 693595.
    parts.days = DaysSince1900(day) - DaysSince1900(first);
    // A sign here starts an offset with no time before it, as in "2001-02-03 +02:00"; anything
    // else must be a time.
    if (at < text.size() && text[at] != '+' && text[at] != '-') {
        int h, mi, se = 0;
        if (!ReadNumber(text, at, 2, h) || at >= text.size() || text[at++] != ':' ||
            !ReadNumber(text, at, 2, mi))
            return false;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!ReadNumber(text, at, 2, se)) return false;
        }
        std::int64_t fraction = 0;
        int digits = 0;
        if (at < text.size() && text[at] == '.') {
            // Digits past the seventh are read, so the text is still accepted, but they are
            // dropped without rounding.
            for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
                 ++at, ++digits) {
                if (digits < 7) fraction = fraction * 10 + (text[at] - '0');
            }
        }
        // Scales a short fraction to seven digits: ".5" is read as 5 and becomes 5,000,000 ticks.
        for (; digits < 7; ++digits) fraction *= 10;
        if (h > 23 || mi > 59 || se > 59) return false;
        // 00:00:01.5 gives 1 * 10,000,000 + 5,000,000 = 15,000,000.
        parts.ticks = ((h * 60 + mi) * 60 + se) * std::int64_t{10000000} + fraction;
        if (at < text.size() && text[at] == ' ') ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool negative = text[at++] == '-';
        int oh, om;
        if (!ReadNumber(text, at, 2, oh) || at >= text.size() || text[at++] != ':' ||
            !ReadNumber(text, at, 2, om))
            return false;
        // The sign covers hours and minutes together, so "-05:30" is -330. ticks and days keep the
        // local time; EncodeLaterDate does the move to UTC.
        parts.offset = (negative ? -1 : 1) * (oh * 60 + om);
    }
    // Text left over fails the whole value, so a date with something unknown behind it isn't half
    // accepted.
    return at == text.size();
}

// The text SQL Server gives a later date value as nvarchar:
// "2001-02-03 10:11:12.1234567 +02:00", the fraction in the scale's digits.
std::string LaterDateText(SqlType type, int scale, const LaterDateParts& parts) {
    // Builds the text piece by piece, with length as the place of the next one. The type decides
    // which pieces appear: time has no day, date has no time, and datetimeoffset alone has the
    // offset. The time shown is the local one as parsed.
    char text[64];
    int length = 0;
    if (type != SqlType::Time) {
        std::int64_t days = parts.days + 1;  // from day 1 of year 1
        int year = 1;
        auto yearDays = [](int y) {
            return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
        };
        while (days > yearDays(year)) days -= yearDays(year++);
        int month = 1;
        static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Ends by December, because the loop above left days no greater than the length of the
        // year. February gains its day when that year has 366.
        for (;; ++month) {
            int inMonth = kMonthDays[month - 1] + (month == 2 && yearDays(year) == 366 ? 1 : 0);
            if (days <= inMonth) break;
            days -= inMonth;
        }
        length +=
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, static_cast<int>(days));
    }
    if (type != SqlType::Date) {
        const std::int64_t seconds = parts.ticks / 10000000;
        length += std::snprintf(
            text + length, sizeof text - static_cast<std::size_t>(length), "%s%02d:%02d:%02d",
            length > 0 ? " " : "", static_cast<int>(seconds / 3600),
            static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
        // Prints seven digits with leading zeros and cuts them at the scale, so the fraction is
        // truncated: 1234567 at scale 3 gives ".123". At scale 0 the point is left out as well.
        if (scale > 0) {
            char fraction[16];
            std::snprintf(fraction, sizeof fraction, "%07lld",
                          static_cast<long long>(parts.ticks % 10000000));
            fraction[scale] = '\0';
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                    ".%s", fraction);
        }
    }
    if (type == SqlType::DateTimeOffset) {
        // Sign and size are separated before dividing, because / and % on -330 would put a minus
        // on both the hours and the minutes.
        const int offset = parts.offset < 0 ? -parts.offset : parts.offset;
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " %c%02d:%02d",
                      parts.offset < 0 ? '-' : '+', offset / 60, offset % 60);
    }
    return text;
}

char* EncodeSized(char* p, const ColumnType& t, const ValueRef& v) {
    // MaxValueBytes includes the 16-bit length, which is not part of the text. Longer values are
    // cut to this limit without an error.
    const std::size_t limit = MaxValueBytes(t) - 2;
    LaterDateParts parts;
    std::string shown;
    // textOf is set by TypeForVersion when a later date type travels as nvarchar. Its text is
    // rewritten to the declared type and scale, so "2001-02-03" for a datetime2(0) is sent as
    // "2001-02-03 00:00:00". Text that doesn't parse is sent as it is.
    if (t.textOf && v.kind == Value::Kind::Text && ParseLaterDate(v.bytes, parts)) {
        shown = LaterDateText(*t.textOf, t.scale, parts);
    }
    // The data is written first, at p + 2, as its length is known only after the conversion. The
    // temporary Value lasts until the end of this statement, so the reference to it holds while
    // PutBytes runs.
    std::size_t n = shown.empty() ? PutBytes(p + 2, limit, t.type, v)
                                  : PutBytes(p + 2, limit, t.type, ValueRef(Value::OfText(shown)));
    // 'ab' in a char(5) becomes length 5 and three added spaces; binary is filled with zero bytes.
    // The varying types keep the length they have.
    if (t.type == SqlType::Char || t.type == SqlType::Binary) {
        std::memset(p + 2 + n, t.type == SqlType::Char ? ' ' : '\0', limit - n);
        n = limit;
    } else if (t.type == SqlType::NChar) {
        // Pads in whole 16-bit units, a space being 20 00 on the wire, so n moves by 2.
        for (; n < limit; n += 2) {
            p[2 + n] = ' ';
            p[3 + n] = '\0';
        }
    }
    // PutLittle answers p + 2; adding n gives the end of the value.
    return PutLittle(p, n, 2) + n;
}

// The bytes of a time of day with `scale` fraction digits.
std::size_t TimeBytes(int scale) {
    // The smallest size that holds a full day in units of the scale: 8,640,000 at scale 2 fits in
    // 24 bits, 864,000,000 at scale 4 in 32, and 864,000,000,000 at scale 7 in 40.
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// Writes a length byte, then the time, the day and the offset, as far as the type has them. The
// length comes from LaterDateBytes, which must agree with the fields written here.
char* EncodeLaterDate(char* p, const ColumnType& t, const ValueRef& v, std::string& error) {
    LaterDateParts parts;
    const bool date = t.type != SqlType::Time, time = t.type != SqlType::Date;
    if (v.kind != Value::Kind::Text || !ParseLaterDate(v.bytes, parts)) {
        error = "Conversion failed when converting date and/or time from character string '" +
                TextOf(v) + "'.";
        return nullptr;
    }
    if (t.type == SqlType::DateTimeOffset) {
        // The value travels in UTC with its offset.
        constexpr std::int64_t kTicksPerDay = std::int64_t{864000000000};
        // Local time minus the offset is UTC. 01:00 +02:00 comes to one hour below zero, so the
        // next line adds a day's ticks and steps back a day, giving 23:00 the day before. An
        // offset shorter than a day needs one such step at most.
        parts.ticks -= std::int64_t{parts.offset} * 60 * 10000000;
        if (parts.ticks < 0) parts.ticks += kTicksPerDay, --parts.days;
        if (parts.ticks >= kTicksPerDay) parts.ticks -= kTicksPerDay, ++parts.days;
    }
    *p++ = static_cast<char>(LaterDateBytes(t));
    if (time) {
        std::int64_t units = parts.ticks;
        // Drops a digit for each step of scale below 7, truncating: 1.5 seconds is 15,000,000
        // ticks and 1500 units at scale 3.
        for (int s = t.scale; s < 7; ++s) units /= 10;
        p = PutLittle(p, static_cast<std::uint64_t>(units), static_cast<int>(TimeBytes(t.scale)));
    }
    // Three bytes, lowest first: day 693595 (1900-01-01) is 5B 95 0A.
    if (date) p = PutLittle(p, static_cast<std::uint64_t>(parts.days), 3);
    if (t.type == SqlType::DateTimeOffset)
        p = PutLittle(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(parts.offset)), 2);
    return p;
}

// "6F9619FF-8B86-D011-B42D-00C04FC964FF" or 16 bytes: the first three groups
// go little-endian, the rest in order.
char* EncodeGuid(char* p, const ValueRef& v, std::string& error) {
    std::string bytes;
    // A blob of 16 bytes is taken to be in wire order already and isn't swapped.
    if (v.kind == Value::Kind::Blob && v.bytes.size() == 16) {
        bytes = std::string(v.bytes);
    } else if (v.kind == Value::Kind::Text && v.bytes.size() == 36) {
        std::string hex;
        for (char c : v.bytes)
            if (c != '-') hex.push_back(c);
        // The size test in the condition means that text without exactly 32 characters besides the
        // hyphens yields no bytes, and so ends in the error below.
        for (std::size_t i = 0; i + 1 < hex.size() && hex.size() == 32; i += 2) {
            // A character that isn't hexadecimal stops the loop and leaves bytes short of 16. It
            // must be caught before std::stoi, which would throw or accept half a pair.
            if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
                break;
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        if (bytes.size() == 16) {
            // Turns the first three groups around: 6F9619FF goes out as FF 19 96 6F, and 8B86 as
            // 86 8B.
            std::swap(bytes[0], bytes[3]);
            std::swap(bytes[1], bytes[2]);
            std::swap(bytes[4], bytes[5]);
            std::swap(bytes[6], bytes[7]);
        }
    }
    if (bytes.size() != 16) {
        error = "Conversion failed when converting from a character string to uniqueidentifier.";
        return nullptr;
    }
    *p++ = 16;
    std::memcpy(p, bytes.data(), 16);
    return p + 16;
}

// A max type's or xml's value in chunks: the whole length in 64 bits (all
// ones for NULL), the bytes in chunks each behind its 32-bit length, and a
// chunk of length 0.
void WriteChunked(std::string& out, const ColumnType& t, const ValueRef& v, std::int64_t textSize) {
    ByteWriter w(out);
    if (v.IsNull()) {
        w.U64(~std::uint64_t{0});
        return;
    }
    // xml is sent as UCS-2 text, so it is converted by the nvarchar rule.
    const SqlType form = t.type == SqlType::Xml ? SqlType::NVarChar : t.type;
    // Twice the UTF-8 size is enough for UCS-2, and the extra 64 bytes leave room for a printed
    // number.
    std::size_t limit = form == SqlType::NVarChar ? 2 * v.bytes.size() + 64 : v.bytes.size() + 64;
    std::string bytes(limit, '\0');
    bytes.resize(PutBytes(bytes.data(), limit, form, v));
    // textSize limits bytes, not characters; zero or less means no limit. The cut comes before the
    // total is written, so the total and the chunks agree.
    if (textSize > 0 && static_cast<std::int64_t>(bytes.size()) > textSize)
        bytes.resize(static_cast<std::size_t>(textSize));
    w.U64(bytes.size());
    constexpr std::size_t kChunk = 8000;
    // 20,000 bytes go out as chunks of 8000, 8000 and 4000. An empty value has no chunk here, just
    // the total 0 and the closing length, which keeps it distinct from NULL.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        w.U32(static_cast<std::uint32_t>(n));
        w.Bytes(std::string_view(bytes).substr(at, n));
    }
    w.U32(0);
}

// A sql_variant value: its whole length in 32 bits (0 for NULL), then its
// base type, the count of its property bytes, those bytes and the value.
void WriteVariant(std::string& out, const ValueRef& v) {
    ByteWriter w(out);
    std::string value;
    std::string properties;
    std::uint8_t base = 0;
    // The base type is chosen from the value, since the column says nothing but sql_variant. The
    // codes are those of bigint, int, float, varchar and varbinary in kTypes.
    switch (v.kind) {
        case Value::Kind::Null:
            w.U32(0);
            return;
        case Value::Kind::Integer: {
            const bool wide = v.integer < INT32_MIN || v.integer > INT32_MAX;
            base = wide ? 0x7F : 0x38;
            // Written as 8 bytes with the lowest first, so keeping the first 4 leaves the same
            // number as a 32-bit int, negative ones included.
            ByteWriter(value).U64(static_cast<std::uint64_t>(v.integer));
            value.resize(wide ? 8 : 4);
            break;
        }
        case Value::Kind::Real: {
            base = 0x3E;
            std::uint64_t bits;
            std::memcpy(&bits, &v.real, 8);
            ByteWriter(value).U64(bits);
            break;
        }
        case Value::Kind::Text:
            base = 0xA7;
            value = Utf8ToCp1252(v.bytes);
            if (value.size() > 8000) value.resize(8000);
            // Text carries 7 property bytes, the collation and a 16-bit maximum length; a blob has
            // just the 2 of the length.
            properties.assign(kCollation, 5);
            ByteWriter(properties).U16(8000);
            break;
        case Value::Kind::Blob:
            base = 0xA5;
            value = std::string(v.bytes.substr(0, 8000));
            ByteWriter(properties).U16(8000);
            break;
    }
    // The 2 stands for the base type and the property count. An int gives 2 + 0 + 4 = 6, and the
    // text 'abc' gives 2 + 7 + 3 = 12.
    w.U32(static_cast<std::uint32_t>(2 + properties.size() + value.size()));
    w.U8(base);
    w.U8(static_cast<std::uint8_t>(properties.size()));
    w.Bytes(properties);
    w.Bytes(value);
}

}  // namespace

// Bytes of the value without its length byte: the time by scale, 3 for the day and 2 for the
// offset. datetime2(7) takes 5 + 3 = 8 and datetimeoffset(7) takes 10. The default branch stands
// for datetimeoffset, so the type must be of the LaterDate family.
std::size_t LaterDateBytes(const ColumnType& t) {
    switch (t.type) {
        case SqlType::Date:
            return 3;
        case SqlType::Time:
            return TimeBytes(t.scale);
        case SqlType::DateTime2:
            return TimeBytes(t.scale) + 3;
        default:
            return TimeBytes(t.scale) + 5;
    }
}

// Replaces types the client's protocol version doesn't know with older ones and leaves the rest
// alone. Metadata and values must both use the returned type, or the client would read the values
// by the wrong layout.
ColumnType TypeForVersion(const ColumnType& t, bool tds72Plus, bool tds73Plus) {
    ColumnType sent = t;
    const TypeFamily family = TypeRowOf(t.type).family;
    if (family == TypeFamily::LaterDate && !tds73Plus) {
        // The fraction's digits plus its point. datetime2(3) becomes nvarchar(23): 19 for day and
        // time, 4 for ".123". An offset adds 7 more, as in " +02:00".
        const int fraction = t.scale > 0 ? t.scale + 1 : 0;
        sent.type = SqlType::NVarChar;
        sent.length = t.type == SqlType::Date        ? 10
                      : t.type == SqlType::Time      ? 8 + fraction
                      : t.type == SqlType::DateTime2 ? 19 + fraction
                                                     : 26 + fraction;
        // Keeps the original type so that EncodeSized can format the text; the scale is still in
        // sent.
        sent.textOf = t.type;
    }
    if (!tds72Plus && (t.max || family == TypeFamily::Xml)) {
        // Must be cleared along with the type change, because WriteValue and WriteTypeInfo test
        // max first and would use the chunked form. nvarchar(max) and xml both become ntext.
        sent.max = false;
        sent.type = t.type == SqlType::VarChar     ? SqlType::Text
                    : t.type == SqlType::VarBinary ? SqlType::Image
                                                   : SqlType::NText;
    }
    return sent;
}

// Indexes by the enum's value, so the rows of kTypes must stay in the order of SqlType; a new type
// needs its row at the same place.
const TypeRow& TypeRowOf(SqlType t) {
    return kTypes[static_cast<std::size_t>(t)];
}

// Compares exactly, and the names in the tables are lower case, so the caller must lower the name
// first. Answers nullptr for an unknown name; a found row is static and stays valid.
const TypeRow* TypeNamed(std::string_view name) {
    for (const auto& row : kTypes) {
        if (row.name == name) return &row;
    }
    for (const auto& alias : kAliases) {
        if (alias.name == name) return &TypeRowOf(alias.type);
    }
    return nullptr;
}

// Reads a name and up to two numbers in parentheses. An unknown name gives nullopt, while missing
// or excessive numbers are replaced by a default or brought to the nearest limit.
std::optional<ColumnType> ParseDeclaration(std::string_view decl) {
    std::string name;
    std::size_t i = 0;
    while (i < decl.size() && std::isspace(static_cast<unsigned char>(decl[i]))) ++i;
    while (i < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[i])) || decl[i] == '_'))
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(decl[i++]))));
    // -1 marks an argument that wasn't given, which lets the code below tell it from a written 0.
    int args[2] = {-1, -1};
    int argc = 0;
    while (i < decl.size() && decl[i] == ' ') ++i;
    if (i < decl.size() && decl[i] == '(') {
        ++i;
        while (i < decl.size() && decl[i] != ')' && argc < 2) {
            // Skips what isn't a number, so the word in "varchar(max)" leaves argc at 0.
            while (i < decl.size() && !std::isdigit(static_cast<unsigned char>(decl[i])) &&
                   decl[i] != ')')
                ++i;
            int n = 0;
            bool any = false;
            // The bound stops reading before n can overflow an int; six digits are enough to
            // exceed the limits applied below.
            while (i < decl.size() && std::isdigit(static_cast<unsigned char>(decl[i])) &&
                   n < 100000) {
                n = n * 10 + (decl[i++] - '0');
                any = true;
            }
            if (any) args[argc++] = n;
            while (i < decl.size() && decl[i] == ' ') ++i;
            if (i < decl.size() && decl[i] == ',') ++i;
        }
    }
    const TypeRow* row = TypeNamed(name);
    if (!row) return std::nullopt;
    ColumnType t;
    t.type = row->type;
    // Counted as max only without a number, and accepted just for the three types that have such a
    // form.
    const bool isMax = argc == 0 && decl.find("max") != std::string_view::npos;
    if (isMax && (t.type == SqlType::VarChar || t.type == SqlType::NVarChar ||
                  t.type == SqlType::VarBinary)) {
        t.max = true;
        t.length = row->maxLength;
    } else if (row->family == TypeFamily::LaterDate) {
        // Without an argument the scale is 7, which is also the highest; date has no time and gets
        // 0.
        t.scale = t.type == SqlType::Date ? 0 : args[0] < 0 ? 7 : args[0] > 7 ? 7 : args[0];
    } else if (row->family == TypeFamily::Decimal) {
        // decimal alone means decimal(18,0). The precision is settled first because it limits the
        // scale: decimal(50,60) becomes decimal(38,38).
        t.precision = args[0] < 1 ? 18 : args[0] > 38 ? 38 : args[0];
        t.scale = args[1] < 0 ? 0 : args[1] > t.precision ? t.precision : args[1];
    } else if (row->maxLength > 0) {
        // varchar without a length is varchar(1), and varchar(9000) is cut to 8000. sysname is
        // told apart by its name, as its row is that of nvarchar.
        const int dflt = name == "sysname" ? 128 : 1;
        t.length = args[0] < 1 ? dflt : args[0] > row->maxLength ? row->maxLength : args[0];
    }
    return t;
}

// Chooses a column type from a single value. Lengths are at least 255 and at most 8000, so a text
// of 20 characters gives varchar(255) and one of 300 gives varchar(300).
ColumnType TypeOfValue(const ValueRef& v) {
    ColumnType t;
    switch (v.kind) {
        case Value::Kind::Integer:
            t.type =
                (v.integer >= INT32_MIN && v.integer <= INT32_MAX) ? SqlType::Int : SqlType::BigInt;
            break;
        case Value::Kind::Real:
            t.type = SqlType::Float;
            break;
        case Value::Kind::Blob:
            t.type = SqlType::VarBinary;
            t.length = v.bytes.size() > 255
                           ? (v.bytes.size() > 8000 ? 8000 : static_cast<int>(v.bytes.size()))
                           : 255;
            break;
        default: {
            // Measured in CP1252, the form varchar carries, since the UTF-8 text may be longer.
            // NULL also comes here and is given varchar.
            std::size_t n = Utf8ToCp1252(v.bytes).size();
            t.type = SqlType::VarChar;
            t.length = n > 255 ? (n > 8000 ? 8000 : static_cast<int>(n)) : 255;
        }
    }
    return t;
}

// Length in bytes as the catalog reports it, so nvarchar(50) gives 100. -1 means no fixed limit,
// for the max types and xml.
int CatalogLength(const ColumnType& t) {
    const TypeRow& row = TypeRowOf(t.type);
    // Tested before the family, because ParseDeclaration also gives a max type an ordinary length.
    if (t.max) return -1;
    switch (row.family) {
        case TypeFamily::Decimal:
            return DecimalBytes(t.precision);
        case TypeFamily::Char:
        case TypeFamily::Binary:
            return t.length;
        case TypeFamily::NChar:
            return 2 * t.length;
        case TypeFamily::Large:
            // The size of the text pointer that WriteValue puts before such a value, not that of
            // the text.
            return 16;
        case TypeFamily::LaterDate:
            return static_cast<int>(LaterDateBytes(t));
        case TypeFamily::Xml:
            return -1;
        case TypeFamily::Variant:
            return kVariantLength;
        default:
            return row.width;
    }
}

// Writes the type as it would be declared, such as "decimal(5,2)", "nvarchar(max)" or
// "datetime2(7)". max is tested before the length, which would otherwise print the type's limit.
std::string DeclarationText(const ColumnType& t) {
    const TypeRow& row = TypeRowOf(t.type);
    std::string s(row.name);
    if (row.family == TypeFamily::Decimal)
        s += "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    else if (t.max)
        s += "(max)";
    else if (row.family == TypeFamily::LaterDate && t.type != SqlType::Date)
        s += "(" + std::to_string(t.scale) + ")";
    else if (row.maxLength > 0)
        s += "(" + std::to_string(t.length) + ")";
    return s;
}

// Describes the layout EncodeValue and WriteValue will use, so a change to one needs the matching
// change in the other.
void WriteTypeInfo(std::string& out, const ColumnInfo& col, bool tds72Plus) {
    ByteWriter w(out);
    const ColumnType& t = col.type;
    const TypeRow& row = TypeRowOf(t.type);
    if (t.max) {
        w.U8(row.code);
        // This length announces the chunked form that WriteChunked writes.
        w.U16(0xFFFF);
        if (row.family != TypeFamily::Binary) w.Bytes(std::string_view(kCollation, 5));
        return;
    }
    switch (row.family) {
        case TypeFamily::Guid:
            w.U8(row.code);
            w.U8(row.width);
            return;
        case TypeFamily::LaterDate:
            w.U8(row.code);
            if (t.type != SqlType::Date) w.U8(static_cast<std::uint8_t>(t.scale));
            return;
        case TypeFamily::Xml:
            w.U8(row.code);
            w.U8(0);  // no schema
            return;
        case TypeFamily::Variant:
            w.U8(row.code);
            w.U32(kVariantLength);
            return;
        case TypeFamily::Decimal:
            w.U8(row.code);
            w.U8(static_cast<std::uint8_t>(DecimalBytes(t.precision)));
            w.U8(static_cast<std::uint8_t>(t.precision));
            w.U8(static_cast<std::uint8_t>(t.scale));
            return;
        case TypeFamily::Char:
        case TypeFamily::NChar:
        case TypeFamily::Binary:
            w.U8(row.code);
            // The wire counts bytes while t.length counts characters for national types:
            // nvarchar(4000) is declared as 8000.
            w.U16(static_cast<std::uint16_t>(row.family == TypeFamily::NChar ? t.length * 2
                                                                             : t.length));
            if (row.family != TypeFamily::Binary) w.Bytes(std::string_view(kCollation, 5));
            return;
        case TypeFamily::Large:
            w.U8(row.code);
            // ntext has the lower limit because its units are 2 bytes, so its length must be even.
            w.U32(t.type == SqlType::NText ? 0x7FFFFFFEu : 0x7FFFFFFFu);
            if (t.type != SqlType::Image) w.Bytes(std::string_view(kCollation, 5));
            if (tds72Plus) w.U8(1);  // the table name in one part
            PutUcs2Name(w, col.table.empty() ? "result" : col.table, true);
            return;
        default:
            // A nullable column uses the N code with its width, and its values carry a length byte
            // that can be 0 for NULL. A NOT NULL column uses the fixed code and its values have no
            // length byte. The variable fixed in EncodeValue must make the same choice.
            if (t.nullable) {
                w.U8(row.code);
                w.U8(row.width);
            } else {
                w.U8(row.fixedCode);
            }
    }
}

// w and WriteTypeInfo both append to out, so the order of the calls is the order on the wire: user
// type, flags, type, name.
void WriteColumnMetadata(std::string& out, const ColumnInfo& col, bool tds72Plus) {
    ByteWriter w(out);
    if (tds72Plus)
        w.U32(0);
    else
        w.U16(0);  // user type
    // Flags: nullable, and "updatable unknown" as SQL Server reports for results.
    w.U16(static_cast<std::uint16_t>((col.type.nullable ? 0x01 : 0x00) | 0x08));
    WriteTypeInfo(out, col, tds72Plus);
    PutUcs2Name(w, col.name, false);
}

// Room EncodeValue may need for a value that isn't NULL, its length prefix included. 0 means the
// size depends on the value, and WriteValue handles those types separately. For fixed types the
// result is one byte more than they use.
std::size_t MaxValueBytes(const ColumnType& t) {
    const TypeRow& row = TypeRowOf(t.type);
    if (t.max) return 0;
    // Raw bytes may be longer than the type's width, up to what a one-byte length can state.
    if (t.raw && row.width > 0) return 1 + 255;
    switch (row.family) {
        case TypeFamily::Guid:
            return 1 + row.width;
        case TypeFamily::LaterDate:
            return 1 + LaterDateBytes(t);
        case TypeFamily::Xml:
        case TypeFamily::Variant:
            return 0;
        case TypeFamily::Decimal:
            return 1 + static_cast<std::size_t>(DecimalBytes(t.precision));
        case TypeFamily::Char:
        case TypeFamily::Binary:
            return 2 + static_cast<std::size_t>(t.length);
        case TypeFamily::NChar:
            return 2 + 2 * static_cast<std::size_t>(t.length);
        case TypeFamily::Large:
            return 0;
        default:
            return 1 + row.width;
    }
}

// Writes one value at p and answers the position after it, or nullptr on failure. The caller must
// provide the room MaxValueBytes gives, as nothing here checks the buffer's end. Values of the
// large, xml and variant types that aren't NULL get nullptr with error untouched; WriteValue
// writes them itself.
char* EncodeValue(char* p, const ColumnInfo& col, const ValueRef& v, std::string& error) {
    const ColumnType& t = col.type;
    const TypeRow& row = TypeRowOf(t.type);
    // Such a value has no length byte. Types without a fixed code, such as decimal and
    // uniqueidentifier, keep theirs even when NOT NULL.
    const bool fixed = !t.nullable && row.width > 0 && row.fixedCode != 0;
    const bool sized = row.family == TypeFamily::Char || row.family == TypeFamily::NChar ||
                       row.family == TypeFamily::Binary;
    if (v.IsNull()) {
        if (sized) return PutLittle(p, kNullLength16, 2);
        // Without a length byte there is nothing that could say NULL, so this is an error.
        if (fixed) {
            error =
                "Cannot insert the value NULL into a NOT NULL result column '" + col.name + "'.";
            return nullptr;
        }
        *p++ = 0;
        return p;
    }
    // Sends the bytes as given behind their own length, without conversion or a range test.
    if (t.raw && row.width > 0 && v.kind == Value::Kind::Blob && v.bytes.size() <= 255) {
        *p++ = static_cast<char>(v.bytes.size());
        std::memcpy(p, v.bytes.data(), v.bytes.size());
        return p + v.bytes.size();
    }
    if (!fixed && row.width > 0) *p = static_cast<char>(row.width);  // the N types' length
    // Encoders given data write after the length byte set above; those given p write their own
    // length, because it varies with the precision, scale or text.
    char* const data = fixed ? p : p + 1;
    switch (row.family) {
        case TypeFamily::Integer:
            return EncodeInteger(data, t, v, error);
        case TypeFamily::Float:
            return EncodeFloat(data, t, v, error);
        case TypeFamily::Money:
            return EncodeMoney(data, t, v, error);
        case TypeFamily::Decimal:
            return EncodeDecimal(p, t, v, error);
        case TypeFamily::DateTime:
            return EncodeDateTime(data, t, v, error);
        case TypeFamily::Char:
        case TypeFamily::NChar:
        case TypeFamily::Binary:
            return EncodeSized(p, t, v);
        case TypeFamily::Guid:
            return EncodeGuid(p, v, error);
        case TypeFamily::LaterDate:
            return EncodeLaterDate(p, t, v, error);
        case TypeFamily::Large:
        case TypeFamily::Xml:
        case TypeFamily::Variant:
            break;
    }
    return nullptr;
}

// Appends one value to out by one of four ways: chunks, variant, EncodeValue, or a text pointer
// followed by the text. textSize affects the chunked and the text pointer forms. False means that
// error is set and out is as long as before.
bool WriteValue(std::string& out, const ColumnInfo& col, const ValueRef& v, std::int64_t textSize,
                std::string& error) {
    const ColumnType& t = col.type;
    const std::size_t at = out.size();
    if (t.max || TypeRowOf(t.type).family == TypeFamily::Xml) {
        WriteChunked(out, t, v, textSize);
        return true;
    }
    if (TypeRowOf(t.type).family == TypeFamily::Variant) {
        WriteVariant(out, v);
        return true;
    }
    if (TypeRowOf(t.type).family != TypeFamily::Large || v.IsNull()) {
        // Grows out to the largest size first so EncodeValue can write straight into it, then cuts
        // it to what was used. 2 bytes are enough for NULL, whose longest form is the 16-bit
        // marker. On failure it goes back to at, leaving no partial value in the stream.
        out.resize(at + (v.IsNull() ? 2 : MaxValueBytes(t)));
        char* end = EncodeValue(out.data() + at, col, v, error);
        out.resize(end ? static_cast<std::size_t>(end - out.data()) : at);
        return end != nullptr;
    }
    // Text pointer (16 bytes), timestamp (8 bytes), length, then the bytes
    // up to textSize.
    std::size_t limit = BytesBound(t.type, v);
    // Limits bytes, as in WriteChunked; zero or less means no limit.
    if (textSize > 0 && static_cast<std::int64_t>(limit) > textSize)
        limit = static_cast<std::size_t>(textSize);
    out.resize(at + 1 + 16 + 8 + 4 + limit);
    char* p = out.data() + at;
    *p++ = 16;
    // Pointer and timestamp together, 16 + 8 = 24 bytes. The text contains zero bytes, so it is
    // copied by count and not as a C string.
    std::memcpy(p, "vodrix-textptr\0\0\1\0\0\0\0\0\0\0", 24);
    p += 24;
    // The text is converted first, 4 bytes ahead, since its final size is known only afterwards;
    // then the length is filled in and the unused room cut off.
    const std::size_t n = PutBytes(p + 4, limit, t.type, v);
    PutLittle(p, n, 4);
    out.resize(at + 1 + 24 + 4 + n);
    return true;
}

}  // namespace tds
