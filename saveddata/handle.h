// SavedDataHandle: the handle of a saved-data table: its own copy of the query
// that fills it, the four store handles, the field list, the table path and
// the number of the next record appended through it. Hosts see it only as an
// opaque pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "query/query_handle.h"
#include "saveddata/description.h"
#include "saveddata/row_values.h"
#include "vodrix.h"

namespace vodrix {

// The store's handles of an open table: all 0 when new, -1 after a close.
struct StoreHandles {
    std::int32_t Data = 0;
    std::int32_t Memo = 0;
    std::int32_t Index = 0;
    std::int32_t Tag = 0;
};

}  // namespace vodrix

// Releasing a handle releases what it owns; it never closes the table.
struct SavedDataHandle {
    // Replaces Query by a copy of `query`'s session records bound to its
    // statement's connection and sink.
    void CopyQuery(const QueryHandle& query);

    std::unique_ptr<QueryHandle> Query;  // null for a table that was only opened
    std::unique_ptr<vodrix::StoreHandles> TableState;
    vodrix::OwnedDescription Description;
    std::string TablePath;
    // Despite its name not a count of appends: the number the next record
    // appended through the handle gets, 1 when new and after a refresh,
    // raised by one per appended record.
    std::int32_t AppendCounter = 1;
    // The rooms of the rows transferred into the table, made at the first.
    std::unique_ptr<vodrix::RowValues> Row;
};

namespace vodrix {

// Stores a new handle in *out; *out stays null when no memory is left.
void NewSavedDataHandle(SavedDataHandle** out);

}  // namespace vodrix
