/* vodrix: a data driver for SQL Server that a report engine loads as a
   dynamic library. This header declares the exported functions and the
   byte-packed records a host fills, for hosts written in C or C++.

   Every export answers a ReturnCode (int32_t): 0 success, 1 failure with text
   in the error-text buffer (at least 254 bytes, owned by the caller), 2 no
   memory, 12 a SessionRecord without SessionOptions, 13 no store library.
   On 32-bit Windows the exports use the standard Windows calling convention. */
#ifndef VODRIX_H
#define VODRIX_H

#include <stddef.h>
#include <stdint.h>

#include "vodcall.h"
#include "vodfield.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ReturnCode;

enum {
    kReturnOk = 0,
    kReturnFailed = 1,
    kReturnNoMemory = 2,
    kReturnNoOptions = 12,
    kReturnNoStore = 13
};

#pragma pack(push, 1)

/* A host-owned message slot: statement and fetch failures load a message into
   Text; taking it copies it out and empties it. */
typedef struct MessageSink {
    int32_t HostWord; /* the host's; never read or written here */
    char Text[254];   /* at most 253 characters and the terminator */
} MessageSink;

/* The statement object a ConnectionBlock holds at byte 263: statement text,
   the host's MessageSink and its DB-Library connection (a DBPROCESS). */
typedef struct SqlStatementRecord {
    char* Text;
    MessageSink* Sink;
    void* Connection;
} SqlStatementRecord;

/* The host's connection block; only Statement, at byte 263, is read here. */
typedef struct ConnectionBlock {
    uint8_t HostBytes[263];
    SqlStatementRecord Statement;
} ConnectionBlock;

/* Session options; QuoteChar (0: none) is written around every part of a
   table name in the FROM list. */
typedef struct SessionOptions {
    char QuoteChar;
    uint16_t HostValues[5];
} SessionOptions;

/* A session, 32 bytes. A null Options makes the build and execute exports answer 12. */
typedef struct SessionRecord {
    uint8_t HostBytes1[8];
    ConnectionBlock* Connection;
    uint8_t HostBytes2[16];
    SessionOptions* Options;
} SessionRecord;

#pragma pack(pop)

/* Frame exports. */

/* Writes interface version 1.0; the third argument is ignored. */
VODEXPORT ReturnCode VODCALL InfoLibVersionNumber(int16_t* major, int16_t* minor, void* ignored);
/* Always 0: reading detail and total records together is not offered. */
VODEXPORT ReturnCode VODCALL CanReadDetailAndTotal(void* ignored1, void* ignored2, void* ignored3);
/* Chooses the message library, loads and initialises the store library;
   answers 0, or 13 when no usable store library was found. */
VODEXPORT ReturnCode VODCALL InitInfoLib(int32_t storeArgument);
/* Releases the resource library and terminates and releases the store. */
VODEXPORT ReturnCode VODCALL TermInfoLib(char* errorText);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(sizeof(MessageSink) == 258 && offsetof(MessageSink, Text) == 4, "MessageSink");
static_assert(sizeof(SqlStatementRecord) == 12, "SqlStatementRecord");
static_assert(offsetof(ConnectionBlock, Statement) == 263, "ConnectionBlock.Statement");
static_assert(sizeof(SessionOptions) == 11, "SessionOptions");
static_assert(sizeof(SessionRecord) == 32 && offsetof(SessionRecord, Connection) == 8 &&
                  offsetof(SessionRecord, Options) == 28,
              "SessionRecord");
#endif

/* Query execution and saved data. */

