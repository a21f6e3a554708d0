// The exported Kvt functions: each checks its arguments, finds the table by
// its handle and hands over to the table; no exception leaves them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "store/definition.h"
#include "store/errors.h"
#include "store/record_image.h"
#include "store/registry.h"
#include "vodstor.h"

using vodstor::Fail;
using vodstor::HandleKind;
using vodstor::Registry;
using vodstor::Table;

namespace {

// Translates plain C calls into work on Table objects that the Registry finds by number. Work that
// can throw runs inside Guarded, which turns exceptions into negative codes whose text
// KvtGetMessage can fetch afterwards. KvtOpenTable hands out handles that lead to one shared
// Table, and KvtCloseTable takes them back together. Memo bytes and field lists are lent through
// the Registry until KvtFreeMemo or KvtFreeTableInfo returns them. New records take two steps:
// values are put into the table first, then Append adds the record.
constexpr char kNoTable[] = "the handle is not that of an open table: ";

std::int32_t NoTable(std::int32_t handle) {
    return Fail(vodstor::kBadHandle, kNoTable + std::to_string(handle));
}

// The open table of a handle, or null with the failure recorded in `status`.
Table* OpenTable(const std::int32_t* handle, std::int32_t& status) {
    // On success `status` is left as it was, which is why callers start it at 0 and return it only
    // when the answer is null.
    if (handle == nullptr) {
        status = Fail(vodstor::kBadArgument, "no table handle was given");
        return nullptr;
    }
    Table* table = Registry::Instance().Find(*handle);
    if (table == nullptr) {
        status = NoTable(*handle);
    } else if (table->Dropped()) {
        // A dropped table can still be registered, so being found is not enough. KvtCloseTable
        // asks the Registry directly instead, so that such a table can still be closed.
        status = Fail(vodstor::kBadHandle, "table " + table->Path() + " was dropped");
        table = nullptr;
    }
    return table;
}

// The longest value has 20 characters with its sign, so the text and its ending zero stay well
// within the limit of 254 bytes. A null place is skipped.
void WriteDecimal(char* text, long long value) {
    if (text != nullptr) std::snprintf(text, 254, "%lld", value);
}

// Runs `body`, turning a failed allocation into the store's code.
template <typename Body>
std::int32_t Guarded(Body body) {
    // An exception must not cross into a caller that may not be C++. The bodies mix `return 0`
    // with the result of Fail, which a lambda allows only because std::int32_t is the same type as
    // int.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(vodstor::kNoMemory, "the store ran out of memory");
    } catch (...) {
        return Fail(vodstor::kBadArgument, "the store met an unexpected failure");
    }
}

}  // namespace

