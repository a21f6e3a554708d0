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

/* Query description records. A QueryDescription and everything it points to
   belong to the host; building a statement writes only link depths and order,
   converted date texts and folded aliases into them. */

/* Aggregate codes of ResultColumn and FieldRef. Another nonzero code is still
   an aggregate, written as its parentheses alone. */
enum {
    kAggregateNone = 0,
    kAggregateSum = 1,
    kAggregateAvg = 2,
    kAggregateMax = 3,
    kAggregateMin = 4,
    kAggregateCount = 5
};

/* Kind 1: Name is the host's expression text, written unchanged. */
enum { kKindExpression = 1 };

/* Value type codes of FieldRef; any other code means numbers and the like. */
enum {
    kValueTruth = 8,
    kValueDate = 9,
    kValueDateTime = 10,
    kValueText = 11,
    kValueTextOther = 255
};

/* Operator codes of Condition. */
enum {
    kOperatorNone = 0,
    kOperatorEqual = 1,
    kOperatorNotEqual = 2,
    kOperatorLess = 3,
    kOperatorGreaterOrEqual = 4,
    kOperatorGreater = 5,
    kOperatorLessOrEqual = 6,
    kOperatorBetween = 7,
    kOperatorNotBetween = 8,
    kOperatorIn = 9,
    kOperatorNotIn = 10,
    kOperatorNoText11 = 11,
    kOperatorNoText12 = 12,
    kOperatorStartsWith = 13,
    kOperatorNotStartsWith = 14,
    kOperatorMatches = 15,
    kOperatorNotMatches = 16,
    kOperatorEqualOther = 17,
    kMarkerAnd = 18,   /* grouped list only */
    kMarkerClose = 19, /* grouped list only */
    kMarkerOpen = 20   /* grouped list only */
};

/* Join operator codes of TableLink. */
enum {
    kJoinEqual = 3,
    kJoinLeftOuter = 4,
    kJoinRightOuter = 5,
    kJoinFullOuter = 6,
    kJoinGreater = 7,
    kJoinLess = 8,
    kJoinGreaterOrEqual = 9,
    kJoinLessOrEqual = 10,
    kJoinNotEqual = 11
};

/* Sort directions of SortItem. */
enum { kSortAscending = 0, kSortDescending = 1, kSortGroupOnly = 2 };

/* One column of the SELECT list. */
typedef struct ResultColumn {
    uint16_t Aggregate;
    int16_t AggregateDistinct; /* 1: DISTINCT inside the aggregate */
    int16_t Kind;
    char* Name;
    char* TableAlias;
    char* Heading; /* reported column name, may be null; not part of the statement */
} ResultColumn;

/* A field of a condition, sort item or link; laid out as ResultColumn up to Name. */
typedef struct FieldRef {
    uint16_t Aggregate;
    int16_t AggregateDistinct;
    int16_t Kind;
    char* Name;
    uint16_t ValueType; /* read for conditions only */
} FieldRef;

/* One table; Name may be qualified as owner.table or qualifier.owner.table. */
typedef struct TableRef {
    char* Name;
    char* Alias;
    uint8_t HostBytes[10];
    int16_t Excluded; /* nonzero: left out of the FROM list */
} TableRef;

/* A link between two tables: one join condition per from-field, paired with
   the to-field at the same position or with the last one. */
typedef struct TableLink {
    TableRef* FromTable;
    TableRef* ToTable;
    uint16_t FromFieldCount;
    FieldRef** FromFields;
    uint16_t ToFieldCount;
    FieldRef** ToFields;
    uint16_t JoinOperator;
    uint8_t HostBytes[2];
    uint16_t Depth; /* written by the build */
} TableLink;

/* A condition value; Text of a date or date-time value is replaced by the
   build with a text the library owns until TermInfoLib. */
typedef struct ConditionValue {
    char* Text;
} ConditionValue;

typedef struct Condition {
    FieldRef* Field;
    uint16_t Operator;
    uint16_t ValueCount;
    ConditionValue** Values;
} Condition;