#ifdef __cplusplus
extern "C" {
#endif

/* An executed query: private copies of the session records and the
   statement being read; the caller releases it with CloseSQLQuery. */
typedef struct QueryHandle QueryHandle;
/* An open saved-data table; released by CloseSavedData or InvalidSavedData. */
typedef struct SavedDataHandle SavedDataHandle;

#pragma pack(push, 1)

/* Where a saved-data table lies; only Path is read, never written. The
   record's size is the host's: the path may run on past the room declared. */
typedef struct SavedDataLocation {
    uint8_t HostBytes[256];
    char Path[260]; /* zero-terminated full path of the table file */
} SavedDataLocation;

/* The field list of a saved-data table; field 0 is RecordNum. */
typedef struct TableDescription {
    FieldDescription** Fields; /* one pointer per field, in field order */
    uint16_t Count;
    uint16_t RecordLength; /* sum of the widths of all fields */
} TableDescription;

#pragma pack(pop)

/* Runs statementText on the session's connection and stores a new QueryHandle
   in *out; answers 0, or 1 ("Execute SQL statement error."), 2 or 12 with
   *out null. The host keeps its ConnectionBlock and connection open until
   CloseSQLQuery. */
VODEXPORT ReturnCode VODCALL QueryExecuteSQL(SessionRecord* session, QueryHandle** out,
                                             const char* statementText, char* errorText);
/* Releases *query if set and sets it to null, and releases the column-name
   list; always 0. The second argument is ignored. */
VODEXPORT ReturnCode VODCALL CloseSQLQuery(QueryHandle** query, void* ignored);

/* Lends the handle's field list to the host in *out, reading it from the
   store when the handle has none; valid until FreeSavedDataInfo or the
   handle's release. The location is not read. Answers 0, 1 or 2. */
VODEXPORT ReturnCode VODCALL FetchSavedDataInfo(SavedDataLocation* location,
                                                SavedDataHandle* handle, TableDescription** out,
                                                char* errorText);
/* Releases the handle's field list and sets *out to null; always 0. */
VODEXPORT ReturnCode VODCALL FreeSavedDataInfo(SavedDataHandle* handle, TableDescription** out,
                                               void* ignored);

/* Creates a table for the query's result columns at location->Path and opens
   it; *out receives the handle (also on most failures: release it with
   CloseSavedData or InvalidSavedData). Answers 0, 1 or 2. */
VODEXPORT ReturnCode VODCALL CreateSavedData(QueryHandle* query, SavedDataLocation* location,
                                             SavedDataHandle** out, char* errorText);
/* Opens an existing table; *out receives the handle, also when the open fails. */
VODEXPORT ReturnCode VODCALL OpenSavedData(SavedDataLocation* location, SavedDataHandle** out,
                                           char* errorText);
/* Closes the table, deletes its table and memo files (the index stays),
   releases *handle and sets it to null. */
VODEXPORT ReturnCode VODCALL CloseSavedData(SavedDataLocation* location,
                                            SavedDataHandle** handle, char* errorText);
/* *answer: with a query, 1 while it has rows left (a row fetched to answer
   stays for the next transfer), 0 at its end; without one, whether the table
   file exists. Always 0. */
VODEXPORT ReturnCode VODCALL HasSavedData(SavedDataLocation* location, QueryHandle** query,
                                          int16_t* answer, void* ignored);
/* Drops and closes the table, deletes its table and index files and releases
   the handle; the caller's pointer must not be used again. */
VODEXPORT ReturnCode VODCALL InvalidSavedData(SavedDataLocation* location,
                                              SavedDataHandle* handle, char* errorText);
/* Closes the table, deletes its files and creates and opens it anew for the
   query in the same handle. Answers 0, 1 or 2. */
VODEXPORT ReturnCode VODCALL RefreshSavedData(QueryHandle* query, SavedDataLocation* location,
                                              SavedDataHandle* handle, char* errorText);
/* Closes the table; the handle and the files stay. */
VODEXPORT ReturnCode VODCALL DisconnectDataSource(SavedDataHandle* handle, char* errorText);
/* Opens the table again from the path the handle was made for. */
VODEXPORT ReturnCode VODCALL ReconnectDataSource(SavedDataHandle* handle, char* errorText);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(offsetof(SavedDataLocation, Path) == 256, "SavedDataLocation.Path");
static_assert(sizeof(TableDescription) == 8 && offsetof(TableDescription, Count) == 4 &&
                  offsetof(TableDescription, RecordLength) == 6,
              "TableDescription");
#endif

#endif
