// Result types of select-list expressions by SQL Server's rules, from the
// column types of the tables in FROM: aggregates, arithmetic by the types'
// precedence, CAST and CONVERT, literals. Items are rewritten where SQLite
// would compute them otherwise: money and decimal arithmetic and sums in
// exact functions, integer averages truncated, + on texts as ||.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/sql_lexer.h"

namespace tds {

struct DeclaredColumn {
    std::string name;  // lower case
    ColumnType type;   // nullable as declared
};
// The columns of a table or view; empty when there is none of that name.
using TableLookup = std::function<std::vector<DeclaredColumn>(const std::string& table)>;

// Rewrites the select list of a SELECT statement's tokens in place and
// answers one type per item; nullopt for an item whose type the rules do not
// settle (a subquery, CASE), and an empty list when the statement is no
// SELECT or its list holds a *.
std::vector<std::optional<ColumnType>> TypeSelectList(std::vector<Token>& tokens,
                                                      const TableLookup& tables);

}  // namespace tds
