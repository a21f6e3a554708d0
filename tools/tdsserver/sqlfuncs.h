// SQL Server functions and matching rules that SQLite lacks, registered on
// every connection: LIKE as SQL Server matches it (case-insensitive, [set]
// classes), ISNULL, LEN, GETDATE, DATALENGTH, SUBSTRING; with them the exact
// decimal functions and the server's text collation.
#pragma once

struct sqlite3;

namespace tds {

void registerSqlFunctions(sqlite3* db);

}  // namespace tds
