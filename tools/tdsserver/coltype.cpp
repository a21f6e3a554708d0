// Column declarations, TYPE_INFO and value encodings; see coltype.h.
#include "coltype.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "charset.h"
#include "datetime.h"

namespace tds {
namespace {

// Holds the absolute value of a scaled number, with the sign kept apart. 128 bits reach about
// 3.4e38, enough for 38 decimal digits.
__extension__ typedef unsigned __int128 Magnitude;

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, comparison flags, sort id 52.
constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};
// Stands in place of a two-byte length to mark NULL. Real lengths end at 8000, so the two cannot
// be confused.
constexpr uint16_t kNullLength16 = 0xFFFF;

// The type codes that open a TYPE_INFO. The plain fixed-size codes imply their width; the codes
// ending in N are followed by a width byte, and each value then carries its own length.
enum : uint8_t {
    kImage = 0x22,
    kText = 0x23,
    kIntN = 0x26,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTim4 = 0x3A,
    kFlt4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFlt8 = 0x3E,
    kNText = 0x63,
    kBitN = 0x68,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kFltN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimN = 0x6F,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF
};

// Counts one sign byte plus a magnitude of 4, 8, 12 or 16 bytes. Nine digits stay below 2^32, 19
// below 2^64 and 28 below 2^96, which sets the steps.
int decimalBytes(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// The fixed-size width of the numeric, money and date types.
int fixedWidth(SqlType t) {
    switch (t) {
        case SqlType::TinyInt:
        case SqlType::Bit:
            return 1;
        case SqlType::SmallInt:
            return 2;
        case SqlType::Int:
        case SqlType::Real:
        case SqlType::SmallMoney:
        case SqlType::SmallDateTime:
            return 4;
        case SqlType::BigInt:
        case SqlType::Float:
        case SqlType::Money:
        case SqlType::DateTime:
            return 8;
        // Zero means the type has no fixed width; encodeValue relies on this to treat decimals and
        // strings apart.
        default:
            return 0;
    }
}

// Used for columns that cannot be NULL. Zero is returned for types that writeTypeInfo handles in
// cases of their own.
uint8_t fixedCode(SqlType t) {
    switch (t) {
        case SqlType::TinyInt:
            return kInt1;
        case SqlType::SmallInt:
            return kInt2;
        case SqlType::Int:
            return kInt4;
        case SqlType::BigInt:
            return kInt8;
        case SqlType::Bit:
            return kBit;
        case SqlType::Real:
            return kFlt4;
        case SqlType::Float:
            return kFlt8;
        case SqlType::Money:
            return kMoney;
        case SqlType::SmallMoney:
            return kMoney4;
        case SqlType::DateTime:
            return kDateTime;
        case SqlType::SmallDateTime:
            return kDateTim4;
        default:
            return 0;
    }
}

// Types of one family share a code, and the width byte written after it tells them apart: 4 makes
// kIntN an int, 8 a bigint.
uint8_t nullableCode(SqlType t) {
    switch (t) {
        case SqlType::TinyInt:
        case SqlType::SmallInt:
        case SqlType::Int:
        case SqlType::BigInt:
            return kIntN;
        case SqlType::Bit:
            return kBitN;
        case SqlType::Real:
        case SqlType::Float:
            return kFltN;
        case SqlType::Money:
        case SqlType::SmallMoney:
            return kMoneyN;
        case SqlType::DateTime:
        case SqlType::SmallDateTime:
            return kDateTimN;
        default:
            return 0;
    }
}

// Writes the name's length in characters, not bytes, and then the name. wideLength chooses a
// two-byte count, as for table names, over the one-byte count of column names.
void putUcs2Name(ByteWriter& w, std::string_view utf8, bool wideLength) {
    std::string u = utf8ToUcs2(utf8);
    if (wideLength) {
        w.u16(static_cast<uint16_t>(u.size() / 2));
    } else {
        // A one-byte count ends at 255, so a longer name is cut there, on a whole character.
        if (u.size() > 255 * 2) u.resize(255 * 2);
        w.u8(static_cast<uint8_t>(u.size() / 2));
    }
    w.bytes(u);
}

// 10^38 still fits in a Magnitude and 10^39 would not, so this bounds the table of powers as well
// as the declared precision.
constexpr int kMaxPrecision = 38;

constexpr std::array<Magnitude, kMaxPrecision + 1> powersOfTen() {
    // One entry more than the precision, so that index 38 is valid.
    std::array<Magnitude, kMaxPrecision + 1> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<Magnitude, kMaxPrecision + 1> kMagnitudeTens = powersOfTen();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal text ("-12.5", "3e2") as an integer scaled by 10^scale,
// rounding half away from zero.
bool parseScaled(std::string_view s, int scale, bool& negative, Magnitude& out) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    negative = false;
    // The sign is kept even when the digits are zero, so "-0" gives negative with a value of zero.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // The digits are s[first, end) less the point at pointPos, if any.
    const size_t first = i;
    // With no point this stays at npos, which no position reaches, and the digit lookup below
    // never skips.
    size_t pointPos = std::string_view::npos;
    int digitCount = 0;
    int pointAt = -1;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            ++digitCount;
        } else if (s[i] == '.' && pointAt < 0) {
            // Remembers how many digits came before the point: 2 for "12.5". A second point ends
            // the scan, and the check for leftover text then refuses the input.
            pointAt = digitCount;
            pointPos = i;
        } else {
            break;
        }
    }
    // An empty text, a lone sign or a lone point holds no number.
    if (digitCount == 0) return false;
    if (pointAt < 0) pointAt = digitCount;
    int exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNeg = s[i++] == '-';
        // Reading stops once e reaches 1000, so it stays below 10000 and cannot overflow. Digits
        // left over make the text fail the check below.
        int e = 0;
        while (i < s.size() && isDigit(s[i]) && e < 1000) e = e * 10 + (s[i++] - '0');
        exponent = expNeg ? -e : e;
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // Blanks may follow the number, but nothing else may.
    if (i != s.size()) return false;
    // Finds the k-th digit in the text, stepping over the point. In "12.5" digit 2 would fall on
    // the point at position 2, so position 3 is read.
    auto digit = [&](int k) {
        size_t at = first + static_cast<size_t>(k);
        if (at >= pointPos) ++at;
        return static_cast<unsigned>(s[at] - '0');
    };
    // Digits before the point after shifting by exponent and scale.
    int integerDigits = pointAt + exponent + scale;
    Magnitude value = 0;
    bool roundUp = false;
    // Runs past the written digits when the scale or exponent asks for more, supplying zeros.
    for (int k = 0; k < digitCount || k < integerDigits; ++k) {
        unsigned d = k < digitCount ? digit(k) : 0;
        if (k < integerDigits) {
            // Checked before multiplying, so value * 10 + d cannot wrap. The bound is about
            // 1.7e37, and a number of 38 digits passes because its first 37 stay below 1e37.
            if (value > (~Magnitude(0)) / 20) return false;
            value = value * 10 + d;
        } else {
            roundUp = d >= 5;
            break;
        }
    }
    if (roundUp) ++value;
    out = value;
    return true;
}

