// The row transfer: one row of a query's statement converted field by field
// into the store's record buffer of a saved-data table, and appended.
#pragma once

#include <cstdint>

#include "query/query_handle.h"
#include "saveddata/handle.h"
#include "vodrix.h"

namespace vodrix {

// Puts fields 1 to n of the statement's current row into the store's record
// buffer, staging values in `recordImage` (record length + 1 bytes). Answers
// 0 when every field was put, otherwise the ReturnCode of the failure.
ReturnCode ConvertRow(const SavedDataHandle& savedData, std::uint8_t* recordImage,
                      const SqlStatement& statement, char* errorText);

// Moves the next row of the query into the table; *recordWritten becomes 1
// when a record was appended.
ReturnCode TransferNextRow(QueryHandle& query, SavedDataHandle& savedData,
                           std::int16_t* recordWritten, char* errorText);

}  // namespace vodrix
