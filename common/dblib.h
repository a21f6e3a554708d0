// The calls into DB-Library on the host's connection, wrapped once so that the
// rest of the driver never sees a client library's quirks: FreeTDS on Linux
// (dblib_posix.cpp), ntwdblib.dll loaded at run time on Windows (dblib_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace vodrix::dblib {

using Connection = void*;  // the host's DBPROCESS

// Answers of the calls, DB-Library's published values.
inline constexpr int kFail = 0;
inline constexpr int kSucceed = 1;
inline constexpr int kNoMoreResults = 2;
inline constexpr int kMoreRows = -1;
inline constexpr int kNoMoreRows = -2;
inline constexpr int kBufferFull = -3;

// Column type codes as the Microsoft library reports them, and those of the
// later server types that only FreeTDS reports (at TDS 7.2 and later).
namespace type {
inline constexpr int kImage = 34;
inline constexpr int kText = 35;
inline constexpr int kUniqueIdentifier = 36;
inline constexpr int kVarBinary = 37;
inline constexpr int kIntN = 38;
inline constexpr int kVarChar = 39;
inline constexpr int kDate = 40;
inline constexpr int kTime = 41;
inline constexpr int kDateTime2 = 42;
inline constexpr int kDateTimeOffset = 43;
inline constexpr int kBinary = 45;
inline constexpr int kChar = 47;
inline constexpr int kInt1 = 48;
inline constexpr int kBit = 50;
inline constexpr int kInt2 = 52;
inline constexpr int kDecimalLegacy = 55;  // the fixed-length decimal of older servers
inline constexpr int kInt4 = 56;
inline constexpr int kDateTime4 = 58;
inline constexpr int kFloat4 = 59;
inline constexpr int kMoney = 60;
inline constexpr int kDateTime = 61;
inline constexpr int kFloat8 = 62;
inline constexpr int kNumericLegacy = 63;  // the fixed-length numeric of older servers
inline constexpr int kVariant = 98;
inline constexpr int kNationalText = 99;
inline constexpr int kNationalChar = 103;
inline constexpr int kBitN = 104;
inline constexpr int kDecimal = 106;
inline constexpr int kNumeric = 108;
inline constexpr int kFloatN = 109;
inline constexpr int kMoneyN = 110;
inline constexpr int kDateTimeN = 111;
inline constexpr int kMoney4 = 122;
inline constexpr int kInt8 = 127;
inline constexpr int kXml = 241;
}  // namespace type

// Type classes that a field read back from the store carries in place of a
// column type code, one per store type letter.
namespace type_class {
inline constexpr int kNone = 0;       // RecordNum
inline constexpr int kLongText = -1;  // text and picture memos, "M" and "B"
inline constexpr int kTinyInt = -6;   // logical, "L"
inline constexpr int kChar = 1;       // "C", and letters the driver does not know
inline constexpr int kInteger = 4;    // "N"
inline constexpr int kDouble = 8;     // "F"
inline constexpr int kDate = 9;       // "D"
inline constexpr int kTime = 10;      // "T"
}  // namespace type_class

// What dbcolinfo reports of a regular column.
struct ColumnInfo {
    std::string Name;
    int Type = 0;
    std::int32_t MaxLength = 0;
};

// A cracked date; months count from 1 to 12 on every platform.
struct DateParts {
    std::int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Keeps the first error (severity above 10) the server reports on a
// connection while it lives. An error that ends a result after its rows
// reaches the client only through the message handler: dbnextrow still
// answers NO_MORE_ROWS and dbresults NO_MORE_RESULTS. Every message still
// goes on to the handler the host installed, which is back in place when the
// watch ends. Watches nest; the host's calls never overlap.
class ServerErrorWatch {
  public:
    explicit ServerErrorWatch(Connection connection);
    ~ServerErrorWatch();
    ServerErrorWatch(const ServerErrorWatch&) = delete;
    ServerErrorWatch& operator=(const ServerErrorWatch&) = delete;

    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }
    // The message handler's report of one message.
    void Note(Connection connection, int severity, const char* text) {
        if (connection != connection_ || severity <= kLastInformational || failed_) return;
        failed_ = true;
        error_ = text ? text : "";
    }

    using Handler = void (*)();  // the host's handler, in the client library's own type
    Handler Previous() const { return previous_; }
    ServerErrorWatch* Outer() const { return outer_; }

  private:
    static constexpr int kLastInformational = 10;
    Connection connection_;
    Handler previous_ = nullptr;
    ServerErrorWatch* outer_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

int Cancel(Connection connection);
int Command(Connection connection, const char* text);
int SqlExec(Connection connection);
int Results(Connection connection);
int NextRow(Connection connection);
std::uint16_t MoreCommands(Connection connection);
int NumColumns(Connection connection);
// dbcolinfo(CI_REGULAR, column, 0) with SizeOfStruct set; true on SUCCEED.
bool GetColumnInfo(Connection connection, int column, ColumnInfo& info);
std::int32_t DataLength(Connection connection, int column);
const std::uint8_t* Data(Connection connection, int column);
// -1 on failure, otherwise the destination holds the value.
std::int32_t Convert(Connection connection, int sourceType, const void* source,
                     std::int32_t sourceLength, int destinationType, void* destination,
                     std::int32_t destinationLength);
// Cracks an 8-byte DBDATETIME; true when the parts were filled in.
bool DateCrack(Connection connection, DateParts& parts, const void* dateTime);
// Cracks a value of the later date and time types (date, time, datetime2,
// datetimeoffset) as dbdata gives it, `length` bytes; the time is the one
// the value shows, before its offset. False for a value it cannot crack.
bool CrackLaterDate(Connection connection, int typeCode, const void* data, std::uint32_t length,
                    DateParts& parts);

}  // namespace vodrix::dblib