// Powers up to 1e15 are exact in a double.
constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number's text as SQL Server would print it, in buf; other kinds' bytes.
std::string_view printed(const ValueRef& v, char (&buf)[64]) {
    switch (v.kind) {
        case Value::Kind::Integer:
            return {buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%lld",
                                                           static_cast<long long>(v.integer)))};
        case Value::Kind::Real:
            // Fifteen significant digits hide the binary remainder of a double: 0.1 prints as 0.1.
            return {buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%.15g", v.real))};
        default:
            return v.bytes;
    }
}

// Returns a copy because the buffer is local. It serves the error messages.
std::string textOf(const ValueRef& v) {
    char buf[64];
    return std::string(printed(v, buf));
}

// Gives v times 10^scale as a magnitude and a sign. False means v is not a number or is too large;
// out is then left as it was.
bool scaledOf(const ValueRef& v, int scale, bool& negative, Magnitude& out) {
    char buf[64];
    switch (v.kind) {
        case Value::Kind::Integer: {
            negative = v.integer < 0;
            uint64_t u = static_cast<uint64_t>(v.integer);
            // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose
            // positive value does not fit in int64_t.
            Magnitude m = negative ? ~u + 1 : u;
            for (int k = 0; k < scale; ++k) {
                if (m > (~Magnitude(0)) / 20) return false;
                m *= 10;
            }
            out = m;
            return true;
        }
        case Value::Kind::Real: {
            // Infinity and NaN have no scaled integer.
            if (!std::isfinite(v.real)) return false;
            // Within 15 significant digits rounding the scaled double is exact,
            // and much cheaper than printing it.
            double scaled = std::fabs(v.real) * kPowersOfTen[scale < 16 ? scale : 15];
            if (scale < 16 && scaled < 1e15) {
                negative = v.real < 0;
                out = static_cast<Magnitude>(std::llround(scaled));
                return true;
            }
            // Large values and large scales take the route through text, where the digits are
            // shifted in 128-bit integers.
            return parseScaled(printed(v, buf), scale, negative, out);
        }
        case Value::Kind::Text:
            return parseScaled(v.bytes, scale, negative, out);
        default:
            return false;
    }
}

