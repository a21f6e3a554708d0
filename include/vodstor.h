/* vodstor: the store library. A small dBASE IV engine (.dbf table, .dbt
   memo file, .mdx production index) that the driver loads at run time by
   name and reaches only through these functions.

   Every function answers an int32_t: 0 or more is success, a negative value
   is a failure whose text KvtGetMessage gives (at most 253 characters).
   Tables are addressed by int32_t handles (data, memo, index, tag); -1 is
   closed. Error-text buffers hold at least 254 bytes. */
#ifndef VODSTOR_H
#define VODSTOR_H

#include <stdint.h>

#include "vodcall.h"
#include "vodfield.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
/* One field of a table to create, and one field as KvtFetchTableInfo lists it. */
typedef struct StoreFieldDefinition {
    char* Name;   /* at most 10 characters */
    int32_t Type; /* type letter: 'C', 'N', 'F', 'L', 'D', 'T', 'M', 'B' */
    int32_t Width;
    int32_t Decimals;
} StoreFieldDefinition;

/* One index tag of a table to create. */
typedef struct StoreIndexDefinition {
    char* TagName;
    int32_t KeyLength; /* 12: a BCD numeric key */
    int32_t KeyCount;  /* 1: one key field */
    StoreFieldDefinition* KeyFields;
} StoreIndexDefinition;

/* One value of a record that KvtAppendValues puts whole: the arguments of
   one KvtPutFieldValue call, with the length of a text or of memo bytes given
   beside it instead of as a terminator or as decimal text. */
typedef struct StoreFieldValue {
    const void* Value;
    int32_t Length; /* 'C' and 'M': at most this many bytes, up to a zero byte;
                       'B': the byte count; other forms: unused */
    int32_t Field;  /* 0 is RecordNum */
    int32_t Form;   /* a StoreValueForm */
} StoreFieldValue;
#pragma pack(pop)

/* Value forms of KvtPutFieldValue. */
enum StoreValueForm {
    kStoreNumber = 'N',    /* value: an 8-byte double */
    kStoreLogical = 'L',   /* value: one byte 0 or 1 */
    kStoreText = 'C',      /* value: a terminated text */
    kStoreMemo = 'M',      /* value: a terminated memo text */
    kStoreBinary = 'B',    /* value: memo bytes; their count as decimal text in `text` */
    kStoreNumberText = 'E' /* value: a terminated decimal number, exponent allowed, into an N or
                              F field: for numbers beyond a double's range */
};

VODEXPORT int32_t VODCALL KvtInitStore(int32_t argument);
VODEXPORT int32_t VODCALL KvtTermStore(char* errorText);
/* Writes the text of a negative code; answers non-zero when it wrote one. */
VODEXPORT int32_t VODCALL KvtGetMessage(int32_t code, char* errorText);

/* Creates the .dbf, the .dbt when memoFlag is 1, and the .mdx with one tag per
   index definition; replaces files of the same names. */
VODEXPORT int32_t VODCALL KvtCreateTable(const char* path, int32_t fieldCount,
                                         const StoreFieldDefinition* fields, int32_t reserved,
                                         int32_t indexCount, const StoreIndexDefinition* indexes,
                                         int16_t memoFlag);
/* Opens a table, its memo file when memoPath is not null, its .mdx and the named tag. */
VODEXPORT int32_t VODCALL KvtOpenTable(const char* path, const char* memoPath, int32_t reserved,
                                       const char* tagName, int32_t* data, int32_t* memo,
                                       int32_t* index, int32_t* tag, int32_t mode, char* errorText);
VODEXPORT int32_t VODCALL KvtCloseTable(int32_t* data, int32_t* index, int32_t* memo, int32_t* tag,
                                        char* errorText);
/* Closes and deletes the table's files; a later KvtCloseTable on its handles succeeds. */
VODEXPORT int32_t VODCALL KvtDropTable(int32_t* data, char* errorText);

/* Lists the table's fields; the caller releases them with KvtFreeTableInfo. */
VODEXPORT int32_t VODCALL KvtFetchTableInfo(int32_t* data, int32_t* fieldCount, int32_t* unused,
                                            StoreFieldDefinition** fields, char* errorText);
VODEXPORT int32_t VODCALL KvtFreeTableInfo(int32_t fieldCount, StoreFieldDefinition* fields,
                                           char* errorText);

/* Puts one value (a StoreValueForm) into the current record buffer; field 0 is
   RecordNum. `text` is the error-text buffer, or for 'B' the byte count. */
VODEXPORT int32_t VODCALL KvtPutFieldValue(int32_t data, int32_t memo, const void* value,
                                           int32_t form, int32_t field, int32_t reserved,
                                           char* text);
/* Appends the record buffer, enters it under the tag and clears the buffer;
   `slot` receives the new record's number. */
VODEXPORT int32_t VODCALL KvtAppendRecord(int32_t data, int32_t reserved, int32_t* slot,
                                          int16_t reserved2, int32_t tag, char* errorText);
/* The record cycle in one call: puts values[0] to values[count - 1] in order
   as KvtPutFieldValue puts each, then appends as KvtAppendRecord does. The
   first failing put answers its code and nothing is appended; the values
   put before it stay in the buffer, as after the same calls one by one.
   A later addition beside the functions above: a caller finds it by name
   and, where a store lacks it, makes those calls instead. */
VODEXPORT int32_t VODCALL KvtAppendValues(int32_t data, int32_t memo, const StoreFieldValue* values,
                                          int32_t count, int32_t tag, int32_t* slot,
                                          char* errorText);
VODEXPORT int32_t VODCALL KvtCountRecords(int32_t data, int32_t* count, char* errorText);

/* Reads the record at *position (1 = first) in the order of the tag into
   `record`, each field at its description's offset by its kind; *flag becomes
   1 when a record was read, 0 past the end. No key is used: the three
   reserved values are 0 and *keyLength is 0. */
VODEXPORT int32_t VODCALL KvtReadRecord(int32_t* data, int32_t* tag, int32_t reserved1,
                                        int32_t reserved2, int32_t reserved3, int16_t* keyLength,
                                        void* record, FieldDescription** fields, int32_t fieldCount,
                                        int32_t* position, int16_t* flag);

/* reference > 0: a terminated copy of the text memo; reference < 0: the bytes
   of the binary memo in block -reference, their count written as decimal into
   errorText; reference 0: null and the count 0. */
VODEXPORT int32_t VODCALL KvtFetchMemo(int32_t memo, int32_t reference, void** bytes,
                                       char* errorText);
/* Releases what KvtFetchMemo handed out (kind 0 text, 1 picture); sets *bytes to null. */
VODEXPORT int32_t VODCALL KvtFreeMemo(void** bytes, char* errorText, int32_t kind);

/* Every function, written once: the module definition, the Linux version
   script and the driver's table of names are made from this list. */
#define VODSTOR_FUNCTIONS(X) \
    X(KvtInitStore)          \
    X(KvtTermStore)          \
    X(KvtGetMessage)         \
    X(KvtOpenTable)          \
    X(KvtCloseTable)         \
    X(KvtDropTable)          \
    X(KvtCreateTable)        \
    X(KvtFetchTableInfo)     \
    X(KvtFreeTableInfo)      \
    X(KvtPutFieldValue)      \
    X(KvtAppendRecord)       \
    X(KvtCountRecords)       \
    X(KvtReadRecord)         \
    X(KvtFetchMemo)          \
    X(KvtFreeMemo)           \
    X(KvtAppendValues)

#ifdef __cplusplus
}
#endif

#endif
