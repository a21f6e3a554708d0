// SavedDataHandle: creation and the handle's copy of its query.
#include "saveddata/handle.h"

#include <new>

bool SavedDataHandle::CopyQuery(const QueryHandle& query) {
    Query.reset(new (std::nothrow) QueryHandle);
    if (!Query) return false;
    if (query.Session && !Query->CopySession(*query.Session)) return false;
    // A failed text copy leaves the message in the sink; the copy still reads
    // the same connection.
    Query->Bind(query);
    return true;
}

namespace vodrix {

ReturnCode NewSavedDataHandle(SavedDataHandle** out) {
    *out = nullptr;
    std::unique_ptr<SavedDataHandle> handle(new (std::nothrow) SavedDataHandle);
    if (!handle) return kReturnNoMemory;
    handle->TableState.reset(new (std::nothrow) StoreHandles);
    if (!handle->TableState) return kReturnNoMemory;
    *out = handle.release();
    return kReturnOk;
}

}  // namespace vodrix
