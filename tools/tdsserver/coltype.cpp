// Column declarations, TYPE_INFO and value encodings; see coltype.h.
#include "coltype.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "charset.h"
#include "datetime.h"

namespace tds {
namespace {

__extension__ typedef unsigned __int128 Magnitude;

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, comparison flags, sort id 52.
constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};
constexpr uint16_t kNullLength16 = 0xFFFF;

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
        default:
            return 0;
    }
}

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

void putUcs2Name(ByteWriter& w, std::string_view utf8, bool wideLength) {
    std::string u = utf8ToUcs2(utf8);
    if (wideLength) {
        w.u16(static_cast<uint16_t>(u.size() / 2));
    } else {
        if (u.size() > 255 * 2) u.resize(255 * 2);
        w.u8(static_cast<uint8_t>(u.size() / 2));
    }
    w.bytes(u);
}

// Reads a decimal text ("-12.5", "3e2") as an integer scaled by 10^scale,
// rounding half away from zero.
bool parseScaled(std::string_view s, int scale, bool& negative, Magnitude& out) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::string digits;
    int pointAt = -1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        } else if (c == '.' && pointAt < 0) {
            pointAt = static_cast<int>(digits.size());
        } else {
            break;
        }
    }
    if (digits.empty()) return false;
    if (pointAt < 0) pointAt = static_cast<int>(digits.size());
    int exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNeg = s[i++] == '-';
        int e = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && e < 1000)
            e = e * 10 + (s[i++] - '0');
        exponent = expNeg ? -e : e;
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i != s.size()) return false;
    // Digits before the point after shifting by exponent and scale.
    int integerDigits = pointAt + exponent + scale;
    Magnitude value = 0;
    bool roundUp = false;
    for (int k = 0; k < static_cast<int>(digits.size()) || k < integerDigits; ++k) {
        int d = k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
        if (k < integerDigits) {
            if (value > (~Magnitude(0)) / 20) return false;
            value = value * 10 + static_cast<unsigned>(d);
        } else {
            roundUp = d >= 5;
            break;
        }
    }
    if (roundUp) ++value;
    out = value;
    return true;
}

constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool scaledOf(const Value& v, int scale, bool& negative, Magnitude& out) {
    char buf[64];
    switch (v.kind) {
        case Value::Kind::Integer:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.integer));
            return parseScaled(buf, scale, negative, out);
        case Value::Kind::Real: {
            if (!std::isfinite(v.real)) return false;
            // Within 15 significant digits rounding the scaled double is exact,
            // and much cheaper than printing it.
            double scaled = std::fabs(v.real) * kPowersOfTen[scale < 16 ? scale : 15];
            if (scale < 16 && scaled < 1e15) {
                negative = v.real < 0;
                out = static_cast<Magnitude>(std::llround(scaled));
                return true;
            }
            std::snprintf(buf, sizeof buf, "%.15g", v.real);
            return parseScaled(buf, scale, negative, out);
        }
        case Value::Kind::Text:
            return parseScaled(v.bytes, scale, negative, out);
        default:
            return false;
    }
}

bool integerOf(const Value& v, int64_t& out) {
    if (v.kind == Value::Kind::Integer) {
        out = v.integer;
        return true;
    }
    bool negative = false;
    Magnitude m = 0;
    if (!scaledOf(v, 0, negative, m) || m > static_cast<Magnitude>(INT64_MAX)) return false;
    out = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
    return true;
}

bool realOf(const Value& v, double& out) {
    switch (v.kind) {
        case Value::Kind::Integer:
            out = static_cast<double>(v.integer);
            return true;
        case Value::Kind::Real:
            out = v.real;
            return true;
        case Value::Kind::Text: {
            char* end = nullptr;
            out = std::strtod(v.bytes.c_str(), &end);
            return end != v.bytes.c_str();
        }
        default:
            return false;
    }
}

std::string textOf(const Value& v) {
    char buf[64];
    switch (v.kind) {
        case Value::Kind::Integer:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.integer));
            return buf;
        case Value::Kind::Real:
            std::snprintf(buf, sizeof buf, "%.15g", v.real);
            return buf;
        default:
            return v.bytes;
    }
}

