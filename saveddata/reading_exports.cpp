// The exports that read a saved-data table back: the record count, records
// by number, and the contents of text and picture memos.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/guard.h"
#include "common/messages.h"
#include "common/store_binding.h"
#include "saveddata/handle.h"
#include "saveddata/picture.h"
#include "vodrix.h"

using namespace vodrix;

namespace {

// A handle whose store handles the reading exports can pass on.
bool HasStoreHandles(const SavedDataHandle* handle) {
    return handle && handle->TableState;
}

ReturnCode FetchTextMemo(const SavedDataHandle& handle, std::int32_t reference, void** memo,
                         char* errorText) {
    void* stored = nullptr;
    std::int32_t answer = store::FetchMemo(handle.TableState->Memo, reference, &stored, errorText);
    if (answer < 0) return TranslateStoreError(answer, errorText);
    const char* text = static_cast<const char*>(stored);
    std::size_t length = text ? std::strlen(text) : 0;
    std::unique_ptr<char[]> copy;
    try {
        copy.reset(new char[length + 1]);
    } catch (const std::bad_alloc&) {
        // The store's copy is released also when there is no memory for ours.
        store::FreeMemo(&stored, errorText, 0);
        throw;
    }
    if (length) std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    answer = store::FreeMemo(&stored, errorText, 0);
    *memo = copy.release();
    return StoreAnswer(answer, errorText);
}

}  // namespace

extern "C" {

VODEXPORT ReturnCode VODCALL GetNRecordsInSavedData(void*, SavedDataHandle* handle, int32_t* count,
                                                    char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!HasStoreHandles(handle) || !count)
            return ReportMessage(messages::kInvalidHandle, errorText);
        *count = 0;
        // Records appended through the handle are counted here, not by the store.
        if (handle->AppendCounter != 1) {
            *count = handle->AppendCounter - 1;
            return kReturnOk;
        }
        std::int32_t answer = store::CountRecords(handle->TableState->Data, count, errorText);
        return StoreAnswer(answer, errorText);
    });
}

VODEXPORT ReturnCode VODCALL ReadSavedData(void*, SavedDataHandle* handle, int32_t recordNumber,
                                           void* record, int32_t fieldCount, int16_t* flag,
                                           char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!HasStoreHandles(handle) || !handle->Description || !record || !flag)
            return ReportMessage(messages::kInvalidHandle, errorText);
        *flag = 1;
        // The store walks as many field descriptions as it is told: never more
        // than the handle has.
        fieldCount = std::clamp<int32_t>(fieldCount, 0, handle->Description->Count);
        std::int32_t answer =
            store::ReadRecord(&handle->TableState->Data, &handle->TableState->Tag, record,
                              handle->Description->Fields, fieldCount, &recordNumber, flag);
        return StoreAnswer(answer, errorText);
    });
}

VODEXPORT ReturnCode VODCALL FetchSDPersistentMemoField(SavedDataHandle* handle,
                                                        const int32_t* memoReference, void** memo,
                                                        char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!HasStoreHandles(handle) || !memoReference || !memo)
            return ReportMessage(messages::kInvalidHandle, errorText);
        std::int32_t reference = *memoReference;
        if (reference > 0) return FetchTextMemo(*handle, reference, memo, errorText);
        if (reference < 0) return FetchPicture(*handle, reference, memo, errorText);
        std::int32_t answer = store::FetchMemo(handle->TableState->Memo, 0, memo, errorText);
        return StoreAnswer(answer, errorText);
    });
}

VODEXPORT ReturnCode VODCALL FreeSDPersistentMemoField(void*, void** memo, void*) {
    if (!memo) return kReturnOk;
    delete[] static_cast<char*>(*memo);
    *memo = nullptr;
    return kReturnOk;
}

}  // extern "C"