/* One element of either selection list. */
typedef struct SelectionEntry {
    char* TableAlias;
    struct Condition* Condition;
} SelectionEntry;

typedef struct SortItem {
    FieldRef* Field;
    uint16_t Direction;
} SortItem;

/* One element of the grouping and sort list. */
typedef struct SortEntry {
    char* TableAlias;
    SortItem* Item;
} SortEntry;

/* The description of one query; bytes 0 to 47 are read. */
typedef struct QueryDescription {
    int16_t Distinct; /* 1: SELECT DISTINCT */
    uint16_t TableCount;
    TableRef** Tables;
    uint16_t ColumnCount;
    ResultColumn** Columns;
    uint8_t HostBytes1[2];
    uint16_t SelectionCount;
    SelectionEntry** Selection;
    uint8_t HostBytes2[6];
    uint16_t SortCount;
    SortEntry** SortEntries;
    uint16_t LinkCount;
    TableLink** Links;
    uint16_t GroupedCount;
    SelectionEntry** GroupedSelection;
    int16_t HasGroupedSelection; /* nonzero: GroupedSelection is written */
} QueryDescription;

#pragma pack(pop)

/* Every export that needs a pointer argument tests it before it changes
   anything: a null one answers 1 with "Invalid or closed handle." and leaves
   files and out arguments as they were. No exception leaves an export: a
   shortage of memory answers 2, any other failure 1 with a message. */

/* Frame exports. */

/* Writes interface version 1.0; the third argument is ignored. */
VODEXPORT ReturnCode VODCALL InfoLibVersionNumber(int16_t* major, int16_t* minor, void* ignored);
/* Always 0: reading detail and total records together is not offered. */
VODEXPORT ReturnCode VODCALL CanReadDetailAndTotal(void* ignored1, void* ignored2, void* ignored3);
/* Chooses the message library, loads and initialises the store library;
   answers 0, or 13 when no usable store library was found. */
VODEXPORT ReturnCode VODCALL InitInfoLib(int32_t storeArgument);
/* Releases the resource library, then terminates and releases the store.
   Answers 0, also when no store was loaded, or 1 with the store's text when
   its termination fails; the store library then stays loaded. */
VODEXPORT ReturnCode VODCALL TermInfoLib(char* errorText);

/* Statement text exports. */

/* Writes the SELECT statement for `query` into *statementOut; the caller
   releases it with FreeSQLQuery. Orders the links and writes link depths,
   converted date texts and folded aliases into the host's records. Answers 0,
   12 when the session has no options, 1 with text in errorText when the
   statement would be longer than 65,535 characters, 2 when out of memory. */
VODEXPORT ReturnCode VODCALL BuildSQLQuery(SessionRecord* session, QueryDescription* query,
                                           char** statementOut, char* errorText);
/* Releases a statement from BuildSQLQuery and sets *statement to null;
   always answers 0. errorText is not used. */
VODEXPORT ReturnCode VODCALL FreeSQLQuery(char** statement, char* errorText);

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

/* Query description records. */
static_assert(sizeof(ResultColumn) == 18 && offsetof(ResultColumn, AggregateDistinct) == 2 &&
                  offsetof(ResultColumn, Kind) == 4 && offsetof(ResultColumn, Name) == 6 &&
                  offsetof(ResultColumn, TableAlias) == 10 && offsetof(ResultColumn, Heading) == 14,
              "ResultColumn");
static_assert(sizeof(FieldRef) == 12 && offsetof(FieldRef, Kind) == 4 &&
                  offsetof(FieldRef, Name) == 6 && offsetof(FieldRef, ValueType) == 10,
              "FieldRef");
static_assert(sizeof(TableRef) == 20 && offsetof(TableRef, Alias) == 4 &&
                  offsetof(TableRef, Excluded) == 18,
              "TableRef");
static_assert(sizeof(TableLink) == 26 && offsetof(TableLink, ToTable) == 4 &&
                  offsetof(TableLink, FromFieldCount) == 8 &&
                  offsetof(TableLink, FromFields) == 10 &&
                  offsetof(TableLink, ToFieldCount) == 14 && offsetof(TableLink, ToFields) == 16 &&
                  offsetof(TableLink, JoinOperator) == 20 && offsetof(TableLink, Depth) == 24,
              "TableLink");
