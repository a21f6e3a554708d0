// Building the statement text of a query description, as BuildSQLQuery and
// BuildAndExecuteSQLQuery do: order the links, measure, then write.
#pragma once

#include <memory>

#include "vodrix.h"

namespace sqlbuild {

// Answers 12 when the session (or its Options) is null, writing nothing.
// Otherwise orders the links when there are more than one, measures and
// writes the statement into `text`, and answers 0; 1 with message 141 in
// errorText when it would be longer than 65,535 characters; 1 with the
// message of a refused statement (links the ANSI form cannot write); 1 with an empty
// errorText for a null query; 2 when memory runs out. `text` is set only on
// success. Never throws.
ReturnCode BuildStatementText(const SessionRecord* session, QueryDescription* query,
                              std::unique_ptr<char[]>& text, char* errorText);

}  // namespace sqlbuild
