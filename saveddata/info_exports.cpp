// The exports that lend a saved-data table's field list to the host.
#include "frame/guard.h"
#include "frame/messages.h"
#include "saveddata/handle.h"
#include "saveddata/schema.h"
#include "vodrix.h"

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL FetchSavedDataInfo(SavedDataLocation*, SavedDataHandle* handle,
                                                TableDescription** out, char* errorText) {
    return Guarded([&]() -> ReturnCode {
        if (!handle) return ReportMessage(messages::kInvalidHandle, errorText);
        if (!handle->Description) {
            ReturnCode code = DescribeFromStore(*handle, errorText);
            if (out) *out = handle->Description.get();
            return code;
        }
        if (out) *out = handle->Description.get();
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
