// The calls into the store library. Every function is looked up by name in
// StoreLibrary at its first call and kept until the library changes; a missing
// function answers kStoreFunctionMissing instead of crashing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "vodrix.h"
#include "vodstor.h"

namespace vodrix::store {

inline constexpr std::int32_t kStoreFunctionMissing = -32000;

// Drops the addresses found so far; called whenever StoreLibrary is loaded or
// released, since another library may later load at the same address.
void ForgetFunctions();

// True when the library exports every function the driver needs; the later
// additions it can do without (KvtAppendValues) may be missing.
bool IsComplete(platform::ModuleHandle library);

std::int32_t InitStore(std::int32_t argument);
std::int32_t TermStore(char* errorText);
std::int32_t GetMessage(std::int32_t code, char* errorText);
std::int32_t OpenTable(const char* path, const char* memoPath, const char* tagName,
                       std::int32_t* data, std::int32_t* memo, std::int32_t* index,
                       std::int32_t* tag, char* errorText);
std::int32_t CloseTable(std::int32_t* data, std::int32_t* index, std::int32_t* memo,
                        std::int32_t* tag, char* errorText);
std::int32_t DropTable(std::int32_t* data, char* errorText);
std::int32_t CreateTable(const char* path, std::int32_t fieldCount,
                         const StoreFieldDefinition* fields, const StoreIndexDefinition* indexes,
                         std::int16_t memoFlag);
std::int32_t FetchTableInfo(std::int32_t* data, std::int32_t* fieldCount, std::int32_t* unused,
                            StoreFieldDefinition** fields, char* errorText);
std::int32_t FreeTableInfo(std::int32_t fieldCount, StoreFieldDefinition* fields, char* errorText);
std::int32_t PutFieldValue(std::int32_t data, std::int32_t memo, const void* value, char form,
                           std::int32_t field, char* text);
std::int32_t AppendRecord(std::int32_t data, std::int32_t* slot, std::int32_t tag, char* errorText);
// Whether the loaded store has KvtAppendValues; without it a record is put
// field by field and appended with AppendRecord.
bool CanAppendValues();
std::int32_t AppendValues(std::int32_t data, std::int32_t memo, const StoreFieldValue* values,
                          std::int32_t count, std::int32_t tag, std::int32_t* slot,
                          char* errorText);
std::int32_t CountRecords(std::int32_t data, std::int32_t* count, char* errorText);
std::int32_t ReadRecord(std::int32_t* data, std::int32_t* tag, void* record,
                        FieldDescription** fields, std::int32_t fieldCount, std::int32_t* position,
                        std::int16_t* flag);
std::int32_t FetchMemo(std::int32_t memo, std::int32_t reference, void** bytes, char* errorText);
std::int32_t FreeMemo(void** bytes, char* errorText, std::int32_t kind);

}  // namespace vodrix::store

namespace vodrix {

// The answer of every export that meets a negative store result: 1 with the
// store's text in the buffer, or with "Store error <code>." when the store
// gives none. A failure is never reported as success.
ReturnCode TranslateStoreError(std::int32_t code, char* errorText);

// 0 for a store result of 0 or more, else TranslateStoreError's answer.
inline ReturnCode StoreAnswer(std::int32_t code, char* errorText) {
    return code < 0 ? TranslateStoreError(code, errorText) : kReturnOk;
}

}  // namespace vodrix
