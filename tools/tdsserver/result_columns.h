// SQLite's statements and schema as the server reads them: a holder that
// finalizes a statement, a column's cell, the declared columns of a table or
// view, and the result columns of a prepared statement as TDS describes them.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/expression_type.h"
#include "tools/tdsserver/sql_functions.h"

namespace tds {

// A prepared statement, finalized when it goes.
struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The cell borrows SQLite's bytes, valid until the statement steps on. One
// column call per cell: the connection belongs to this thread alone, so
// reading the column's value object directly is safe and saves the API's
// per-call locking and error bookkeeping.
inline ValueRef ColumnValue(sqlite3_stmt* stmt, int i) {
    return ValueOf(sqlite3_column_value(stmt, i));
}

// The columns of a table or view as declared, names in lower case; empty
// when there is none of that name.
std::vector<DeclaredColumn> DeclaredColumns(sqlite3* db, const std::string& table);
// The names alone, in lower case.
std::vector<std::string> ColumnNames(sqlite3* db, const std::string& table);

// The result columns of stmt. A column of a table takes its declared type,
// nullable also when its table is on the inner side of an outer join; an
// expression takes the select-list type worked out for it, else the type of
// the value in the current row (haveRow), else the default type.
std::vector<ColumnInfo> DescribeColumns(sqlite3* db, sqlite3_stmt* stmt, bool haveRow,
                                        const std::vector<std::optional<ColumnType>>& itemTypes,
                                        const std::set<std::string>& innerTables);

}  // namespace tds