static_assert(sizeof(ConditionValue) == 4, "ConditionValue");
static_assert(sizeof(Condition) == 12 && offsetof(Condition, Operator) == 4 &&
                  offsetof(Condition, ValueCount) == 6 && offsetof(Condition, Values) == 8,
              "Condition");
static_assert(sizeof(SelectionEntry) == 8 && offsetof(SelectionEntry, Condition) == 4,
              "SelectionEntry");
static_assert(sizeof(SortItem) == 6 && offsetof(SortItem, Direction) == 4, "SortItem");
static_assert(sizeof(SortEntry) == 8 && offsetof(SortEntry, Item) == 4, "SortEntry");
static_assert(sizeof(QueryDescription) == 48 && offsetof(QueryDescription, TableCount) == 2 &&
                  offsetof(QueryDescription, Tables) == 4 &&
                  offsetof(QueryDescription, ColumnCount) == 8 &&
                  offsetof(QueryDescription, Columns) == 10 &&
                  offsetof(QueryDescription, SelectionCount) == 16 &&
                  offsetof(QueryDescription, Selection) == 18 &&
                  offsetof(QueryDescription, SortCount) == 28 &&
                  offsetof(QueryDescription, SortEntries) == 30 &&
                  offsetof(QueryDescription, LinkCount) == 34 &&
                  offsetof(QueryDescription, Links) == 36 &&
                  offsetof(QueryDescription, GroupedCount) == 40 &&
                  offsetof(QueryDescription, GroupedSelection) == 42 &&
                  offsetof(QueryDescription, HasGroupedSelection) == 46,
              "QueryDescription");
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
/* Builds the statement as BuildSQLQuery does and runs it as QueryExecuteSQL
   does; after a success the result column names (headings, else names) are
   kept for the saved-data fields. Answers what either answered. */
VODEXPORT ReturnCode VODCALL BuildAndExecuteSQLQuery(SessionRecord* session,
                                                     QueryDescription* query, QueryHandle** out,
                                                     char* errorText);
/* Releases *query if set and sets it to null, and releases the column-name
   list; always 0. The second argument is ignored. */
VODEXPORT ReturnCode VODCALL CloseSQLQuery(QueryHandle** query, void* ignored);

/* Lends the handle's field list to the host in *out, reading it from the
   store when the handle has none; valid until FreeSavedDataInfo or the
   handle's release. The location is not read. Answers 0, 1 or 2; on a
   failure *out stays as it was. */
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
/* Opens an existing table and reads its field list from the store; *out
   receives the handle, also when the open fails (release it with
   CloseSavedData). Answers 0, 1 when the store cannot open the table, or 2
   with *out null. A field list the store cannot give is read again by
   FetchSavedDataInfo; the open still answers 0. */
VODEXPORT ReturnCode VODCALL OpenSavedData(SavedDataLocation* location, SavedDataHandle** out,
                                           char* errorText);
/* Closes the table, deletes its table and memo files (the index stays),
   releases *handle and sets it to null; without a handle it only deletes
   the files. Answers 0, or 1 when the store cannot close the table: the
   handle and the files then stay. */
VODEXPORT ReturnCode VODCALL CloseSavedData(SavedDataLocation* location, SavedDataHandle** handle,
                                            char* errorText);
/* *answer: with a query, 1 while it has rows left (a row fetched to answer
   stays for the next transfer), 0 at its end; without one, whether the table
   file exists. Always 0. */
VODEXPORT ReturnCode VODCALL HasSavedData(SavedDataLocation* location, QueryHandle** query,
                                          int16_t* answer, void* ignored);
/* Drops and closes the table, deletes its table, memo and index files and
   releases the handle; the caller's pointer must not be used again. A table
   that is not open is not dropped: its files are deleted and the handle
   released all the same. Answers 0, or 1 when the store cannot drop or close
   the table: the handle then stays, without its statement text. */