// An integer is passed through; a real or a text is rounded to a whole number, so "12.5" gives 13.
bool integerOf(const ValueRef& v, int64_t& out) {
    if (v.kind == Value::Kind::Integer) {
        out = v.integer;
        return true;
    }
    bool negative = false;
    Magnitude m = 0;
    // Keeping m within INT64_MAX makes both the cast and the negation below well defined.
    if (!scaledOf(v, 0, negative, m) || m > static_cast<Magnitude>(INT64_MAX)) return false;
    out = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
    return true;
}

bool realOf(const ValueRef& v, double& out) {
    switch (v.kind) {
        case Value::Kind::Integer:
            out = static_cast<double>(v.integer);
            return true;
        case Value::Kind::Real:
            out = v.real;
            return true;
        case Value::Kind::Text: {
            const std::string text(v.bytes);  // strtod wants a terminated string
            char* end = nullptr;
            out = std::strtod(text.c_str(), &end);
            // strtod leaves end at the start when it finds no number.
            return end != text.c_str();
        }
        default:
            return false;
    }
}

// Writes the low bytes of v, lowest first, and answers the position after them, so calls can be
// nested to write fields in a row. Higher bytes are dropped, which cuts a negative number to its
// width in two's complement.
char* putLittle(char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>(v >> (8 * i));
    return p;
}

char* putMagnitude(char* p, Magnitude m, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *p++ = static_cast<char>(m & 0xFF);
        m >>= 8;
    }
    return p;
}

// Writes v's bytes, at most limit, in the form the column carries: CP1252
// for single-byte text, UCS-2 for national text, unchanged for binary;
// numbers as printed. Answers the bytes written.
size_t putBytes(char* p, size_t limit, SqlType t, const ValueRef& v) {
    char buf[64];
    // For numbers this view lies in buf, so it must be consumed before the function returns.
    std::string_view source = printed(v, buf);
    switch (t) {
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::Text:
            return toCp1252(source, p, limit);
        case SqlType::NChar:
        case SqlType::NVarChar:
        case SqlType::NText:
            return toUcs2(source, p, limit);
        default: {
            const size_t n = source.size() < limit ? source.size() : limit;
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (n > 0) std::memcpy(p, source.data(), n);
            return n;
        }
    }
}

