// SQL Server functions and matching rules that SQLite lacks, registered on
// every connection: LIKE as SQL Server matches it (case-insensitive, [set]
// classes), ISNULL, LEN, GETDATE, DATALENGTH, SUBSTRING; with them the exact
// decimal functions and the server's text collation.
#pragma once

#include <sqlite3.h>

#include "tools/tdsserver/value.h"

namespace tds {

// SQLite's value as a cell; text and blob bytes stay SQLite's, valid while
// the value is.
ValueRef ValueOf(sqlite3_value* v);

void RegisterSqlFunctions(sqlite3* db);

}  // namespace tds
