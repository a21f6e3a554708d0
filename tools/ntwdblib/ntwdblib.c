/* The client library stand-in: a Winelib DLL that gives Win32 programs under
 * Wine the DB-Library calls in the Windows shapes (the 122-byte column record,
 * the Microsoft type codes, months from 1) and forwards each to FreeTDS. Test
 * equipment only: it runs under Wine, never on Windows. */
#define MSDBLIB 1
#include <string.h>
#include <sybdb.h>

#include "common/dblib_column_type.h"

/* Windows callers keep the stack 4-byte aligned; FreeTDS expects 16. */
#define STAND_IN_EXPORT __attribute__((force_align_arg_pointer))

/* The column record of the Windows library's dbcolinfo, names of 31 bytes. */
#pragma pack(push, 2)
typedef struct {
    DBINT SizeOfStruct;
    char Name[31];
    char ActualName[31];
    char TableName[31];
    short Type;
    DBINT UserType;
    DBINT MaxLength;
    BYTE Precision;
    BYTE Scale;
    int VarLength;
    BYTE Null;
    BYTE CaseSensitive;
    BYTE Updatable;
    int Identity;
} WindowsColumn;
#pragma pack(pop)
_Static_assert(sizeof(WindowsColumn) == 122, "the Windows column record is 122 bytes");

typedef int (*WindowsErrorHandler)(DBPROCESS*, int, int, int, char*, char*);
typedef int (*WindowsMessageHandler)(DBPROCESS*, DBINT, int, int, char*, char*, char*, int);

static WindowsErrorHandler gErrorHandler;
static WindowsMessageHandler gMessageHandler;

/* FreeTDS calls these; they hand over to the Win32 program's handlers, whose
 * answers (INT_CANCEL and the rest) have the same values in both libraries. */
static int ForwardError(DBPROCESS* process, int severity, int number, int osNumber, char* text,
                        char* osText) {
    return gErrorHandler ? gErrorHandler(process, severity, number, osNumber, text, osText)
                         : INT_CANCEL;
}

static int ForwardMessage(DBPROCESS* process, DBINT number, int state, int severity, char* text,
                          char* server, char* procedure, int line) {
    return gMessageHandler
               ? gMessageHandler(process, number, state, severity, text, server, procedure, line)
               : 0;
}