// The most bytes v's text can take in the column's form before any limit.
size_t bytesBound(SqlType t, const ValueRef& v) {
    // 64 is the size of the buffer numbers are printed into. CP1252 never takes more bytes than
    // UTF-8, and UCS-2 at most twice as many, hence the doubling for ntext.
    const size_t printedMax =
        v.kind == Value::Kind::Integer || v.kind == Value::Kind::Real ? 64 : v.bytes.size();
    return t == SqlType::NText ? printedMax * 2 : printedMax;
}

// These types have no declared maximum, so writeValue sizes and writes them itself instead of
// calling encodeValue, except for NULL.
bool isLargeType(SqlType t) {
    return t == SqlType::Text || t == SqlType::NText || t == SqlType::Image;
}

}  // namespace

// Reads a type name in any case and up to two numbers in parentheses: "Decimal(10,2)" gives
// precision 10 and scale 2. Text after that is not looked at, and nullable keeps its default. An
// unknown name gives nullopt.
std::optional<ColumnType> parseDeclaration(std::string_view decl) {
    std::string name;
    size_t i = 0;
    while (i < decl.size() && std::isspace(static_cast<unsigned char>(decl[i]))) ++i;
    while (i < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[i])) || decl[i] == '_'))
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(decl[i++]))));
    // -1 marks a number that was not given.
    int args[2] = {-1, -1};
    int argc = 0;
    while (i < decl.size() && decl[i] == ' ') ++i;
    if (i < decl.size() && decl[i] == '(') {
        ++i;
        while (i < decl.size() && decl[i] != ')' && argc < 2) {
            while (i < decl.size() && !std::isdigit(static_cast<unsigned char>(decl[i])) &&
                   decl[i] != ')')
                ++i;
            // The loop below stops once n reaches 100000, which keeps it under a million and clear
            // of overflow; the limits applied later are far smaller.
            int n = 0;
            bool any = false;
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
    ColumnType t;
    // A missing or zero length takes the default and a larger one is held to the maximum: varchar
    // alone gets 1, varchar(9000) gets 8000.
    auto len = [&](int dflt, int max) {
        return args[0] < 1 ? dflt : args[0] > max ? max : args[0];
    };
    if (name == "tinyint")
        t.type = SqlType::TinyInt;
    else if (name == "smallint")
        t.type = SqlType::SmallInt;
    else if (name == "int" || name == "integer")
        t.type = SqlType::Int;
    else if (name == "bigint")
        t.type = SqlType::BigInt;
    else if (name == "bit")
        t.type = SqlType::Bit;
    else if (name == "real")
        t.type = SqlType::Real;
    else if (name == "float" || name == "double")
        t.type = SqlType::Float;
    else if (name == "money")
        t.type = SqlType::Money;
    else if (name == "smallmoney")
        t.type = SqlType::SmallMoney;
    else if (name == "decimal" || name == "numeric" || name == "dec") {
        t.type = name == "numeric" ? SqlType::Numeric : SqlType::Decimal;
        // The cap of 38 also keeps the precision a valid index into kMagnitudeTens. A missing
        // precision means 18.
        t.precision = args[0] < 1 ? 18 : args[0] > 38 ? 38 : args[0];
        // Without a second number the scale is 0, and it may not exceed the precision.
        t.scale = args[1] < 0 ? 0 : args[1] > t.precision ? t.precision : args[1];
    } else if (name == "datetime")
        t.type = SqlType::DateTime;
    else if (name == "smalldatetime")
        t.type = SqlType::SmallDateTime;
    else if (name == "char" || name == "character") {
        t.type = SqlType::Char;
        t.length = len(1, 8000);
    } else if (name == "varchar") {
        t.type = SqlType::VarChar;
        t.length = len(1, 8000);
    } else if (name == "nchar") {
        // National lengths count characters of two bytes, so 4000 here equals the 8000 bytes
        // allowed for char.
        t.type = SqlType::NChar;
        t.length = len(1, 4000);
    } else if (name == "nvarchar") {
        t.type = SqlType::NVarChar;
        t.length = len(1, 4000);
    } else if (name == "binary") {
        t.type = SqlType::Binary;
        t.length = len(1, 8000);
    } else if (name == "varbinary") {
        t.type = SqlType::VarBinary;
        t.length = len(1, 8000);
    } else if (name == "text")
        t.type = SqlType::Text;
    else if (name == "ntext")
        t.type = SqlType::NText;
    else if (name == "image")
        t.type = SqlType::Image;
    else
        return std::nullopt;
    return t;
}

// Derives a type from a single value, with no declaration to go by.
ColumnType typeOfValue(const ValueRef& v) {
    ColumnType t;
    switch (v.kind) {
        case Value::Kind::Integer:
            // An integer outside the 32-bit range needs bigint, or encodeValue would report an
            // overflow.
            t.type =
                (v.integer >= INT32_MIN && v.integer <= INT32_MAX) ? SqlType::Int : SqlType::BigInt;
            break;
        case Value::Kind::Real:
            t.type = SqlType::Float;
            break;
        case Value::Kind::Blob:
            t.type = SqlType::VarBinary;
            // The length is at least 255 and at most 8000; a blob of 300 bytes gets 300.
            t.length = v.bytes.size() > 255
                           ? (v.bytes.size() > 8000 ? 8000 : static_cast<int>(v.bytes.size()))
                           : 255;
            break;
        default: {
            // Measured after conversion because varchar lengths count CP1252 bytes: 300 times "é"
            // is 600 bytes of UTF-8 but needs a length of 300.
            size_t n = utf8ToCp1252(v.bytes).size();
            t.type = SqlType::VarChar;
            t.length = n > 255 ? (n > 8000 ? 8000 : static_cast<int>(n)) : 255;
        }
    }
    return t;
}

std::string declarationText(const ColumnType& t) {
    // Indexed by the value of SqlType, so the names must keep the order of that enum. The range
    // test from Char to VarBinary below depends on the same order.
    static constexpr const char* kNames[] = {
        "tinyint",       "smallint", "int",        "bigint",  "bit",      "real",
        "float",         "money",    "smallmoney", "decimal", "numeric",  "datetime",
        "smalldatetime", "char",     "varchar",    "nchar",   "nvarchar", "binary",
        "varbinary",     "text",     "ntext",      "image"};
    std::string s = kNames[static_cast<int>(t.type)];
    if (t.type == SqlType::Decimal || t.type == SqlType::Numeric)
        s += "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    else if (t.type >= SqlType::Char && t.type <= SqlType::VarBinary)
        s += "(" + std::to_string(t.length) + ")";
    return s;
}

void writeTypeInfo(std::string& out, const ColumnInfo& col) {
    ByteWriter w(out);
    const ColumnType& t = col.type;
    // What is announced here fixes how the client reads each value, so the choices must agree with
    // encodeValue.
    switch (t.type) {
        case SqlType::Decimal:
        case SqlType::Numeric:
            w.u8(t.type == SqlType::Decimal ? kDecimalN : kNumericN);
            // The size announced includes the sign byte: 5 for decimal(9,2).
            w.u8(static_cast<uint8_t>(decimalBytes(t.precision)));
            w.u8(static_cast<uint8_t>(t.precision));
            w.u8(static_cast<uint8_t>(t.scale));
            return;
        case SqlType::Char:
        case SqlType::VarChar:
            w.u8(t.type == SqlType::Char ? kBigChar : kBigVarChar);
            w.u16(static_cast<uint16_t>(t.length));
            w.bytes(std::string_view(kCollation, 5));
            return;
        case SqlType::NChar:
        case SqlType::NVarChar:
            w.u8(t.type == SqlType::NChar ? kNChar : kNVarChar);
            // The wire wants the maximum in bytes, while length counts characters.
            w.u16(static_cast<uint16_t>(t.length * 2));
            w.bytes(std::string_view(kCollation, 5));
            return;
        case SqlType::Binary:
        case SqlType::VarBinary:
            w.u8(t.type == SqlType::Binary ? kBigBinary : kBigVarBinary);
            w.u16(static_cast<uint16_t>(t.length));
            return;
        case SqlType::Text:
        case SqlType::NText:
        case SqlType::Image:
            w.u8(t.type == SqlType::Text ? kText : t.type == SqlType::NText ? kNText : kImage);
            // The ntext limit is one lower so that it is even, as every character takes two bytes.
            w.u32(t.type == SqlType::NText ? 0x7FFFFFFEu : 0x7FFFFFFFu);
            // Image data is binary and has no collation.
            if (t.type != SqlType::Image) w.bytes(std::string_view(kCollation, 5));
            // These types also name their source table; a computed column has none, so a
            // placeholder is sent.
            putUcs2Name(w, col.table.empty() ? "result" : col.table, true);
            return;
        default:
            // A nullable column must use the N form, since the plain fixed form has no length byte
            // in which to express NULL.
            if (t.nullable) {
                w.u8(nullableCode(t.type));
                w.u8(static_cast<uint8_t>(fixedWidth(t.type)));
            } else {
                w.u8(fixedCode(t.type));
            }
    }
}

void writeColumnMetadata(std::string& out, const ColumnInfo& col) {
    ByteWriter w(out);
    w.u16(0);  // user type
    // Flags: nullable, and "updatable unknown" as SQL Server reports for results.
    w.u16(static_cast<uint16_t>((col.type.nullable ? 0x01 : 0x00) | 0x08));
    writeTypeInfo(out, col);
    // The name comes after the type information, with a one-byte character count.
    putUcs2Name(w, col.name, false);
}

// The room encodeValue may need for a value of this type, with its length prefix. writeValue grows
// the buffer by this amount before encoding, so it must never be too small.
size_t maxValueBytes(const ColumnType& t) {
    switch (t.type) {
        case SqlType::Decimal:
        case SqlType::Numeric:
            // One length byte in front of sign and magnitude: 6 for a precision of 9.
            return 1 + static_cast<size_t>(decimalBytes(t.precision));
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::Binary:
        case SqlType::VarBinary:
            return 2 + static_cast<size_t>(t.length);
        case SqlType::NChar:
        case SqlType::NVarChar:
            return 2 + 2 * static_cast<size_t>(t.length);
        case SqlType::Text:
        case SqlType::NText:
        case SqlType::Image:
            // The type sets no useful bound here; bytesBound measures the value instead.
            return 0;
        default:
            // The extra byte is the length of the N form and stays unused when the column is not
            // nullable.
            return 1 + static_cast<size_t>(fixedWidth(t.type));
    }
}

// Writes v at p and answers the position after it, or nullptr with error set when v does not fit
// the column. The caller provides maxValueBytes of room, or two bytes for NULL. Text, ntext and
// image may come here only as NULL.
char* encodeValue(char* p, const ColumnInfo& col, const ValueRef& v, std::string& error) {
    const ColumnType& t = col.type;
    const int width = fixedWidth(t.type);
    // True when the value goes out bare, with no length byte. Decimals and strings have width 0
    // and so keep their length even when not nullable.
    const bool fixed = !t.nullable && width > 0;
    if (v.isNull()) {
        switch (t.type) {
            case SqlType::Char:
            case SqlType::VarChar:
            case SqlType::NChar:
            case SqlType::NVarChar:
            case SqlType::Binary:
            case SqlType::VarBinary:
                return putLittle(p, kNullLength16, 2);
            default:
                // A bare fixed value has no way to say NULL, so this becomes an error; the
                // remaining types send a length of zero.
                if (fixed) {
                    error = "Cannot insert the value NULL into a NOT NULL result column '" +
                            col.name + "'.";
                    return nullptr;
                }
                *p++ = 0;
                return p;
        }
    }
    if (!fixed && width > 0) *p = static_cast<char>(width);  // the N types' length
    // Data starts after the length byte, if there is one. Decimals and strings write their own
    // prefix from p and do not use this pointer.
    char* const data = fixed ? p : p + 1;
    switch (t.type) {
        case SqlType::TinyInt:
        case SqlType::SmallInt:
        case SqlType::Int:
        case SqlType::BigInt:
        case SqlType::Bit: {
            int64_t n = 0;
            if (!integerOf(v, n)) {
                error = "Conversion failed when converting the value '" + textOf(v) +
                        "' to data type " + declarationText(t) + ".";
                return nullptr;
            }
            // Any non-zero integer becomes 1, so the range test has nothing to refuse for a bit.
            if (t.type == SqlType::Bit) n = n != 0;
            bool inRange = t.type == SqlType::TinyInt    ? (n >= 0 && n <= 255)
                           : t.type == SqlType::SmallInt ? (n >= INT16_MIN && n <= INT16_MAX)
                           : t.type == SqlType::Int      ? (n >= INT32_MIN && n <= INT32_MAX)
                                                         : true;
            if (!inRange) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return nullptr;
            }
            // Only the low width bytes are written, which is why the range was checked first.
            return putLittle(data, static_cast<uint64_t>(n), width);
        }
        case SqlType::Real:
        case SqlType::Float: {
            double d = 0;
            if (!realOf(v, d)) {
                error = "Error converting data type to float.";
                return nullptr;
            }
            if (t.type == SqlType::Real) {
                float f = static_cast<float>(d);
                uint32_t bits;
                // Copies the bit pattern, which a cast between pointer types may not legally read.
                std::memcpy(&bits, &f, 4);
                return putLittle(data, bits, 4);
            }
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return putLittle(data, bits, 8);
        }
        case SqlType::Money:
        case SqlType::SmallMoney: {
            bool negative = false;
            Magnitude m = 0;
            // Money travels as a whole number of ten-thousandths, so these limits apply after
            // scaling by 4: smallmoney ends at 214748.3647.
            const Magnitude limit =
                t.type == SqlType::Money ? Magnitude(INT64_MAX) : Magnitude(INT32_MAX);
            if (!scaledOf(v, 4, negative, m) || m > limit) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return nullptr;
            }
            const auto scaled = static_cast<uint64_t>(negative ? -static_cast<int64_t>(m)
                                                               : static_cast<int64_t>(m));
            if (t.type == SqlType::SmallMoney) return putLittle(data, scaled, 4);
            // money: the high 32 bits first, each half little-endian
            return putLittle(putLittle(data, scaled >> 32, 4), scaled, 4);
        }
        case SqlType::Decimal:
        case SqlType::Numeric: {
            bool negative = false;
            Magnitude m = 0;
            // The first magnitude with too many digits. For decimal(5,2) it is 100000, so 999.99
            // passes as 99999 and 1000 is refused. The test also ensures that the magnitude fits
            // the bytes reserved for it.
            const Magnitude limit = kMagnitudeTens[static_cast<size_t>(t.precision)];
            if (!scaledOf(v, t.scale, negative, m) || m >= limit) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return nullptr;
            }
            // Length, sign, then magnitude, where sign 1 means zero or positive. 12.34 in
            // decimal(5,2) is 05 01 D2 04 00 00. Testing m against 0 keeps a small negative that
            // rounded to zero, such as -0.001, from being sent as negative zero.
            const int bytes = decimalBytes(t.precision);
            *p++ = static_cast<char>(bytes);
            *p++ = negative && m != 0 ? 0 : 1;
            return putMagnitude(p, m, bytes - 1);
        }
        case SqlType::DateTime:
        case SqlType::SmallDateTime: {
            // Only text can become a date; numbers and blobs take the error path.
            auto dt = v.kind == Value::Kind::Text ? parseDateTime(v.bytes) : std::nullopt;
            if (!dt) {
                error =
                    "Conversion failed when converting date and/or time from character string '" +
                    textOf(v) + "'.";
                return nullptr;
            }
            if (t.type == SqlType::DateTime) {
                int32_t days;
                uint32_t ticks;
                toDateTimeWire(*dt, days, ticks);
                // Days are signed, and the cast to unsigned keeps their bit pattern for dates
                // before day zero.
                return putLittle(putLittle(data, static_cast<uint32_t>(days), 4), ticks, 4);
            }
            uint16_t days, minutes;
            // The days and minutes here are 16 bits each, so a valid datetime can still be out of
            // range.
            if (!toSmallDateTimeWire(*dt, days, minutes)) {
                error =
                    "The conversion of a varchar data type to a smalldatetime data type "
                    "resulted in an out-of-range value.";
                return nullptr;
            }
            return putLittle(putLittle(data, days, 2), minutes, 2);
        }
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::NChar:
        case SqlType::NVarChar:
        case SqlType::Binary:
        case SqlType::VarBinary: {
            // The room for data alone, without the two length bytes. A longer value is cut to it
            // without an error.
            const size_t limit = maxValueBytes(t) - 2;
            // The data is written first, behind the space for its length, because the length is
            // known only after conversion.
            size_t n = putBytes(p + 2, limit, t.type, v);
            if (t.type == SqlType::Char || t.type == SqlType::Binary) {
                // Fixed-length types fill their declared size, char with blanks and binary with
                // zero bytes.
                std::memset(p + 2 + n, t.type == SqlType::Char ? ' ' : '\0', limit - n);
                n = limit;
            } else if (t.type == SqlType::NChar) {
                // A blank is two bytes in UCS-2. Both n and limit are even, so the loop ends
                // exactly on limit: "ab" in nchar(3) goes from 4 bytes to 6.
                for (; n < limit; n += 2) {
                    p[2 + n] = ' ';
                    p[3 + n] = '\0';
                }
            }
            // putLittle answers p + 2, so adding n gives the end of the data.
            return putLittle(p, n, 2) + n;
        }
        case SqlType::Text:
        case SqlType::NText:
        case SqlType::Image:
            break;
    }
    return nullptr;
}

