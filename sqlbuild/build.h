// Building the statement text of a query description, as BuildSQLQuery and
// BuildAndExecuteSQLQuery do: order the links, measure, then write.
#pragma once

#include <memory>

#include "sqlbuild/pass.h"
#include "vodrix.h"

namespace sqlbuild {

// The folding character of the module that supplies messages and the join
// form of the process, read once for a build.
BuildSettings CurrentBuildSettings();

// Orders the links when there are more than one, measures and writes the
// statement into `text`, and answers 0; 1 with message 141 in errorText when
// it would be longer than 65,535 characters; 1 with the message of a refused
// statement (links the ANSI form cannot write). `text` is set only on
// success. A shortage of memory throws std::bad_alloc, which the exports'
// guard answers with 2.
ReturnCode BuildStatementText(const SessionOptions& options, QueryDescription& query,
                              std::unique_ptr<char[]>& text, char* errorText);

}  // namespace sqlbuild
