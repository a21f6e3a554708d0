// DB-Library on Windows: ntwdblib.dll, loaded on first use and reached through
// our own declarations of the few records and calls the driver uses. The
// driver therefore loads where the client library is missing, and a statement
// then fails cleanly.
#include <cstring>

#include "common/dblib.h"
#include "platform/platform.h"

namespace vodrix::dblib {

namespace {

#pragma pack(push, 2)
// The column description of dbcolinfo, 122 bytes.
struct ColumnRecord {
    std::int32_t SizeOfStruct;
    char Name[31];
    char ActualName[31];
    char TableName[31];
    // The three names end at byte 97 and two-byte packing puts this field at 98. With four-byte
    // packing VarLength would move from 110 to 112 and the record would grow to 124 bytes, which
    // the assertion below catches.
    std::int16_t Type;
    std::int32_t UserType;
    std::int32_t MaxLength;
    std::uint8_t Precision;
    std::uint8_t Scale;
    std::int32_t VarLength;
    std::uint8_t Null;
    std::uint8_t CaseSensitive;
    std::uint8_t Updatable;
    std::int32_t Identity;
};
#pragma pack(pop)
static_assert(sizeof(ColumnRecord) == 122, "the client library's column record is 122 bytes");

// The library fills this record by position, so the members DateCrack never reads must stay to
// keep the others at their offsets.
struct DateRecord {
    std::int32_t Year, Quarter, Month, Day, DayOfYear, Week, Weekday, Hour, Minute, Second,
        Millisecond, TimeZone;
};

struct DateTimeValue {
    std::int32_t Days;
    std::uint32_t Time;
};

constexpr int kRegularColumn = 1;

using ConnectionCall = int(__cdecl*)(void*);
using CommandCall = int(__cdecl*)(void*, const char*);
using ColumnInfoCall = int(__cdecl*)(void*, int, int, int, ColumnRecord*);
using DataLengthCall = std::int32_t(__cdecl*)(void*, int);
using DataCall = std::uint8_t*(__cdecl*)(void*, int);
using ConvertCall = std::int32_t(__cdecl*)(void*, int, const std::uint8_t*, std::int32_t, int,
                                           std::uint8_t*, std::int32_t);
using DateCrackCall = int(__cdecl*)(void*, DateRecord*, DateTimeValue*);
using MessageHandler = int(__cdecl*)(void*, std::int32_t, int, int, char*, char*, char*, int);
using MessageHandleCall = MessageHandler(__cdecl*)(MessageHandler);

// The static local makes the first call load the library and keeps the answer for the life of the
// process, a failed load included: a DLL that appears later is not picked up.
platform::ModuleHandle ClientLibrary() {
    static platform::ModuleHandle library = platform::LoadLibrary("ntwdblib.dll");
    return library;
}

// Null when the library or the function is missing.
template <typename Call>
Call Find(const char* name) {
    // The cast checks nothing. `Call` must match the export's parameters and its __cdecl
    // convention, or the call corrupts the stack.
    return reinterpret_cast<Call>(platform::FindFunction(ClientLibrary(), name));
}

// Looks the name up on every call. A missing function answers kFail, which is 0, so a caller that
// expects a count or a flag reads it as none.
int CallOnConnection(const char* name, Connection connection) {
    auto call = Find<ConnectionCall>(name);
    return call ? call(connection) : kFail;
}

ServerErrorWatch* activeWatch = nullptr;

int __cdecl WatchMessage(void* process, std::int32_t number, int state, int severity, char* text,
                         char* server, char* procedure, int line) {
    ServerErrorWatch* watch = activeWatch;
    if (!watch) return 0;
    // Note comes before the host's handler and keeps its own copy of the text. A message of
    // severity 10 is only passed on; the first of severity 11 or more on the watched connection is
    // kept.
    watch->Note(process, severity, text);
    auto previous = reinterpret_cast<MessageHandler>(watch->Previous());
    return previous ? previous(process, number, state, severity, text, server, procedure, line) : 0;
}

// The watch is made for every row: the call is looked up once.
MessageHandleCall MessageHandleInstaller() {
    // A null answer is remembered too.
    static MessageHandleCall install = Find<MessageHandleCall>("dbmsghandle");
    return install;
}

}  // namespace

ServerErrorWatch::ServerErrorWatch(Connection connection) : connection_(connection) {
    auto install = MessageHandleInstaller();
    // Without dbmsghandle no handler is installed, previous_ stays null and Failed() stays false
    // whatever the server reports.
    if (install) previous_ = reinterpret_cast<Handler>(install(WatchMessage));
    outer_ = activeWatch;
    activeWatch = this;
}

ServerErrorWatch::~ServerErrorWatch() {
    // Unlinked before the handler is put back, so that a message arriving in between cannot reach
    // a watch that is being destroyed.
    activeWatch = outer_;
    auto install = MessageHandleInstaller();
    if (install) install(reinterpret_cast<MessageHandler>(previous_));
}

int Cancel(Connection connection) {
    return CallOnConnection("dbcancel", connection);
}

int Command(Connection connection, const char* text) {
    auto call = Find<CommandCall>("dbcmd");
    return call ? call(connection, text) : kFail;
}

int SqlExec(Connection connection) {
    return CallOnConnection("dbsqlexec", connection);
}

int Results(Connection connection) {
    return CallOnConnection("dbresults", connection);
}

int NextRow(Connection connection) {
    return CallOnConnection("dbnextrow", connection);
}

// 0 when the library is missing, which reads as no further commands.
std::uint16_t MoreCommands(Connection connection) {
    return static_cast<std::uint16_t>(CallOnConnection("dbmorecmds", connection));
}

int NumColumns(Connection connection) {
    return CallOnConnection("dbnumcols", connection);
}

bool GetColumnInfo(Connection connection, int column, ColumnInfo& info) {
    auto call = Find<ColumnInfoCall>("dbcolinfo");
    if (!call) return false;
    ColumnRecord record;
    std::memset(&record, 0, sizeof record);
    // The caller states the record's size before the call; dbcolinfo refuses a record whose size
    // it does not know.
    record.SizeOfStruct = sizeof record;
    if (call(connection, kRegularColumn, column, 0, &record) != kSucceed) return false;
    // Guarantees an end for a name that fills all 31 bytes; at most 30 characters survive.
    record.Name[sizeof record.Name - 1] = '\0';
    info.Name = record.Name;
    // Already a Microsoft code, so it needs no MicrosoftColumnType mapping as on Linux. `info` is
    // written only after the call succeeded.
    info.Type = record.Type;
    info.MaxLength = record.MaxLength;
    return true;
}

std::int32_t DataLength(Connection connection, int column) {
    auto call = Find<DataLengthCall>("dbdatlen");
    // -1 rather than 0, because 0 is a valid answer: the length of a NULL value.
    return call ? call(connection, column) : -1;
}

// The bytes belong to the library and hold only until the next row is read. Null also stands for a
// NULL value, so the pointer alone does not reveal a missing library.
const std::uint8_t* Data(Connection connection, int column) {
    auto call = Find<DataCall>("dbdata");
    return call ? call(connection, column) : nullptr;
}

std::int32_t Convert(Connection connection, int sourceType, const void* source,
                     std::int32_t sourceLength, int destinationType, void* destination,
                     std::int32_t destinationLength) {
    auto call = Find<ConvertCall>("dbconvert");
    if (!call) return -1;
    // A destinationLength of 0 goes through unchanged, since this library itself takes it as a
    // fixed-length destination.
    return call(connection, sourceType, static_cast<const std::uint8_t*>(source), sourceLength,
                destinationType, static_cast<std::uint8_t*>(destination), destinationLength);
}

bool DateCrack(Connection connection, DateParts& parts, const void* dateTime) {
    auto call = Find<DateCrackCall>("dbdatecrack");
    if (!call) return false;
    DateTimeValue value;
    // Copied because `dateTime` may point at unaligned row data and the call wants a pointer to
    // non-const.
    std::memcpy(&value, dateTime, sizeof value);
    DateRecord cracked{};
    if (call(connection, &cracked, &value) == 0) return false;
    parts.Year = cracked.Year;
    // Taken as it is: this library counts months from 1, where the Linux side has to add one.
    parts.Month = cracked.Month;
    parts.Day = cracked.Day;
    parts.Hour = cracked.Hour;
    parts.Minute = cracked.Minute;
    parts.Second = cracked.Second;
    parts.Millisecond = cracked.Millisecond;
    return true;
}

// The Microsoft library speaks a protocol older than these types: the server
// sends them as text, and no column reports their codes.
bool CrackLaterDate(Connection, int, const void*, std::uint32_t, DateParts&) {
    return false;
}

}  // namespace vodrix::dblib