VODEXPORT ReturnCode VODCALL InvalidSavedData(SavedDataLocation* location, SavedDataHandle* handle,
                                              char* errorText);
/* Closes the table, deletes its files and creates and opens it anew for the
   query in the same handle. Answers 0, 1 or 2. */
VODEXPORT ReturnCode VODCALL RefreshSavedData(QueryHandle* query, SavedDataLocation* location,
                                              SavedDataHandle* handle, char* errorText);
/* Closes the table; the handle and the files stay. Answers 0, also for a
   table that is not open, or 1 when the store cannot close it. */
VODEXPORT ReturnCode VODCALL DisconnectDataSource(SavedDataHandle* handle, char* errorText);
/* Opens the table again from the path the handle was made for; an open
   table stays as it is. Answers 0, or 1 when the store cannot open it. */
VODEXPORT ReturnCode VODCALL ReconnectDataSource(SavedDataHandle* handle, char* errorText);

/* Row transfer and reading saved data. */

/* Moves the next row of the query into the saved-data table; *recordWritten
   becomes 1 when a record was appended, 0 at the end of the rows. Answers 0,
   1 (a column could not be read, a store call or the fetch failed) or 2. */
VODEXPORT ReturnCode VODCALL ReadNextDynaSetRecord(QueryHandle* query, SavedDataHandle* savedData,
                                                   int16_t* recordWritten, char* errorText);
/* Writes the number of records in the table into *count: the records
   appended through the handle once there are any, else the store's count.
   Answers 0, or 1 when the store cannot count them. */
VODEXPORT ReturnCode VODCALL GetNRecordsInSavedData(void* ignored, SavedDataHandle* handle,
                                                    int32_t* count, char* errorText);
/* Reads record `recordNumber` (from 1) into `record`: the first fieldCount
   fields of the handle's field list (at most all of them), each at its
   description's offset; *flag becomes 1 when a record was read, 0 past the
   last record. Answers 0, or 1 when the handle has no field list or the
   store cannot read the record. */
VODEXPORT ReturnCode VODCALL ReadSavedData(void* ignored, SavedDataHandle* handle,
                                           int32_t recordNumber, void* record, int32_t fieldCount,
                                           int16_t* flag, char* errorText);
/* The contents of a memo field: for a reference above 0 a copy of the text,
   which the caller releases with FreeSDPersistentMemoField; below 0 a movable
   global memory block holding the packed bitmap, which the caller owns and
   releases as global memory (free() on Linux), or null when the picture holds
   no bitmap. Answers 0, 1 or 2. */
VODEXPORT ReturnCode VODCALL FetchSDPersistentMemoField(SavedDataHandle* handle,
                                                        const int32_t* memoReference, void** memo,
                                                        char* errorText);
/* Releases a text copy of FetchSDPersistentMemoField and sets *memo to null;
   always 0. */
VODEXPORT ReturnCode VODCALL FreeSDPersistentMemoField(void* ignored, void** memo, void* ignored2);

/* Every export, written once, in the order of the DLL's ordinals: the module
   definition, the Linux version script and a host's table of function
   pointers are made from this list. */
#define VODRIX_EXPORTS(X)         \
    X(InfoLibVersionNumber)       \
    X(CanReadDetailAndTotal)      \
    X(InitInfoLib)                \
    X(TermInfoLib)                \
    X(BuildSQLQuery)              \
    X(FreeSQLQuery)               \
    X(QueryExecuteSQL)            \
    X(CloseSQLQuery)              \
    X(FetchSavedDataInfo)         \
    X(FreeSavedDataInfo)          \
    X(CreateSavedData)            \
    X(OpenSavedData)              \
    X(CloseSavedData)             \
    X(HasSavedData)               \
    X(InvalidSavedData)           \
    X(RefreshSavedData)           \
    X(DisconnectDataSource)       \
    X(ReconnectDataSource)        \
    X(ReadNextDynaSetRecord)      \
    X(GetNRecordsInSavedData)     \
    X(ReadSavedData)              \
    X(FetchSDPersistentMemoField) \
    X(FreeSDPersistentMemoField)  \
    X(BuildAndExecuteSQLQuery)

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