/* Names longer than the Windows record holds are cut, as that library cuts them. */
static void CopyName(char* to, size_t size, const char* from) {
    size_t length = strnlen(from, size - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

STAND_IN_EXPORT RETCODE stand_in_dbinit(void) {
    return dbinit();
}

STAND_IN_EXPORT void stand_in_dbexit(void) {
    dbexit();
}

STAND_IN_EXPORT WindowsErrorHandler stand_in_dberrhandle(WindowsErrorHandler handler) {
    WindowsErrorHandler previous = gErrorHandler;
    gErrorHandler = handler;
    dberrhandle(handler ? ForwardError : NULL);
    return previous;
}

STAND_IN_EXPORT WindowsMessageHandler stand_in_dbmsghandle(WindowsMessageHandler handler) {
    WindowsMessageHandler previous = gMessageHandler;
    gMessageHandler = handler;
    dbmsghandle(handler ? (MHANDLEFUNC)ForwardMessage : NULL);
    return previous;
}

STAND_IN_EXPORT LOGINREC* stand_in_dblogin(void) {
    return dblogin();
}

STAND_IN_EXPORT void stand_in_dbfreelogin(LOGINREC* login) {
    dbloginfree(login);
}

STAND_IN_EXPORT RETCODE stand_in_dbsetlname(LOGINREC* login, const char* value, int item) {
    return dbsetlname(login, value, item);
}

STAND_IN_EXPORT RETCODE stand_in_dbsetlogintime(int seconds) {
    return dbsetlogintime(seconds);
}

STAND_IN_EXPORT RETCODE stand_in_dbsettime(int seconds) {
    return dbsettime(seconds);
}

/* Opened as the Microsoft library opens: its conventions on the connection. */
STAND_IN_EXPORT DBPROCESS* stand_in_dbopen(LOGINREC* login, const char* server) {
    return tdsdbopen(login, server, 1);
}

STAND_IN_EXPORT void stand_in_dbclose(DBPROCESS* process) {
    dbclose(process);
}

STAND_IN_EXPORT DBBOOL stand_in_dbdead(DBPROCESS* process) {
    return dbdead(process);
}

STAND_IN_EXPORT RETCODE stand_in_dbuse(DBPROCESS* process, const char* database) {
    return dbuse(process, database);
}

STAND_IN_EXPORT RETCODE stand_in_dbsetopt(DBPROCESS* process, int option, const char* text,
                                          int number) {
    return dbsetopt(process, option, text, number);
}

STAND_IN_EXPORT RETCODE stand_in_dbcmd(DBPROCESS* process, const char* text) {
    return dbcmd(process, text);
}

STAND_IN_EXPORT RETCODE stand_in_dbsqlexec(DBPROCESS* process) {
    return dbsqlexec(process);
}

STAND_IN_EXPORT RETCODE stand_in_dbresults(DBPROCESS* process) {
    return dbresults(process);
}

STAND_IN_EXPORT STATUS stand_in_dbnextrow(DBPROCESS* process) {
    return dbnextrow(process);
}

STAND_IN_EXPORT RETCODE stand_in_dbcanquery(DBPROCESS* process) {
    return dbcanquery(process);
}

STAND_IN_EXPORT RETCODE stand_in_dbcancel(DBPROCESS* process) {
    return dbcancel(process);
}

STAND_IN_EXPORT RETCODE stand_in_dbmorecmds(DBPROCESS* process) {
    return dbmorecmds(process);
}

STAND_IN_EXPORT DBINT stand_in_dbcount(DBPROCESS* process) {
    return dbcount(process);
}

STAND_IN_EXPORT int stand_in_dbnumcols(DBPROCESS* process) {
    return dbnumcols(process);
}

STAND_IN_EXPORT char* stand_in_dbcolname(DBPROCESS* process, int column) {
    return dbcolname(process, column);
}

/* The server's own type of a column, 0 when FreeTDS does not tell it. */
static int ServerType(DBPROCESS* process, int column) {
    DBCOL2 server;
    memset(&server, 0, sizeof server);
    server.SizeOfStruct = sizeof server;
    return dbtablecolinfo(process, column, (DBCOL*)&server) == SUCCEED ? server.ServerType : 0;
}

STAND_IN_EXPORT int stand_in_dbcoltype(DBPROCESS* process, int column) {
    int reported = dbcoltype(process, column);
    return reported < 0 ? reported
                        : MicrosoftColumnType(reported, ServerType(process, column),
                                              (long)dbcollen(process, column));
}

STAND_IN_EXPORT DBINT stand_in_dbcollen(DBPROCESS* process, int column) {
    return dbcollen(process, column);
}

STAND_IN_EXPORT RETCODE stand_in_dbcolinfo(DBPROCESS* process, int kind, DBINT column,
                                           DBINT computeId, WindowsColumn* out) {
    if (!out || out->SizeOfStruct != (DBINT)sizeof *out) return FAIL;
    DBCOL in;
    memset(&in, 0, sizeof in);
    in.SizeOfStruct = sizeof in;
    if (dbcolinfo(process, (CI_TYPE)kind, column, computeId, &in) != SUCCEED) return FAIL;
    CopyName(out->Name, sizeof out->Name, in.Name);
    CopyName(out->ActualName, sizeof out->ActualName, in.ActualName);
    CopyName(out->TableName, sizeof out->TableName, in.TableName);
    out->Type =
        (short)(kind == CI_REGULAR
                    ? MicrosoftColumnType(in.Type, ServerType(process, column), (long)in.MaxLength)
                    : in.Type);
    out->UserType = in.UserType;
    out->MaxLength = in.MaxLength;
    out->Precision = in.Precision;
    out->Scale = in.Scale;
    out->VarLength = in.VarLength;
    out->Null = in.Null;
    out->CaseSensitive = in.CaseSensitive;
    out->Updatable = in.Updatable;
    out->Identity = in.Identity;
    return SUCCEED;
}

STAND_IN_EXPORT DBINT stand_in_dbdatlen(DBPROCESS* process, int column) {
    return dbdatlen(process, column);
}

STAND_IN_EXPORT BYTE* stand_in_dbdata(DBPROCESS* process, int column) {
    return dbdata(process, column);
}

/* The Windows library takes destination length 0 as "a fixed-length
 * destination"; FreeTDS converts nothing into 0 bytes and takes -1 for that. */
STAND_IN_EXPORT DBINT stand_in_dbconvert(DBPROCESS* process, int sourceType, const BYTE* source,
                                         DBINT sourceLength, int destinationType, BYTE* destination,
                                         DBINT destinationLength) {
    return dbconvert(process, sourceType, source, sourceLength, destinationType, destination,
                     destinationLength == 0 ? -1 : destinationLength);
}

/* Without a connection FreeTDS always counts months from 0; the Windows
 * library counts them from 1. */
STAND_IN_EXPORT RETCODE stand_in_dbdatecrack(DBPROCESS* process, DBDATEREC* parts,
                                             DBDATETIME* value) {
    (void)process;
    if (dbdatecrack(NULL, parts, value) != SUCCEED) return FAIL;
    ++parts->month;
    return SUCCEED;
}
