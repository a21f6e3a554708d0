// The exports that lend a saved-data table's field list to the host.
#include "common/guard.h"
#include "common/messages.h"
#include "saveddata/handle.h"
#include "saveddata/schema.h"
#include "vodrix.h"

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL FetchSavedDataInfo(SavedDataLocation*, SavedDataHandle* handle,
                                                TableDescription** out, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!handle || !out) return ReportMessage(messages::kInvalidHandle, errorText);
        if (!handle->Description) {
            // A failed description leaves the caller's pointer as it was.
            ReturnCode code = DescribeFromStore(*handle, errorText);
            if (code != kReturnOk || !handle->Description) return code;
        }
        *out = handle->Description.get();
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL FreeSavedDataInfo(SavedDataHandle* handle, TableDescription** out,
                                               void*) {
    if (handle) handle->Description.reset();
    if (out) *out = nullptr;
    return kReturnOk;
}

}  // extern "C"
