// Building the ColumnNameList of the process state: the result column names
// of the last successful BuildAndExecuteSQLQuery, one per result column in
// SELECT order, separated by a line feed. The saved-data schema names its
// fields from it.
#pragma once

#include "vodrix.h"

namespace vodrix {

// Replaces the list by the query's column headings, or names where a heading
// is absent or empty. When no memory is left the list stays null.
void RebuildColumnNameList(const QueryDescription& query);

}  // namespace vodrix
