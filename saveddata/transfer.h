// The row transfer: one row of a query's statement read field by field and
// appended to a saved-data table as one record.
#pragma once

#include <cstdint>

#include "query/query_handle.h"
#include "saveddata/handle.h"
#include "vodrix.h"

namespace vodrix {

// Moves the next row of the query into the table; *recordWritten becomes 1
// when a record was appended.
ReturnCode TransferNextRow(QueryHandle& query, SavedDataHandle& savedData,
                           std::int16_t* recordWritten, char* errorText);

}  // namespace vodrix
