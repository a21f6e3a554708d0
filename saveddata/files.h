// The file set of a saved-data table: the table file, its memo (.dbt) and
// index (.mdx) siblings, opening and closing them through the store, and the
// files each export deletes.
#pragma once

#include <string>

#include "saveddata/handle.h"
#include "vodrix.h"

namespace vodrix {

// The path cut after the last '.' of its file name, followed by "dbt"; a
// file name without '.' gets ".dbt" appended.
std::string MemoPathOf(const std::string& tablePath);
// The same with "mdx".
std::string IndexPathOf(const std::string& tablePath);

// Opens the table with its memo file when one exists, and keeps the store's
// four handles in TableState. Answers 0 or a translated store failure.
ReturnCode OpenFileSet(SavedDataHandle& handle, const std::string& tablePath, char* errorText);
// Whether the handle's table is open: its handles are neither all -1 (closed)
// nor all 0 (never opened).
bool TableIsOpen(const SavedDataHandle& handle);
// Closes the table (data, index, memo, tag); the four handles become -1. A
// table that is not open has nothing to close.
ReturnCode CloseFileSet(SavedDataHandle& handle, char* errorText);

// After a close: the table and memo files; the index file stays.
void DeleteClosedFiles(const std::string& tablePath);
// After a drop: the table file and the index file, made writable first, and
// the memo file, which the store's drop deletes only for a table it had open.
void DeleteDroppedFiles(const std::string& tablePath);

}  // namespace vodrix
