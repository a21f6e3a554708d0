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

#endif