void putMagnitude(ByteWriter& w, Magnitude m, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        w.u8(static_cast<uint8_t>(m & 0xFF));
        m >>= 8;
    }
}

}  // namespace

std::optional<ColumnType> parseDeclaration(std::string_view decl) {
    std::string name;
    size_t i = 0;
    while (i < decl.size() && std::isspace(static_cast<unsigned char>(decl[i]))) ++i;
    while (i < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[i])) || decl[i] == '_'))
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(decl[i++]))));
    int args[2] = {-1, -1};
    int argc = 0;
    while (i < decl.size() && decl[i] == ' ') ++i;
    if (i < decl.size() && decl[i] == '(') {
        ++i;
        while (i < decl.size() && decl[i] != ')' && argc < 2) {
            while (i < decl.size() && !std::isdigit(static_cast<unsigned char>(decl[i])) &&
                   decl[i] != ')')
                ++i;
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
        t.precision = args[0] < 1 ? 18 : args[0] > 38 ? 38 : args[0];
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

ColumnType typeOfValue(const Value& v) {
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
            size_t n = utf8ToCp1252(v.bytes).size();
            t.type = SqlType::VarChar;
            t.length = n > 255 ? (n > 8000 ? 8000 : static_cast<int>(n)) : 255;
        }
    }
    return t;
}

