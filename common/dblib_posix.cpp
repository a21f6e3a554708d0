// DB-Library on Linux: FreeTDS, compiled with the Microsoft names. Where
// FreeTDS reports other values than the Microsoft library, this file gives the
// driver the Microsoft ones: column types and the months of a cracked date.
#include <sybdb.h>

#include <cstring>

#include "common/dblib.h"
#include "common/dblib_column_type.h"

namespace vodrix::dblib {

namespace {

DBPROCESS* Process(Connection connection) {
    return static_cast<DBPROCESS*>(connection);
}

// The bytes dbdata gives for a value of the later date and time types.
constexpr std::uint32_t kLaterDateLength = 16;

ServerErrorWatch* activeWatch = nullptr;

int WatchMessage(DBPROCESS* process, DBINT number, int state, int severity, char* text,
                 char* server, char* procedure, int line) {
    ServerErrorWatch* watch = activeWatch;
    if (!watch) return 0;
    watch->Note(process, severity, text);
    auto previous = reinterpret_cast<MHANDLEFUNC>(watch->Previous());
    return previous ? previous(process, number, state, severity, text, server, procedure, line) : 0;
}

}  // namespace

ServerErrorWatch::ServerErrorWatch(Connection connection) : connection_(connection) {
    previous_ = reinterpret_cast<Handler>(dbmsghandle(WatchMessage));
    outer_ = activeWatch;
    activeWatch = this;
}

ServerErrorWatch::~ServerErrorWatch() {
    activeWatch = outer_;
    dbmsghandle(reinterpret_cast<MHANDLEFUNC>(previous_));
}

int Cancel(Connection connection) {
    return dbcancel(Process(connection));
}

int Command(Connection connection, const char* text) {
    return dbcmd(Process(connection), text);
}

int SqlExec(Connection connection) {
    return dbsqlexec(Process(connection));
}

int Results(Connection connection) {
    return dbresults(Process(connection));
}

int NextRow(Connection connection) {
    return dbnextrow(Process(connection));
}

std::uint16_t MoreCommands(Connection connection) {
    return static_cast<std::uint16_t>(dbmorecmds(Process(connection)));
}

int NumColumns(Connection connection) {
    return dbnumcols(Process(connection));
}

bool GetColumnInfo(Connection connection, int column, ColumnInfo& info) {
    DBCOL regular;
    std::memset(&regular, 0, sizeof regular);
    regular.SizeOfStruct = sizeof(DBCOL);
    if (dbcolinfo(Process(connection), CI_REGULAR, column, 0, &regular) != SUCCEED) return false;
    DBCOL2 server;
    std::memset(&server, 0, sizeof server);
    server.SizeOfStruct = sizeof(DBCOL2);
    int serverType = 0;
    if (dbtablecolinfo(Process(connection), column, reinterpret_cast<DBCOL*>(&server)) == SUCCEED)
        serverType = server.ServerType;
    regular.Name[sizeof regular.Name - 1] = '\0';
    info.Name = regular.Name;
    info.Type = MicrosoftColumnType(regular.Type, serverType, regular.MaxLength);
    info.MaxLength = regular.MaxLength;
    return true;
}

std::int32_t DataLength(Connection connection, int column) {
    return dbdatlen(Process(connection), column);
}

const std::uint8_t* Data(Connection connection, int column) {
    return dbdata(Process(connection), column);
}

std::int32_t Convert(Connection connection, int sourceType, const void* source,
                     std::int32_t sourceLength, int destinationType, void* destination,
                     std::int32_t destinationLength) {
    // The Microsoft library takes 0 as "a fixed-length destination"; FreeTDS
    // converts nothing into 0 bytes and takes -1 for that.
    if (destinationLength == 0) destinationLength = -1;
    return dbconvert(Process(connection), sourceType, static_cast<const BYTE*>(source),
                     sourceLength, destinationType, static_cast<BYTE*>(destination),
                     destinationLength);
}

namespace {

// The parts of FreeTDS's cracked date record, of either kind. Without a
// connection FreeTDS always counts months from 0, whatever the host's own
// compilation chose; the driver gives months from 1.
template <typename Cracked>
void TakeParts(const Cracked& cracked, std::int32_t millisecond, DateParts& parts) {
    parts.Year = cracked.year;
    parts.Month = cracked.month + 1;
    parts.Day = cracked.day;
    parts.Hour = cracked.hour;
    parts.Minute = cracked.minute;
    parts.Second = cracked.second;
    parts.Millisecond = millisecond;
}

}  // namespace

bool DateCrack(Connection, DateParts& parts, const void* dateTime) {
    DBDATETIME value;
    std::memcpy(&value, dateTime, sizeof value);
    DBDATEREC cracked;
    std::memset(&cracked, 0, sizeof cracked);
    if (dbdatecrack(nullptr, &cracked, &value) != SUCCEED) return false;
    TakeParts(cracked, cracked.millisecond, parts);
    return true;
}

bool CrackLaterDate(Connection, int typeCode, const void* data, std::uint32_t length,
                    DateParts& parts) {
    // FreeTDS hands these values over in its own record, not in their wire form.
    if (length != kLaterDateLength) return false;
    DBDATEREC2 cracked;
    std::memset(&cracked, 0, sizeof cracked);
    if (dbanydatecrack(nullptr, &cracked, typeCode, data) != SUCCEED) return false;
    TakeParts(cracked, cracked.nanosecond / 1000000, parts);
    return true;
}

}  // namespace vodrix::dblib
