// Result column types: the SQL Server types in one table (name, wire codes,
// widths, length limits, precedence), the type a column declaration names,
// how it travels on the wire (fixed type when NOT NULL, N type when
// nullable) and how one value of it is encoded into a ROW token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tdsserver/value.h"

namespace tds {

enum class SqlType {
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Bit,
    Real,
    Float,
    Money,
    SmallMoney,
    Decimal,
    Numeric,
    DateTime,
    SmallDateTime,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Binary,
    VarBinary,
    Text,
    NText,
    Image,
    UniqueIdentifier,
    Date,
    Time,
    DateTime2,
    DateTimeOffset,
    Xml,
    Variant
};

// LaterDate: date, time, datetime2 and datetimeoffset, sent from TDS 7.3 on
// (as nvarchar before); Xml from 7.2 on (as ntext before); Variant, sql_variant,
// each value with its own base type (here int, bigint, float, varchar or varbinary).
enum class TypeFamily {
    Integer,
    Float,
    Money,
    Decimal,
    DateTime,
    Char,
    NChar,
    Binary,
    Large,
    Guid,
    LaterDate,
    Xml,
    Variant
};

struct TypeRow {
    SqlType type;
    std::string_view name;
    TypeFamily family;
    std::uint8_t fixedCode;  // wire type when NOT NULL; 0 when the type has one form
    std::uint8_t code;       // wire type when nullable (an N type), or the only one
    std::uint8_t width;      // bytes of a fixed-size value; 0 for sized types
    int maxLength;           // longest declared length; 0 when none is declared
    int precedence;          // SQL Server's data type precedence: the higher wins
    std::uint8_t xtype;      // the catalog's type number (syscolumns.xtype)
    std::int16_t odbcType;   // the ODBC SQL type the catalog procedures report
    std::uint8_t digits;     // the catalog's precision of a fixed-size type
};
const TypeRow& TypeRowOf(SqlType t);

struct ColumnType {
    SqlType type = SqlType::VarChar;
    int length = 255;               // characters for char types, bytes for binary types
    int precision = 18, scale = 0;  // scale: also the fraction digits of time types
    bool nullable = true;
    bool max = false;  // varchar(max), nvarchar(max), varbinary(max): sent in chunks from TDS 7.2
    // Scripts only, for fixed-size types: values go out as their bytes behind
    // their own length, so that clients meet values that contradict their column.
    bool raw = false;
    // A later date type sent as nvarchar to an older client: its values go
    // out in the text SQL Server gives them.
    std::optional<SqlType> textOf = std::nullopt;
};

// The column as a client of the protocol version receives it: the later
// date types as nvarchar below 7.3, the max types as text, ntext or image
// and xml as ntext below 7.2, as SQL Server downgrades them.
ColumnType TypeForVersion(const ColumnType& t, bool tds72Plus, bool tds73Plus);
// The bytes of a date, time, datetime2 or datetimeoffset value on the wire.
std::size_t LaterDateBytes(const ColumnType& t);

// "decimal(10,2)", "varchar(40)", "int" ...; nullopt for names it does not know.
std::optional<ColumnType> ParseDeclaration(std::string_view decl);
// The row of a type's name ("int", "varchar"; aliases such as "integer").
const TypeRow* TypeNamed(std::string_view name);
// The type of an expression column, chosen from the first value it holds.
ColumnType TypeOfValue(const ValueRef& v);
// The bytes the catalog gives as a column's length: the fixed width, a
// decimal's storage, the declared length (twice it for national text), 16
// for the text pointer of text, ntext and image.
int CatalogLength(const ColumnType& t);
// The declaration text, as used in messages and scripts ("decimal(10,2)").
std::string DeclarationText(const ColumnType& t);

struct ColumnInfo {
    std::string name;
    std::string table;  // for text and image columns' table name
    ColumnType type;
};

// Appends the column's part of COLMETADATA (user type, flags, TYPE_INFO,
// table name for text and image, column name). From TDS 7.2 on (tds72Plus)
// the user type is 32 bits wide and the table name comes in parts.
void WriteColumnMetadata(std::string& out, const ColumnInfo& col, bool tds72Plus);
// Appends the TYPE_INFO alone (ALTMETADATA reuses it).
void WriteTypeInfo(std::string& out, const ColumnInfo& col, bool tds72Plus);
// The most bytes one value of the type takes in a ROW token; 0 for text,
// ntext and image, whose values only the text size bounds.
std::size_t MaxValueBytes(const ColumnType& t);
// Writes one value of a type other than text, ntext and image at p, which
// has maxValueBytes of room. Answers the end of what it wrote, or nullptr
// with a message when the value cannot be converted.
char* EncodeValue(char* p, const ColumnInfo& col, const ValueRef& v, std::string& error);
// Appends one value in the column's wire form. Answers false with a message
// when the value cannot be converted (the caller reports it as an error).
// textSize limits the bytes of text, ntext and image values.
bool WriteValue(std::string& out, const ColumnInfo& col, const ValueRef& v, std::int64_t textSize,
                std::string& error);

}  // namespace tds