std::string declarationText(const ColumnType& t) {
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
    switch (t.type) {
        case SqlType::Decimal:
        case SqlType::Numeric:
            w.u8(t.type == SqlType::Decimal ? kDecimalN : kNumericN);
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
            w.u32(t.type == SqlType::NText ? 0x7FFFFFFEu : 0x7FFFFFFFu);
            if (t.type != SqlType::Image) w.bytes(std::string_view(kCollation, 5));
            putUcs2Name(w, col.table.empty() ? "result" : col.table, true);
            return;
        default:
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
    putUcs2Name(w, col.name, false);
}

bool writeValue(std::string& out, const ColumnInfo& col, const Value& v, int64_t textSize,
                std::string& error) {
    ByteWriter w(out);
    const ColumnType& t = col.type;
    const bool fixed = !t.nullable && fixedWidth(t.type) > 0;
    if (v.isNull()) {
        switch (t.type) {
            case SqlType::Char:
            case SqlType::VarChar:
            case SqlType::NChar:
            case SqlType::NVarChar:
            case SqlType::Binary:
            case SqlType::VarBinary:
                w.u16(kNullLength16);
                return true;
            default:
                if (fixed) {
                    error = "Cannot insert the value NULL into a NOT NULL result column '" +
                            col.name + "'.";
                    return false;
                }
                w.u8(0);
                return true;
        }
    }
    auto lengthPrefix = [&](int width) {
        if (!fixed) w.u8(static_cast<uint8_t>(width));
    };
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
                return false;
            }
            if (t.type == SqlType::Bit) n = n != 0;
            bool inRange = t.type == SqlType::TinyInt    ? (n >= 0 && n <= 255)
                           : t.type == SqlType::SmallInt ? (n >= INT16_MIN && n <= INT16_MAX)
                           : t.type == SqlType::Int      ? (n >= INT32_MIN && n <= INT32_MAX)
                                                         : true;
            if (!inRange) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return false;
            }
            int width = fixedWidth(t.type);
            lengthPrefix(width);
            for (int i = 0; i < width; ++i)
                w.u8(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
            return true;
        }
        case SqlType::Real:
        case SqlType::Float: {
            double d = 0;
            if (!realOf(v, d)) {
                error = "Error converting data type to float.";
                return false;
            }
            lengthPrefix(fixedWidth(t.type));
            if (t.type == SqlType::Real) {
                float f = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                w.u32(bits);
            } else {
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                w.u64(bits);
            }
            return true;
        }
        case SqlType::Money:
        case SqlType::SmallMoney: {
            bool negative = false;
            Magnitude m = 0;
            const Magnitude limit =
                t.type == SqlType::Money ? Magnitude(INT64_MAX) : Magnitude(INT32_MAX);
            if (!scaledOf(v, 4, negative, m) || m > limit) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return false;
            }
            int64_t scaled = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
            lengthPrefix(fixedWidth(t.type));
            if (t.type == SqlType::Money) {
                w.u32(static_cast<uint32_t>(static_cast<uint64_t>(scaled) >> 32));
                w.u32(static_cast<uint32_t>(static_cast<uint64_t>(scaled)));
            } else {
                w.u32(static_cast<uint32_t>(static_cast<int32_t>(scaled)));
            }
            return true;
        }
        case SqlType::Decimal:
        case SqlType::Numeric: {
            bool negative = false;
            Magnitude m = 0;
            Magnitude limit = 1;
            for (int i = 0; i < t.precision; ++i) limit *= 10;
            if (!scaledOf(v, t.scale, negative, m) || m >= limit) {
                error = "Arithmetic overflow error converting expression to data type " +
                        declarationText(t) + ".";
                return false;
            }
            int bytes = decimalBytes(t.precision);
            w.u8(static_cast<uint8_t>(bytes));
            w.u8(negative && m != 0 ? 0 : 1);
            putMagnitude(w, m, bytes - 1);
            return true;
        }
        case SqlType::DateTime:
        case SqlType::SmallDateTime: {
            auto dt = v.kind == Value::Kind::Text ? parseDateTime(v.bytes) : std::nullopt;
            if (!dt) {
                error =
                    "Conversion failed when converting date and/or time from character string '" +
                    textOf(v) + "'.";
                return false;
            }
            lengthPrefix(fixedWidth(t.type));
            if (t.type == SqlType::DateTime) {
                int32_t days;
                uint32_t ticks;
                toDateTimeWire(*dt, days, ticks);
                w.u32(static_cast<uint32_t>(days));
                w.u32(ticks);
            } else {
                uint16_t days, minutes;
                if (!toSmallDateTimeWire(*dt, days, minutes)) {
                    error =
                        "The conversion of a varchar data type to a smalldatetime data type "
                        "resulted in an out-of-range value.";
                    return false;
                }
                w.u16(days);
                w.u16(minutes);
            }
            return true;
        }
        case SqlType::Char:
        case SqlType::VarChar: {
            std::string s = utf8ToCp1252(textOf(v));
            size_t n = static_cast<size_t>(t.length);
            if (s.size() > n) s.resize(n);
            if (t.type == SqlType::Char) s.resize(n, ' ');
            w.u16(static_cast<uint16_t>(s.size()));
            w.bytes(s);
            return true;
        }
        case SqlType::NChar:
        case SqlType::NVarChar: {
            std::string s = utf8ToUcs2(textOf(v));
            size_t n = static_cast<size_t>(t.length) * 2;
            if (s.size() > n) s.resize(n);
            while (t.type == SqlType::NChar && s.size() < n) s.append(std::string_view(" \0", 2));
            w.u16(static_cast<uint16_t>(s.size()));
            w.bytes(s);
            return true;
        }
        case SqlType::Binary:
        case SqlType::VarBinary: {
            std::string s = v.kind == Value::Kind::Blob ? v.bytes : textOf(v);
            size_t n = static_cast<size_t>(t.length);
            if (s.size() > n) s.resize(n);
            if (t.type == SqlType::Binary) s.resize(n, '\0');
            w.u16(static_cast<uint16_t>(s.size()));
            w.bytes(s);
            return true;
        }
        case SqlType::Text:
        case SqlType::NText:
        case SqlType::Image: {
            std::string s = t.type == SqlType::Image
                                ? (v.kind == Value::Kind::Blob ? v.bytes : textOf(v))
                            : t.type == SqlType::Text ? utf8ToCp1252(textOf(v))
                                                      : utf8ToUcs2(textOf(v));
            if (textSize > 0 && static_cast<int64_t>(s.size()) > textSize) {
                s.resize(static_cast<size_t>(textSize));
                if (t.type == SqlType::NText && s.size() % 2) s.pop_back();
            }
            // Text pointer (16 bytes) and timestamp (8 bytes): any non-empty value.
            w.u8(16);
            w.bytes(std::string_view("vodrix-textptr\0\0", 16));
            w.bytes(std::string_view("\1\0\0\0\0\0\0\0", 8));
            w.u32(static_cast<uint32_t>(s.size()));
            w.bytes(s);
            return true;
        }
    }
    return false;
}

}  // namespace tds