// Appends one encoded value to out. On failure out returns to its former size and error tells why,
// so a row in progress holds no partial value.
bool writeValue(std::string& out, const ColumnInfo& col, const ValueRef& v, int64_t textSize,
                std::string& error) {
    const ColumnType& t = col.type;
    const size_t at = out.size();
    if (!isLargeType(t.type) || v.isNull()) {
        // Two bytes hold the longest form of NULL, the 16-bit marker; the other types use one.
        out.resize(at + (v.isNull() ? 2 : maxValueBytes(t)));
        char* end = encodeValue(out.data() + at, col, v, error);
        // Gives back the room that was not used. Nothing may grow out between the encoding and
        // this line, or end would point into freed memory.
        out.resize(end ? static_cast<size_t>(end - out.data()) : at);
        return end != nullptr;
    }
    // Text pointer (16 bytes), timestamp (8 bytes), length, then the bytes
    // up to textSize.
    size_t limit = bytesBound(t.type, v);
    // A textSize of zero or less means no limit.
    if (textSize > 0 && static_cast<int64_t>(limit) > textSize)
        limit = static_cast<size_t>(textSize);
    out.resize(at + 1 + 16 + 8 + 4 + limit);
    char* p = out.data() + at;
    *p++ = 16;
    // One copy fills both the pointer and the timestamp, 16 + 8 = 24 bytes.
    std::memcpy(p, "vodrix-textptr\0\0\1\0\0\0\0\0\0\0", 24);
    p += 24;
    // Written past the four bytes of the length, which is filled in once n is known.
    const size_t n = putBytes(p + 4, limit, t.type, v);
    putLittle(p, n, 4);
    // n can be less than limit: a textSize of 5 on ntext gives 4 bytes, as only whole characters
    // are written.
    out.resize(at + 1 + 24 + 4 + n);
    return true;
}

}  // namespace tds
