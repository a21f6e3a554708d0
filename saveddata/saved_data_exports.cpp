// The saved-data exports: create, open, close, test, invalidate, refresh,
// disconnect and reconnect a table and its handle.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/guard.h"
#include "common/messages.h"
#include "common/store_binding.h"
#include "platform/platform.h"
#include "saveddata/files.h"
#include "saveddata/handle.h"
#include "saveddata/schema.h"
#include "vodrix.h"

using namespace vodrix;

namespace {

std::string PathOf(const SavedDataLocation* location) {
    return location->Path;
}

// Gives the handle a description and a table for the query's result columns.
ReturnCode MakeTable(SavedDataHandle& handle, const std::string& path, char* errorText) {
    ReturnCode code = BuildDescription(handle, errorText);
    if (code != kReturnOk) return code;
    return CreateStoreTable(handle, path.c_str(), errorText);
}

}  // namespace

extern "C" {

VODEXPORT ReturnCode VODCALL CreateSavedData(QueryHandle* query, SavedDataLocation* location,
                                             SavedDataHandle** out, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!query || !location || !out) return ReportMessage(messages::kInvalidHandle, errorText);
        NewSavedDataHandle(out);
        SavedDataHandle& handle = **out;
        handle.CopyQuery(*query);
        std::string path = PathOf(location);
        ReturnCode code = MakeTable(handle, path, errorText);
        if (code != kReturnOk) return code;
        handle.TablePath = path;
        return OpenFileSet(handle, path, errorText);
    });
}

VODEXPORT ReturnCode VODCALL OpenSavedData(SavedDataLocation* location, SavedDataHandle** out,
                                           char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!location || !out) return ReportMessage(messages::kInvalidHandle, errorText);
        NewSavedDataHandle(out);
        SavedDataHandle& handle = **out;
        std::string path = PathOf(location);
        ReturnCode code = OpenFileSet(handle, path, errorText);
        if (code != kReturnOk) return code;
        // The table is open: from here nothing may fail the call. The path
        // moves (no allocation), and a field list that cannot be made now,
        // for want of memory too, is made when the host asks for it.
        handle.TablePath = std::move(path);
        try {
            DescribeFromStore(handle, errorText);
        } catch (const std::bad_alloc&) {
        }
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL CloseSavedData(SavedDataLocation* location, SavedDataHandle** handle,
                                            char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!location) return ReportMessage(messages::kInvalidHandle, errorText);
        if (handle && *handle) {
            ReturnCode code = CloseFileSet(**handle, errorText);
            if (code != kReturnOk) return code;
        }
        DeleteClosedFiles(PathOf(location));
        if (handle && *handle) {
            delete *handle;
            *handle = nullptr;
        }
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL HasSavedData(SavedDataLocation* location, QueryHandle** query,
                                          int16_t* answer, void*) {
    return Guarded(nullptr, [&]() -> ReturnCode {
        std::int16_t has = 1;
        if (query) {
            SqlStatement* statement = *query ? &(*query)->Statement : nullptr;
            std::uint16_t rowFlag = 0;
            if (statement && statement->Sink() && statement->Connection() &&
                statement->FetchRow(&rowFlag)) {
                has = rowFlag != 0;
                // The row fetched to answer is handed over by the next fetch.
                if (has) statement->KeepCurrentRow();
            }
        } else {
            has = location && platform::FileExists(PathOf(location));
        }
        if (answer) *answer = has;
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL InvalidSavedData(SavedDataLocation* location, SavedDataHandle* handle,
                                              char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!location || !handle) return ReportMessage(messages::kInvalidHandle, errorText);
        if (handle->Query) handle->Query->Statement.ReleaseText();
        // A table that is not open has nothing to drop: its files are
        // deleted and the handle released all the same.
        if (TableIsOpen(*handle)) {
            std::int32_t code = store::DropTable(&handle->TableState->Data, errorText);
            if (code < 0) return TranslateStoreError(code, errorText);
            ReturnCode closed = CloseFileSet(*handle, errorText);
            if (closed != kReturnOk) return closed;
        }
        DeleteDroppedFiles(PathOf(location));
        delete handle;
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL RefreshSavedData(QueryHandle* query, SavedDataLocation* location,
                                              SavedDataHandle* handle, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!query || !location || !handle)
            return ReportMessage(messages::kInvalidHandle, errorText);
        if (handle->Query) handle->Query->Statement.ReleaseText();
        handle->CopyQuery(*query);
        ReturnCode code = CloseFileSet(*handle, errorText);
        if (code != kReturnOk) return code;
        // The store replaces the old files as one step: deleting them first
        // would leave no table, or half of one, if the process died here.
        std::string path = PathOf(location);
        handle->Description.reset();
        code = MakeTable(*handle, path, errorText);
        if (code != kReturnOk) return code;
        handle->AppendCounter = 1;
        return OpenFileSet(*handle, path, errorText);
    });
}

VODEXPORT ReturnCode VODCALL DisconnectDataSource(SavedDataHandle* handle, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!handle) return ReportMessage(messages::kInvalidHandle, errorText);
        return CloseFileSet(*handle, errorText);
    });
}

VODEXPORT ReturnCode VODCALL ReconnectDataSource(SavedDataHandle* handle, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!handle) return ReportMessage(messages::kInvalidHandle, errorText);
        // An open table stays as it is: opening it again would leave the
        // first opening without a handle to close it by.
        if (TableIsOpen(*handle)) return kReturnOk;
        return OpenFileSet(*handle, handle->TablePath, errorText);
    });
}

}  // extern "C"
