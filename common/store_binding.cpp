// The store library's functions, looked up by name in Process.StoreLibrary and called
// with the store's own argument order.
#include "common/store_binding.h"

#include <string>

#include "common/messages.h"
#include "common/process_state.h"
#include "common/text.h"

namespace vodrix::store {

namespace {

// The functions in the order of kFunctionNames.
enum Function {
// Each name in VODSTOR_FUNCTIONS becomes an enumerator with a k in front, counted from 0, so
// kFunctionCount is the length of the list.
#define VODRIX_STORE_FUNCTION(name) k##name,
    VODSTOR_FUNCTIONS(VODRIX_STORE_FUNCTION)
#undef VODRIX_STORE_FUNCTION
        kFunctionCount
};

// Expanded from the same list as the enumerators, so an enumerator is also the index of its own
// name; a hand-written entry in either would break that match.
constexpr const char* kFunctionNames[kFunctionCount] = {
#define VODRIX_STORE_NAME(name) #name,
    VODSTOR_FUNCTIONS(VODRIX_STORE_NAME)
#undef VODRIX_STORE_NAME
};

// Later additions a store may lack: the driver does without them.
constexpr bool IsOptional(Function function) {
    return function == kKvtAppendValues;
}

// The addresses found in the loaded store library. A transfer calls the store
// for every row, so each name is looked up once per library, also when the
// library lacks it.
struct FoundFunctions {
    // The handle for which the entries below hold; Find discards them all when it differs from
    // Process.StoreLibrary.
    platform::ModuleHandle library = nullptr;
    void* address[kFunctionCount] = {};
    // Tells a name not yet looked up from one the library lacks, since address is null for both.
    bool looked[kFunctionCount] = {};
};
FoundFunctions found;

// The cast is unchecked, so Signature must be the declared type of the very function named;
// VODRIX_STORE_CALL keeps the two together by deriving both from one name.
template <typename Signature>
Signature* Find(Function function) {
    // Only a different handle is noticed here. A new library at the old address looks the same,
    // which is why ForgetFunctions must be called as well.
    if (found.library != Process.StoreLibrary) found = FoundFunctions{Process.StoreLibrary, {}, {}};
    if (!found.looked[function]) {
        found.address[function] =
            platform::FindFunction(Process.StoreLibrary, kFunctionNames[function]);
        // Set even when the lookup gave null, so a missing function costs one search and not one
        // for each row.
        found.looked[function] = true;
    }
    return reinterpret_cast<Signature*>(found.address[function]);
}

// Looks the function up and calls it, or answers kStoreFunctionMissing.
#define VODRIX_STORE_CALL(function, ...)                         \
    do {                                                         \
        auto* call = Find<decltype(function)>(k##function);      \
        return call ? call(__VA_ARGS__) : kStoreFunctionMissing; \
    } while (false)

}  // namespace

void ForgetFunctions() {
    found = FoundFunctions{};
}

// Asks the given library directly and leaves the kept addresses alone, so a library can be checked
// before it is put in Process.StoreLibrary.
bool IsComplete(platform::ModuleHandle library) {
    for (int function = 0; function < kFunctionCount; ++function) {
        if (!IsOptional(static_cast<Function>(function)) &&
            !platform::FindFunction(library, kFunctionNames[function]))
            return false;
    }
    return true;
}

// The macro itself returns from the wrapper, with the store's result or kStoreFunctionMissing.
// That value is negative, so StoreAnswer treats a missing function like any other store failure.
std::int32_t InitStore(std::int32_t argument) {
    VODRIX_STORE_CALL(KvtInitStore, argument);
}

std::int32_t TermStore(char* errorText) {
    VODRIX_STORE_CALL(KvtTermStore, errorText);
}

// Does not use the macro: a missing function must answer 0, which TranslateStoreError reads as no
// text given. The nonzero kStoreFunctionMissing would pass for a text already written and leave
// the buffer as it was.
std::int32_t GetMessage(std::int32_t code, char* errorText) {
    auto* call = Find<decltype(KvtGetMessage)>(kKvtGetMessage);
    return call ? call(code, errorText) : 0;
}

std::int32_t OpenTable(const char* path, const char* memoPath, const char* tagName,
                       std::int32_t* data, std::int32_t* memo, std::int32_t* index,
                       std::int32_t* tag, char* errorText) {
    VODRIX_STORE_CALL(KvtOpenTable, path, memoPath, 0, tagName, data, memo, index, tag, 1,
                      errorText);
}

// Here index comes before memo, while OpenTable takes memo before index. All four handles have the
// same type, so the compiler does not notice a swap.
std::int32_t CloseTable(std::int32_t* data, std::int32_t* index, std::int32_t* memo,
                        std::int32_t* tag, char* errorText) {
    VODRIX_STORE_CALL(KvtCloseTable, data, index, memo, tag, errorText);
}

std::int32_t DropTable(std::int32_t* data, char* errorText) {
    VODRIX_STORE_CALL(KvtDropTable, data, errorText);
}

std::int32_t CreateTable(const char* path, std::int32_t fieldCount,
                         const StoreFieldDefinition* fields, const StoreIndexDefinition* indexes,
                         std::int16_t memoFlag) {
    VODRIX_STORE_CALL(KvtCreateTable, path, fieldCount, fields, 0, 1, indexes, memoFlag);
}

std::int32_t FetchTableInfo(std::int32_t* data, std::int32_t* fieldCount, std::int32_t* unused,
                            StoreFieldDefinition** fields, char* errorText) {
    VODRIX_STORE_CALL(KvtFetchTableInfo, data, fieldCount, unused, fields, errorText);
}

// The array pointer is passed by value, so the caller's own pointer still holds the old address
// afterwards.
std::int32_t FreeTableInfo(std::int32_t fieldCount, StoreFieldDefinition* fields, char* errorText) {
    VODRIX_STORE_CALL(KvtFreeTableInfo, fieldCount, fields, errorText);
}

std::int32_t PutFieldValue(std::int32_t data, std::int32_t memo, const void* value, char form,
                           std::int32_t field, char* text) {
    VODRIX_STORE_CALL(KvtPutFieldValue, data, memo, value, form, field, 0, text);
}

std::int32_t AppendRecord(std::int32_t data, std::int32_t* slot, std::int32_t tag,
                          char* errorText) {
    VODRIX_STORE_CALL(KvtAppendRecord, data, 0, slot, 0, tag, errorText);
}

// Goes through Find, so the answer is kept and asking before each record costs no new search.
bool CanAppendValues() {
    return Find<decltype(KvtAppendValues)>(kKvtAppendValues) != nullptr;
}

// Answers kStoreFunctionMissing when the store lacks the function, so callers need CanAppendValues
// first to choose between this and AppendRecord.
std::int32_t AppendValues(std::int32_t data, std::int32_t memo, const StoreFieldValue* values,
                          std::int32_t count, std::int32_t tag, std::int32_t* slot,
                          char* errorText) {
    VODRIX_STORE_CALL(KvtAppendValues, data, memo, values, count, tag, slot, errorText);
}

std::int32_t CountRecords(std::int32_t data, std::int32_t* count, char* errorText) {
    VODRIX_STORE_CALL(KvtCountRecords, data, count, errorText);
}

std::int32_t ReadRecord(std::int32_t* data, std::int32_t* tag, void* record,
                        FieldDescription** fields, std::int32_t fieldCount, std::int32_t* position,
                        std::int16_t* flag) {
    // The store is given an address for this value, but it stays local and callers never see it.
    std::int16_t keyLength = 0;
    VODRIX_STORE_CALL(KvtReadRecord, data, tag, 0, 0, 0, &keyLength, record, fields, fieldCount,
                      position, flag);
}

std::int32_t FetchMemo(std::int32_t memo, std::int32_t reference, void** bytes, char* errorText) {
    VODRIX_STORE_CALL(KvtFetchMemo, memo, reference, bytes, errorText);
}

std::int32_t FreeMemo(void** bytes, char* errorText, std::int32_t kind) {
    VODRIX_STORE_CALL(KvtFreeMemo, bytes, errorText, kind);
}

#undef VODRIX_STORE_CALL

}  // namespace vodrix::store

namespace vodrix {

ReturnCode TranslateStoreError(std::int32_t code, char* errorText) {
    // Any nonzero answer means the store has put its own text in the buffer, so nothing may
    // overwrite it.
    if (store::GetMessage(code, errorText) != 0) return kReturnFailed;
    // The code goes in place of "%d" by text, so a translated entry is never a format.
    std::string text = LoadMessageText(messages::kStoreError);
    // Only the first mark is replaced: "Store error %d." with code -32000 becomes "Store error
    // -32000." An entry without the mark is reported as it stands, without the code.
    std::size_t mark = text.find("%d");
    if (mark != std::string::npos) text.replace(mark, 2, std::to_string(code));
    // The number can be longer than the two characters it replaces, so the text is cut again to
    // fit the buffer.
    CopyText(errorText, text.substr(0, kMessageRoom - 1).c_str());
    return kReturnFailed;
}

}  // namespace vodrix