extern "C" {

// Succeeds whatever the argument. Unnamed parameters, here and in the other exports, belong to the
// call's signature and have no effect.
VODEXPORT std::int32_t VODCALL KvtInitStore(std::int32_t) {
    return 0;
}

VODEXPORT std::int32_t VODCALL KvtTermStore(char*) {
    return Guarded([] {
        Registry::Instance().RemoveAll();
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtGetMessage(std::int32_t code, char* errorText) {
    // The answer is not a status as elsewhere: 1 means a text was written, 0 that the code is no
    // failure or that there is no place for the text. Only a caught exception gives a negative
    // code.
    if (code >= 0 || errorText == nullptr) return 0;
    return Guarded([&] {
        std::string text = vodstor::MessageOf(code);
        // MessageOf cuts its text at 253 characters, so at most 254 bytes are written with the
        // ending zero; the caller's buffer must have room for them.
        std::memcpy(errorText, text.c_str(), text.size() + 1);
        return 1;
    });
}

VODEXPORT std::int32_t VODCALL KvtCreateTable(const char* path, std::int32_t fieldCount,
                                              const StoreFieldDefinition* fields, std::int32_t,
                                              std::int32_t indexCount,
                                              const StoreIndexDefinition* indexes,
                                              std::int16_t memoFlag) {
    return Guarded([&] {
        if (path == nullptr || path[0] == '\0') {
            return Fail(vodstor::kBadArgument, "no table path was given");
        }
        std::vector<vodstor::FieldInfo> fieldList;
        std::vector<vodstor::IndexFile::TagDefinition> tags;
        std::int32_t status = vodstor::ReadDefinition(path, fieldCount, fields, indexCount, indexes,
                                                      memoFlag != 0, fieldList, tags);
        // A refused definition returns before Table::Create is reached. On success no handle is
        // given out: the new table is opened with KvtOpenTable.
        if (status != 0) return status;
        return Table::Create(path, fieldList, tags, memoFlag != 0);
    });
}

VODEXPORT std::int32_t VODCALL KvtOpenTable(const char* path, const char* memoPath, std::int32_t,
                                            const char* tagName, std::int32_t* data,
                                            std::int32_t* memo, std::int32_t* index,
                                            std::int32_t* tag, std::int32_t, char*) {
    return Guarded([&] {
        if (path == nullptr || data == nullptr || memo == nullptr || index == nullptr ||
            tag == nullptr) {
            return Fail(vodstor::kBadArgument, "KvtOpenTable needs a path and four handle places");
        }
        // The pointer owns the table until Add takes it over. When Open fails, the table is
        // destroyed on return and the four handle places keep their old contents.
        auto table = std::make_unique<Table>();
        std::int32_t status = table->Open(path, memoPath, tagName);
        if (status != 0) return status;
        Registry::Handles handles = Registry::Instance().Add(std::move(table));
        *data = handles.data;
        *memo = handles.memo;
        *index = handles.index;
        *tag = handles.tag;
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtCloseTable(std::int32_t* data, std::int32_t* index,
                                             std::int32_t* memo, std::int32_t* tag, char*) {
    return Guarded([&] {
        if (data == nullptr) return Fail(vodstor::kBadArgument, "no table handle was given");
        Registry& registry = Registry::Instance();
        Table* table = registry.Find(*data);
        if (table == nullptr) return NoTable(*data);
        // All handles are checked before anything changes, so a mismatch leaves the table open and
        // every handle as it was. Null places and handles of -1 are passed over.
        for (const std::int32_t* other : {index, memo, tag}) {
            if (other != nullptr && *other != -1 && registry.Find(*other) != table) {
                return Fail(vodstor::kBadHandle, "handle " + std::to_string(*other) +
                                                     " does not belong to table " + table->Path());
            }
        }
        // What was written is on the disk before the close is reported.
        std::int32_t status = table->Dropped() ? 0 : table->Flush();
        // The table goes and the handles become -1 even when Flush failed, so the returned status
        // is the only sign of the failure and the close cannot be repeated. `table` must not be
        // used after this line.
        registry.Remove(table);
        for (std::int32_t* handle : {data, index, memo, tag}) {
            if (handle != nullptr) *handle = -1;
        }
        return status;
    });
}

VODEXPORT std::int32_t VODCALL KvtDropTable(std::int32_t* data, char*) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(data, status);
        // The caller's handle is not reset here; KvtCloseTable still has to be called to remove
        // the table from the Registry.
        return table == nullptr ? status : table->Drop();
    });
}

VODEXPORT std::int32_t VODCALL KvtFetchTableInfo(std::int32_t* data, std::int32_t* fieldCount,
                                                 std::int32_t* unused,
                                                 StoreFieldDefinition** fields, char*) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(data, status);
        if (table == nullptr) return status;
        // Checked before the list is lent, so a refused call leaves nothing to release. After
        // success the caller owes the list back to KvtFreeTableInfo, together with the same count.
        if (fieldCount == nullptr || fields == nullptr) {
            return Fail(vodstor::kBadArgument, "KvtFetchTableInfo needs places for its answers");
        }
        *fields = Registry::Instance().LendFields(table->Fields());
        *fieldCount = static_cast<std::int32_t>(table->Fields().size());
        if (unused != nullptr) *unused = 0;
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtFreeTableInfo(std::int32_t fieldCount,
                                                StoreFieldDefinition* fields, char*) {
    return Guarded([&] {
        // Releasing null succeeds and does nothing, whatever the count.
        if (fields == nullptr) return 0;
        if (!Registry::Instance().ReleaseFields(fields, fieldCount)) {
            return Fail(vodstor::kBadArgument, "the field list to release was not handed out " +
                                                   std::string("by the store with ") +
                                                   std::to_string(fieldCount) + " fields");
        }
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtPutFieldValue(std::int32_t data, std::int32_t, const void* value,
                                                std::int32_t form, std::int32_t field, std::int32_t,
                                                char* text) {
    return Guarded([&] {
        std::int32_t status = 0;
        // This export receives the handle by value, so its own copy's address is passed and the
        // null test in OpenTable cannot apply.
        Table* table = OpenTable(&data, status);
        return table == nullptr ? status : table->Put(form, field, value, text);
    });
}

VODEXPORT std::int32_t VODCALL KvtAppendRecord(std::int32_t data, std::int32_t, std::int32_t* slot,
                                               std::int16_t, std::int32_t, char*) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(&data, status);
        if (table == nullptr) return status;
        std::uint32_t number = 0;
        status = table->Append(number);
        // The record number is reported only after a successful append, and a caller that does not
        // need it may pass null.
        if (status == 0 && slot != nullptr) *slot = static_cast<std::int32_t>(number);
        return status;
    });
}

VODEXPORT std::int32_t VODCALL KvtAppendValues(std::int32_t data, std::int32_t,
                                               const StoreFieldValue* values, std::int32_t count,
                                               std::int32_t, std::int32_t* slot, char*) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(&data, status);
        if (table == nullptr) return status;
        // A negative count has to be refused before the cast below, where -1 would become an
        // enormous span length. Null `values` is accepted when the count is 0.
        if (count < 0 || (count > 0 && values == nullptr)) {
            return Fail(vodstor::kBadArgument,
                        "KvtAppendValues needs " + std::to_string(count) + " values");
        }
        status = table->PutValues(std::span(values, static_cast<std::size_t>(count)));
        // When a value is refused the call ends before Append, so no record is added.
        if (status != 0) return status;
        std::uint32_t number = 0;
        status = table->Append(number);
        if (status == 0 && slot != nullptr) *slot = static_cast<std::int32_t>(number);
        return status;
    });
}

VODEXPORT std::int32_t VODCALL KvtCountRecords(std::int32_t data, std::int32_t* count, char*) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(&data, status);
        if (table == nullptr) return status;
        if (count == nullptr) return Fail(vodstor::kBadArgument, "no place for the record count");
        *count = static_cast<std::int32_t>(table->Count());
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtReadRecord(std::int32_t* data, std::int32_t* tag, std::int32_t,
                                             std::int32_t, std::int32_t, std::int16_t*,
                                             void* record, FieldDescription** fields,
                                             std::int32_t fieldCount, std::int32_t* position,
                                             std::int16_t* flag) {
    return Guarded([&] {
        std::int32_t status = 0;
        Table* table = OpenTable(data, status);
        if (table == nullptr) return status;
        // The tag handle is only checked for belonging to this table; null or -1 means no tag. The
        // record is read by its position in either case.
        if (tag != nullptr && *tag != -1 && Registry::Instance().Find(*tag) != table) {
            return Fail(vodstor::kBadHandle, "handle " + std::to_string(*tag) +
                                                 " is not a tag of table " + table->Path());
        }
        // With a field count of 0, `record` and `fields` may both be null.
        if (position == nullptr || flag == nullptr || fieldCount < 0 ||
            (fieldCount > 0 && (record == nullptr || fields == nullptr))) {
            return Fail(vodstor::kBadArgument, "KvtReadRecord needs a position, a flag, a record " +
                                                   std::string("and its field descriptions"));
        }
        // Positions count from 1. The test must precede the cast to unsigned, which would turn -1
        // into 4294967295.
        if (*position < 1) {
            return Fail(vodstor::kBadArgument,
                        "record position " + std::to_string(*position) + " is below 1");
        }
        bool found = false;
        const std::uint8_t* stored = nullptr;
        *flag = 0;
        status = table->Read(static_cast<std::uint32_t>(*position), found, stored);
        // A record that is not found is no failure: the call returns 0 with the flag still 0, so a
        // caller has to look at both the status and the flag.
        if (status != 0 || !found) return status;
        status = table->ImageWriter().Write(table->Fields(), stored, fields, fieldCount,
                                            static_cast<std::uint8_t*>(record), table->Path(),
                                            static_cast<std::uint32_t>(*position));
        // Set only once the whole image was written; with the flag at 0 the contents of `record`
        // are not to be used.
        if (status == 0) *flag = 1;
        return status;
    });
}

VODEXPORT std::int32_t VODCALL KvtFetchMemo(std::int32_t memo, std::int32_t reference, void** bytes,
                                            char* errorText) {
    return Guarded([&] {
        if (bytes == nullptr) return Fail(vodstor::kBadArgument, "no place for the memo");
        *bytes = nullptr;
        // A reference of 0 stands for no memo: the answer is null bytes, the length text 0 and
        // success, without a look at the handle.
        if (reference == 0) {
            WriteDecimal(errorText, 0);
            return 0;
        }
        std::int32_t status = 0;
        Table* table = OpenTable(&memo, status);
        if (table == nullptr) return status;
        std::vector<std::uint8_t> data;
        // The sign is an option, not part of the block number: 37 and -37 both fetch block 37, but
        // the negative form also writes the memo's size as decimal text into `errorText`. Negating
        // as unsigned keeps the lowest value defined: -2147483648 gives block 2147483648.
        std::uint32_t block = reference > 0 ? static_cast<std::uint32_t>(reference)
                                            : 0u - static_cast<std::uint32_t>(reference);
        status = table->FetchMemo(block, data);
        if (status != 0) return status;
        // Taken before the move below, after which `data` no longer holds the memo.
        std::size_t size = data.size();
        *bytes = Registry::Instance().Lend(std::move(data));
        if (reference < 0) WriteDecimal(errorText, static_cast<long long>(size));
        return 0;
    });
}

VODEXPORT std::int32_t VODCALL KvtFreeMemo(void** bytes, char*, std::int32_t) {
    return Guarded([&] {
        if (bytes == nullptr || *bytes == nullptr) return 0;
        // The caller's pointer is cleared only after a successful release, so a second call with
        // the same place returns 0 above; after a refusal the pointer stays as it was.
        if (!Registry::Instance().Release(*bytes)) {
            return Fail(vodstor::kBadArgument,
                        "the memo to release was not handed out by the store");
        }
        *bytes = nullptr;
        return 0;
    });
}

}  // extern "C"
