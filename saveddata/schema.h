// The saved-data schema: the TableDescription and the store's field
// definitions of a table, both derived from the result columns of its query;
// field 0 of both is RecordNum.
#pragma once

#include <cstdint>

#include "saveddata/handle.h"
#include "vodrix.h"

namespace vodrix {

// How a result column is held in a record image.
struct FieldShape {
    std::uint16_t Kind;
    std::uint16_t Width;
    std::uint16_t StoreWidth;
};
FieldShape ShapeOfColumn(int typeCode, std::int32_t maxLength);

// The store field of a result column: type letter, width and decimals.
struct StoreField {
    char Letter;
    std::int32_t Width;
    std::int32_t Decimals;
};
StoreField StoreFieldOf(int typeCode, std::int32_t maxLength);

// Builds the handle's Description from the result columns of its Query.
// Answers 0, 1 with the MessageSink text, or 2.
ReturnCode BuildDescription(SavedDataHandle& handle, char* errorText);

// Creates the store table at `path` for the result columns of the handle's
// Query, one field per field of its Description. Answers 0, 1 with the
// MessageSink text, 2, or a translated store failure.
ReturnCode CreateStoreTable(SavedDataHandle& handle, const char* path, char* errorText);

// Describes the handle's table from the store's field list and keeps the
// description in the handle. Answers 0, 2 or a translated store failure.
ReturnCode DescribeFromStore(SavedDataHandle& handle, char* errorText);

}  // namespace vodrix
