// SavedDataHandle: creation and the handle's copy of its query.
#include "saveddata/handle.h"

void SavedDataHandle::CopyQuery(const QueryHandle& query) {
    Query.reset();  // without memory for the new copy, no copy at all
    Query = std::make_unique<QueryHandle>();
    if (query.Session) Query->CopySession(*query.Session);
    // A failed text copy leaves the message in the sink; the copy still reads
    // the same connection.
    Query->Bind(query);
}

namespace vodrix {

void NewSavedDataHandle(SavedDataHandle** out) {
    *out = nullptr;
    auto handle = std::make_unique<SavedDataHandle>();
    handle->TableState = std::make_unique<StoreHandles>();
    *out = handle.release();
}

}  // namespace vodrix
