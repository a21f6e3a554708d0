// ColumnNameList: the result column names of the last successful
// BuildAndExecuteSQLQuery, one per result column in SELECT order, separated
// by a line feed. The saved-data schema names its fields from it.
#pragma once

#include <memory>

#include "vodrix.h"

namespace vodrix {

// The process-wide list; null when there is none.
extern std::unique_ptr<char[]> ColumnNameList;

// Replaces the list by the query's column headings, or names where a heading
// is absent or empty. When no memory is left the list stays null.
void RebuildColumnNameList(const QueryDescription& query);

}  // namespace vodrix
