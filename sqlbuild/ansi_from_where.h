// FROM and WHERE in the ANSI join form: the join tree of the links in FROM,
// the rest of the conditions in WHERE.
#pragma once

#include <string_view>

#include "sqlbuild/pass.h"
#include "vodrix.h"

namespace sqlbuild {

// Counts or writes "\r\nFROM \r\n  ", the join tree and the WHERE clause; a
// description whose links have no faithful tree is refused on the pass.
void WriteAnsiFromWhere(StatementPass& pass, QueryDescription& query, std::string_view quote);

}  // namespace sqlbuild
