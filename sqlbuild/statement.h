// The SELECT statement of a query description, clause by clause: one pass
// over the description, measuring or writing.
#pragma once

#include "sqlbuild/pass.h"
#include "vodrix.h"

namespace sqlbuild {

// Counts (measuring pass) or writes (writing pass) the statement. A
// measuring pass puts date literals in place of date values, a writing pass
// folds aliases; a writing pass is correct only after a measuring pass over
// the same description, and then writes exactly what was measured.
void ComposeStatement(const SessionOptions& options, QueryDescription& query, StatementPass& pass);

}  // namespace sqlbuild
