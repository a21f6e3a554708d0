// The catalog as SQL Server users query it: sysobjects, syscolumns,
// systypes, INFORMATION_SCHEMA.TABLES and .COLUMNS, and the procedures sp_tables and
// sp_columns. They are temporary tables of the connection, declared with
// SQL Server's types and filled from SQLite's schema when a statement names
// them, so they always show the tables as they are.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tools/tdsserver/sql_lexer.h"

namespace tds {

// Rewrites catalog names in tokens (INFORMATION_SCHEMA.TABLES to the table
// that stands for it) and EXEC sp_tables / sp_columns NAME into the SELECT
// that answers it. Answers whether the statement reads the catalog.
bool RewriteCatalogReferences(std::vector<Token>& tokens);
// Creates or refills the catalog tables; false with SQLite's message.
bool RefreshCatalog(sqlite3* db, const std::string& databaseName, std::string& error);

}  // namespace tds
